/*
 * Fills small screens, turns them into SVG and reads the picture back with regular expressions.
 * Texts, Rects and Paths each collect one kind of element in document order, so a test can compare
 * whole lists and notice an extra element as well as a missing one. A cell is 9 wide and 16 high,
 * and the expected coordinates follow from that. The patterns fix the order of the attributes: an
 * element written in another order is not found.
 */
#include "tools/recording/screen_svg.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/console/screen.h"

namespace {

using platform::Screen;

// The fields stand in the order of the capture groups in Texts, which fills them by position.
struct TextRun {
  int x;
  int y;
  int length;
  std::string fill;
  std::string text;
  bool operator==(const TextRun&) const = default;
};
// Lets GoogleTest print the runs readably when two lists differ.
std::ostream& operator<<(std::ostream& out, const TextRun& run) {
  return out << "{" << run.x << "," << run.y << "," << run.length << "," << run.fill << ",\""
             << run.text << "\"}";
}

std::vector<TextRun> Texts(const std::string& svg) {
  // The text group stops at the next "<" and does not undo escapes, so an ampersand on the screen
  // is compared as "&amp;".
  const std::regex text(
      "<text x=\"(\\d+)\" y=\"(\\d+)\" textLength=\"(\\d+)\" lengthAdjust=\"spacingAndGlyphs\" "
      "fill=\"(#[0-9a-f]{6})\">([^<]*)</text>");
  std::vector<TextRun> runs;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator();
       ++it) {
    runs.push_back(
        {std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), (*it)[4], (*it)[5]});
  }
  return runs;
}

std::vector<std::string> Rects(const std::string& svg) {
  // Only rectangles whose first attribute is x are collected.
  const std::regex rect("<rect x=[^>]*/>");
  std::vector<std::string> rects;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator();
       ++it) {
    rects.push_back(it->str());
  }
  return rects;
}

TEST(ScreenSvg, ABlankScreenIsABlackPictureOfTheWholeScreen) {
  const std::string svg = recording::ScreenToSvg(Screen{});
  EXPECT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
  // 80 columns of 9 and 25 rows of 16.
  EXPECT_NE(svg.find("width=\"720\" height=\"400\""), std::string::npos);
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  EXPECT_TRUE(Texts(svg).empty());
  EXPECT_TRUE(Rects(svg).empty());
}

TEST(ScreenSvg, OneTextPerRunOfEqualAttributeWithGlyphsAndBackgrounds) {
  Screen screen;
  // Bright yellow on blue, blinking (shown steady), then grey; a box corner and escapes.
  screen.Write("\x1b[3;5H\x1b[1;5;33;44m\xc9\xcd<&>\x1b[0m ok");
  const std::string svg = recording::ScreenToSvg(screen);
  // Row 3, column 5 puts the run at x = 4 * 9 = 36, with its top at 2 * 16 = 32 and its baseline
  // 12 lower at 44. Five cells make it 45 long, so the grey run starts at 81. The two box
  // characters are blanks in the text, which keeps the letters after them in their places.
  EXPECT_EQ(Texts(svg), (std::vector<TextRun>{
                            {36, 44, 45, "#ffff55", "  &lt;&amp;&gt;"},
                            {81, 44, 27, "#aaaaaa", " ok"},
                        }));
  // Only the blue run has a rectangle; the black background of the grey run needs none.
  EXPECT_EQ(Rects(svg), (std::vector<std::string>{
                            "<rect x=\"36\" y=\"32\" width=\"45\" height=\"16\" fill=\"#0000aa\"/>",
                        }));
}

std::vector<std::string> Paths(const std::string& svg) {
  const std::regex path("<path d=\"([^\"]*)\" stroke=\"(#[0-9a-f]{6})\"/>");
  std::vector<std::string> paths;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator();
       ++it) {
    // The colour is put in front, though the element has it after the path data.
    paths.push_back((*it)[2].str() + " " + (*it)[1].str());
  }
  return paths;
}

TEST(ScreenSvg, LinesAndBlocksAreDrawnInTheirCellsWhateverTheFont) {
  Screen screen;
  // A double corner, a single line, a full block and a lower half in cell (1,1)-(1,4).
  screen.Write("\x1b[1;34m\xc9\xc4\xdb\xdc");
  const std::string svg = recording::ScreenToSvg(screen);
  // The single line lies in the second cell, from x = 9 to 18, and is drawn as two strokes from
  // its middle at 13.5 out to each edge, so that it joins its neighbours.
  EXPECT_EQ(Paths(svg), (std::vector<std::string>{
                            // ╔: the outer lines meet at the corner, the inner ones 4 px in.
                            "#5555ff M2.5 6.5L2.5 16M6.5 10.5L6.5 16M2.5 6.5L9 6.5M6.5 10.5L9 10.5",
                            // ─ across the cell's middle.
                            "#5555ff M13.5 8.5L9 8.5M13.5 8.5L18 8.5",
                        }));
  // The full block covers all of the third cell; the lower half block in the fourth starts at y =
  // 8, half of 16.
  EXPECT_NE(svg.find("<rect x=\"18\" y=\"0\" width=\"9\" height=\"16\" fill=\"#5555ff\"/>"),
            std::string::npos);
  EXPECT_NE(svg.find("<rect x=\"27\" y=\"8\" width=\"9\" height=\"8\" fill=\"#5555ff\"/>"),
            std::string::npos);
  EXPECT_TRUE(Texts(svg).empty());
}

TEST(ScreenSvg, EveryColourOfThePaletteReachesThePicture) {
  Screen screen;
  for (int colour = 0; colour < 16; ++colour) {
    // The background is the complement of the colour's low three bits, so it differs from them:
    // colour 1 gets (15 - 1) & 7 = 6, attribute 0x61. Each attribute also differs from its
    // neighbour's, which keeps every "#" in a run of its own, as the search below requires.
    screen.Put(1, colour + 1, {'#', static_cast<uint8_t>(colour | ((15 - colour) & 7) << 4)});
  }
  const std::string svg = recording::ScreenToSvg(screen);
  for (const char* colour :
       {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
        "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"}) {
    EXPECT_NE(svg.find(std::string("fill=\"") + colour + "\">#</text>"), std::string::npos)
        << colour;
  }
}

}  // namespace
