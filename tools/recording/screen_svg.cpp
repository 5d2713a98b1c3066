#include "tools/recording/screen_svg.h"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/base/cp437.h"

namespace recording {

using platform::Cp437ToUtf8;
using platform::Screen;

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
constexpr int kBaseline = 12;

std::string_view Foreground(uint8_t attribute) {
  return kPalette[attribute & 0x0f];
}
std::string_view Background(uint8_t attribute) {
  return kPalette[(attribute >> 4) & 0x07];
}

// The line-drawing characters 179-218 drawn as lines, so that boxes join whatever font
// the viewer has: the arms up, down, left and right, 0 none, 1 single, 2 double.
struct Arms {
  uint8_t up, down, left, right;
};
constexpr uint8_t kFirstLine = 179;
constexpr std::array<Arms, 40> kLineArms = {{
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0}, {0, 2, 1, 0},  // │┤╡╢╖
    {0, 1, 2, 0}, {2, 2, 2, 0}, {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 0, 2, 0},  // ╕╣║╗╝
    {2, 0, 1, 0}, {1, 0, 2, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 1},  // ╜╛┐└┴
    {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 2},  // ┬├─┼╞
    {2, 2, 0, 1}, {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2}, {0, 2, 2, 2},  // ╟╚╔╩╦
    {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2}, {1, 0, 2, 2}, {2, 0, 1, 1},  // ╠═╬╧╨
    {0, 1, 2, 2}, {0, 2, 1, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2},  // ╤╥╙╘╒
    {0, 2, 0, 1}, {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},  // ╓╫╪┘┌
}};

// The block characters as rectangles in cell units (x, y, width, height of 9x16) and the
// shades as the foreground at a strength.
struct Block {
  uint8_t character;
  double x, y, width, height, opacity;
};
constexpr Block kBlocks[] = {
    {176, 0, 0, 9, 16, 0.25},  {177, 0, 0, 9, 16, 0.5}, {178, 0, 0, 9, 16, 0.75},
    {219, 0, 0, 9, 16, 1},     {220, 0, 8, 9, 8, 1},    {221, 0, 0, 4.5, 16, 1},
    {222, 4.5, 0, 4.5, 16, 1}, {223, 0, 0, 9, 8, 1},
};

const Block* FindBlock(uint8_t character) {
  for (const Block& block : kBlocks) {
    if (block.character == character) return &block;
  }
  return nullptr;
}

bool IsLine(uint8_t character) {
  return character >= kFirstLine && character < kFirstLine + kLineArms.size();
}

