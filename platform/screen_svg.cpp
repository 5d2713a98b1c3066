/*
 * Draws a text screen as a standalone SVG picture. ScreenToSvg paints the whole page black, then
 * cuts each row into runs of equal attribute and passes them to AppendRun, which adds a background
 * rectangle and a text element where they are needed. Rows and columns count from 1, pixels from
 * 0.
 */
#include "platform/screen_svg.h"

#include <array>
#include <string_view>

namespace platform {

namespace {

// The colours of the PC's text modes, attribute nibble order.
constexpr std::array<std::string_view, 16> kPalette = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

// A cell of the VGA's 9x16 text font.
constexpr int kCellWidth = 9;
constexpr int kCellHeight = 16;
constexpr int kFontSize = 15;
// SVG places text by its baseline, so this is added to a cell's top edge: text in row 1 sits at y
// 12.
constexpr int kBaseline = 12;

std::string_view Foreground(uint8_t attribute) {
  return kPalette[attribute & 0x0f];
}
std::string_view Background(uint8_t attribute) {
  // Only three bits choose the background, so bit 7 is dropped: 0x1e and 0x9e both give colour 1
  // behind colour 14.
  return kPalette[(attribute >> 4) & 0x07];
}

// Code page 437 draws 0 and 255 as blanks too.
bool IsBlank(uint8_t character) {
  return character == ' ' || character == 0 || character == 255;
}

// Compares the whole string, so it must be given one glyph at a time; an ampersand within longer
// text would pass unescaped.
void AppendEscaped(std::string& svg, std::string_view glyph) {
  if (glyph == "&") {
    svg += "&amp;";
  } else if (glyph == "<") {
    svg += "&lt;";
  } else if (glyph == ">") {
    svg += "&gt;";
  } else {
    svg += glyph;
  }
}

// The columns are inclusive and must share one attribute, as only the first cell's is read. Row 2,
// columns 3 to 5, gives x 18, y 16 and width 27.
void AppendRun(std::string& svg, const Screen& screen, int row, int first, int last) {
  const uint8_t attribute = screen.At(row, first).attribute;
  const int x = (first - 1) * kCellWidth;
  const int y = (row - 1) * kCellHeight;
  const int width = (last - first + 1) * kCellWidth;
  // Black needs no rectangle, because the page is already filled with it.
  if (Background(attribute) != kPalette[0]) {
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(kCellHeight) + "\" fill=\"" +
           std::string(Background(attribute)) + "\"/>\n";
  }
  // Trailing blanks need no text; the background rectangle covers them.
  int text_last = last;
  while (text_last >= first && IsBlank(screen.At(row, text_last).character)) --text_last;
  if (text_last < first) return;
  // textLength pins every run to its cells whatever the viewer's monospace font measures.
  svg += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y + kBaseline) +
         "\" textLength=\"" + std::to_string((text_last - first + 1) * kCellWidth) +
         "\" lengthAdjust=\"spacingAndGlyphs\" fill=\"" + std::string(Foreground(attribute)) +
         "\">";
  // Leading and inner blanks are written out, since textLength counts their cells too.
  for (int column = first; column <= text_last; ++column) {
    AppendEscaped(svg, Cp437ToUtf8(screen.At(row, column).character));
  }
  svg += "</text>\n";
}

}  // namespace

std::string ScreenToSvg(const Screen& screen) {
  const int width = Screen::kColumns * kCellWidth;
  const int height = Screen::kRows * kCellHeight;
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xml:space=\"preserve\" width=\"" +
      std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
      std::to_string(width) + " " + std::to_string(height) +
      "\">\n"
      "<style>text{font-family:'DejaVu Sans Mono','Liberation Mono',Consolas,monospace;"
      "font-size:" +
      std::to_string(kFontSize) +
      "px;white-space:pre}</style>\n"
      "<rect width=\"100%\" height=\"100%\" fill=\"" +
      std::string(kPalette[0]) + "\"/>\n";
  for (int row = 1; row <= Screen::kRows; ++row) {
    int first = 1;
    // Runs one column past the edge so that the row's last run is flushed; the bounds test comes
    // first, so that column is never read. With attributes 7, 7, 30, column 3 emits columns 1 to 2
    // and starts a new run at 3.
    for (int column = 2; column <= Screen::kColumns + 1; ++column) {
      if (column <= Screen::kColumns &&
          screen.At(row, column).attribute == screen.At(row, first).attribute) {
        continue;
      }
      AppendRun(svg, screen, row, first, column - 1);
      first = column;
    }
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace platform