bool IsGraphic(uint8_t character) {
  return IsLine(character) || FindBlock(character) != nullptr;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

void AppendSegment(std::string& path, double x1, double y1, double x2, double y2) {
  path += "M" + Number(x1) + " " + Number(y1) + "L" + Number(x2) + " " + Number(y2);
}

// One arm from the centre to the edge. A double arm is two lines 2 pixels either side; each
// stops at the perpendicular arms so that corners and joins look as the PC font drew them.
void AppendArm(std::string& path, double cx, double cy, double edge, bool vertical, int toward,
               uint8_t kind, const Arms& arms) {
  const uint8_t side_a = vertical ? arms.left : arms.up;     // the arm on the minus side
  const uint8_t side_b = vertical ? arms.right : arms.down;  // the arm on the plus side
  const bool through_double = side_a == 2 && side_b == 2;
  const bool any_double = side_a == 2 || side_b == 2;
  const double centre_along = vertical ? cy : cx;
  auto start_for = [&](int offset_sign) {
    if (kind == 1) {
      if (!any_double) return centre_along;
      // Up to the near line of a double line passing through, else to its far line.
      return centre_along + (through_double ? toward : -toward) * 2.0;
    }
    const uint8_t on_this_side = offset_sign < 0 ? side_a : side_b;
    const uint8_t on_other_side = offset_sign < 0 ? side_b : side_a;
    if (on_this_side != 0) return centre_along + toward * 2.0;   // the inner line of a corner
    if (on_other_side != 0) return centre_along - toward * 2.0;  // the outer line
    return centre_along;
  };
  const std::array<int, 2> offsets = {-1, 1};
  for (const int sign : offsets) {
    if (kind == 1 && sign > 0) break;
    const double offset = kind == 1 ? 0 : sign * 2.0;
    const double start = start_for(sign);
    if (vertical) {
      AppendSegment(path, cx + offset, start, cx + offset, edge);
    } else {
      AppendSegment(path, start, cy + offset, edge, cy + offset);
    }
  }
}

void AppendGraphic(std::string& svg, uint8_t character, int x, int y, std::string_view colour) {
  if (const Block* block = FindBlock(character)) {
    svg += "<rect x=\"" + Number(x + block->x) + "\" y=\"" + Number(y + block->y) + "\" width=\"" +
           Number(block->width) + "\" height=\"" + Number(block->height) + "\" fill=\"" +
           std::string(colour) + "\"" +
           (block->opacity < 1 ? " fill-opacity=\"" + Number(block->opacity) + "\"" : "") + "/>\n";
    return;
  }
  const Arms& arms = kLineArms[character - kFirstLine];
  // Lines on pixel centres stay crisp.
  const double cx = x + 4.5;
  const double cy = y + 8.5;
  std::string path;
  if (arms.up) AppendArm(path, cx, cy, y, true, -1, arms.up, arms);
  if (arms.down) AppendArm(path, cx, cy, y + kCellHeight, true, 1, arms.down, arms);
  if (arms.left) AppendArm(path, cx, cy, x, false, -1, arms.left, arms);
  if (arms.right) AppendArm(path, cx, cy, x + kCellWidth, false, 1, arms.right, arms);
  svg += "<path d=\"" + path + "\" stroke=\"" + std::string(colour) + "\"/>\n";
}

// Code page 437 draws 0 and 255 as blanks too.
bool IsBlank(uint8_t character) {
  return character == ' ' || character == 0 || character == 255;
}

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

void AppendRun(std::string& svg, const Screen& screen, int row, int first, int last) {
  const uint8_t attribute = screen.At(row, first).attribute;
  const int x = (first - 1) * kCellWidth;
  const int y = (row - 1) * kCellHeight;
  const int width = (last - first + 1) * kCellWidth;
  if (Background(attribute) != kPalette[0]) {
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(kCellHeight) + "\" fill=\"" +
           std::string(Background(attribute)) + "\"/>\n";
  }
  for (int column = first; column <= last; ++column) {
    const uint8_t character = screen.At(row, column).character;
    if (IsGraphic(character)) {
      AppendGraphic(svg, character, (column - 1) * kCellWidth, y, Foreground(attribute));
    }
  }
  // Trailing blanks need no text; the background rectangle covers them.
  int text_last = last;
  while (text_last >= first && (IsBlank(screen.At(row, text_last).character) ||
                                IsGraphic(screen.At(row, text_last).character))) {
    --text_last;
  }
  if (text_last < first) return;
  // textLength pins every run to its cells whatever the viewer's monospace font measures.
  svg += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y + kBaseline) +
         "\" textLength=\"" + std::to_string((text_last - first + 1) * kCellWidth) +
         "\" lengthAdjust=\"spacingAndGlyphs\" fill=\"" + std::string(Foreground(attribute)) +
         "\">";
  for (int column = first; column <= text_last; ++column) {
    const uint8_t character = screen.At(row, column).character;
    AppendEscaped(svg, IsGraphic(character) ? " " : Cp437ToUtf8(character));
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
      "px;white-space:pre}path{fill:none;stroke-width:1;shape-rendering:crispEdges}</style>\n"
      "<rect width=\"100%\" height=\"100%\" fill=\"" +
      std::string(kPalette[0]) + "\"/>\n";
  for (int row = 1; row <= Screen::kRows; ++row) {
    int first = 1;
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

}  // namespace recording
