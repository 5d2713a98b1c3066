/*
 * Writes bytes to a 25 by 80 text screen and checks the characters, attributes and cursor that
 * result. Most tests turn the whole screen into one string with TextOf or AttributesOf and compare
 * it with Expected, so a change in a cell that should have stayed as it was fails too. Rows and
 * columns count from 1. Lines scroll inside an output window, rows 1 to 23 at the start, while
 * colours, the cursor and a half-read escape sequence last from one Write to the next. The last
 * tests count how often an attached sink is shown the screen.
 */
#include "platform/console/screen.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/base/cp437.h"

namespace {

using platform::Cell;
using platform::Screen;

// Rows not given are blank; trailing blanks are not written out.
std::string TrimRight(std::string text, char blank) {
  while (!text.empty() && text.back() == blank) text.pop_back();
  return text;
}

// Trailing blanks are cut from each row here and in Expected, so the two agree without every row
// being spelled out to 80 columns.
std::string TextOf(const Screen& screen) {
  std::string text;
  for (int row = 1; row <= Screen::kRows; ++row) text += TrimRight(screen.RowText(row), ' ') + "\n";
  return text;
}

// Takes the rows by value so it can fill them up to 25 with empty ones. The blank is ' ' when
// comparing text and '.' when comparing attributes.
std::string Expected(std::vector<std::string> rows, char blank) {
  rows.resize(Screen::kRows);
  std::string text;
  for (const std::string& row : rows) text += TrimRight(row, blank) + "\n";
  return text;
}

// One letter per cell: '.' is 07 (grey on black) and the legend names the others.
using Legend = std::map<char, uint8_t>;

std::string AttributesOf(const Screen& screen, const Legend& legend) {
  std::string map;
  for (int row = 1; row <= Screen::kRows; ++row) {
    std::string line;
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const uint8_t attribute = screen.At(row, column).attribute;
      // An attribute missing from the legend becomes '?', so an unexpected colour fails the
      // comparison instead of passing as blank.
      char letter = attribute == 0x07 ? '.' : '?';
      for (const auto& [name, value] : legend) {
        if (value == attribute) letter = name;
      }
      line += letter;
    }
    map += TrimRight(line, '.') + "\n";
  }
  return map;
}

struct Cursor {
  int row;
  int column;
  bool operator==(const Cursor&) const = default;
};
// Makes a failed comparison print the position as (row,column).
std::ostream& operator<<(std::ostream& out, const Cursor& c) {
  return out << "(" << c.row << "," << c.column << ")";
}
Cursor CursorOf(const Screen& screen) {
  return {screen.cursor_row(), screen.cursor_column()};
}

TEST(Screen, StartsBlankGreyOnBlackWithTheCursorHome) {
  Screen screen;
  EXPECT_EQ(TextOf(screen), Expected({}, ' '));
  EXPECT_EQ(AttributesOf(screen, {}), Expected({}, '.'));
  EXPECT_EQ(CursorOf(screen), (Cursor{1, 1}));
  EXPECT_EQ(screen.window_top(), 1);
  EXPECT_EQ(screen.window_bottom(), 23);
}

TEST(Screen, LineFeedKeepsTheColumnAndCarriageReturnGoesToColumnOne) {
  Screen screen;
  // The bare line feed leaves the cursor in column 6, so "World" starts there; the carriage return
  // before the next one brings "Again" back to column 1.
  screen.Write("Hello\nWorld\r\nAgain");
  EXPECT_EQ(TextOf(screen), Expected({"Hello", "     World", "Again"}, ' '));
  EXPECT_EQ(CursorOf(screen), (Cursor{3, 6}));
}

TEST(Screen, WritingTheEightiethColumnMovesToTheNextLine) {
  Screen screen;
  screen.Write(std::string(80, 'a'));
  // The cursor has moved on before any further byte arrives: the wrap follows the 80th character
  // and does not wait for the 81st.
  EXPECT_EQ(CursorOf(screen), (Cursor{2, 1}));
  screen.Write("bcdef");
  EXPECT_EQ(TextOf(screen), Expected({std::string(80, 'a'), "bcdef"}, ' '));
  EXPECT_EQ(CursorOf(screen), (Cursor{2, 6}));
}

// 30 numbered lines into a window: the last lines stay, the rows below the window too.
void WriteNumberedLines(Screen& screen, int count) {
  // Every line ends with a line feed, the last one too, so the row at the bottom of the window is
  // left empty.
  for (int line = 1; line <= count; ++line) screen.Write("line " + std::to_string(line) + "\r\n");
}

TEST(Screen, ScrollsInsideRowsOneToTwentyThreeAndLeavesTheStatusRows) {
  Screen screen;
  screen.Locate(24, 1);
  // Black on grey, attribute 0x70, sets the status rows apart in the attribute map.
  screen.SetColour(0, 7);
  screen.Write("status 24");
  screen.Locate(25, 1);
  screen.Write("status 25");
  screen.SetColour(7, 0);
  screen.Locate(1, 1);
  WriteNumberedLines(screen, 30);

  std::vector<std::string> rows;
  // The window has 23 rows and the last is empty after the final line end, so 22 lines remain: 9
  // to 30.
  for (int line = 9; line <= 30; ++line) rows.push_back("line " + std::to_string(line));
  rows.push_back("");
  rows.push_back("status 24");
  rows.push_back("status 25");
  EXPECT_EQ(TextOf(screen), Expected(rows, ' '));
  EXPECT_EQ(CursorOf(screen), (Cursor{23, 1}));
  // Each status text has nine characters, hence nine letters in the rows for 24 and 25.
  std::vector<std::string> attributes(23);
  attributes.push_back("sssssssss");
  attributes.push_back("sssssssss");
  EXPECT_EQ(AttributesOf(screen, {{'s', 0x70}}), Expected(attributes, '.'));
}

TEST(Screen, ScrollsTheWholeScreenWhileTheWindowIsTwentyFiveRows) {
  Screen screen;
  screen.SetOutputWindow(1, 25);
  WriteNumberedLines(screen, 30);
  std::vector<std::string> rows;
  // With 25 rows in the window, 24 lines stay above the empty last row: 7 to 30.
  for (int line = 7; line <= 30; ++line) rows.push_back("line " + std::to_string(line));
  EXPECT_EQ(TextOf(screen), Expected(rows, ' '));
  EXPECT_EQ(CursorOf(screen), (Cursor{25, 1}));
}

// Below the window (the status rows) a line end moves down but never scrolls them away.
TEST(Screen, LineEndsBelowTheWindowDoNotScroll) {
  Screen screen;
  screen.Write("top");
  screen.Locate(24, 1);
  // After "a" the line end moves to row 25, where "b" is written. The next one can go no lower and
  // only returns to column 1, so "c" replaces "b".
  screen.Write("a\r\nb\r\nc");
  std::vector<std::string> rows(23);
  rows[0] = "top";
  rows.push_back("a");
  rows.push_back("c");
  EXPECT_EQ(TextOf(screen), Expected(rows, ' '));
  EXPECT_EQ(CursorOf(screen), (Cursor{25, 2}));
}

TEST(Screen, WrapAtTheWindowBottomScrolls) {
  Screen screen;
  screen.Write("top");
  screen.Locate(23, 78);
  screen.Write("xyz!");
  // "xyz" fills columns 78 to 80 of row 23. The wrap then scrolls the window by one, which lifts
  // "xyz" to row 22, pushes "top" out at the upper edge and leaves "!" at the start of row 23.
  std::vector<std::string> rows(23);
  rows[21] = std::string(77, ' ') + "xyz";
  rows[22] = "!";
  EXPECT_EQ(TextOf(screen), Expected(rows, ' '));
}

TEST(Screen, ControlBytes) {
  struct Case {
    const char* bytes;
    const char* row_one;
    Cursor cursor;
    int beeps;
  };
  // A backspace moves without erasing: after "abc" two of them lead from column 4 to 2, where X
  // replaces the b. Tab stops lie at columns 9, 17 and so on, and a tab from column 9 goes on to
  // 17, so "b" there leaves the cursor in 18. A bell takes no cell.
  const Case cases[] = {
      {"abc\b\bX", "aXc", {1, 3}, 0},
      {"\b\bab", "ab", {1, 3}, 0},  // never back beyond column 1
      {"a\a\ab", "ab", {1, 3}, 2},
      {"a\tb", "a       b", {1, 10}, 0},
      {"12345678\tb", "12345678        b", {1, 18}, 0},
      {"\tb", "        b", {1, 10}, 0},
  };
  for (const Case& c : cases) {
    Screen screen;
    screen.Write(c.bytes);
    EXPECT_EQ(TrimRight(screen.RowText(1), ' '), c.row_one) << c.bytes;
    EXPECT_EQ(CursorOf(screen), c.cursor) << c.bytes;
    EXPECT_EQ(screen.beeps(), c.beeps) << c.bytes;
  }
}

TEST(Screen, TabAtTheEndOfTheLineWrapsWithBlanksInTheCurrentColour) {
  Screen screen;
  screen.Locate(1, 75);
  // From column 75 the tab fills the six cells up to 80 and wraps, so X lands in row 2, column 1.
  // 0x17 is blue behind the grey that was set before.
  screen.Write("\x1b[44m\tX");
  EXPECT_EQ(CursorOf(screen), (Cursor{2, 2}));
  EXPECT_EQ(AttributesOf(screen, {{'b', 0x17}}),
            Expected({std::string(74, '.') + "bbbbbb", "b"}, '.'));
}

TEST(Screen, GraphicRenditions) {
  struct Case {
    const char* bytes;
    uint8_t attribute;
  };
  // In the attribute, bit 7 blinks, bits 4 to 6 are the background, bit 3 is bright and bits 0 to
  // 2 are the foreground. ANSI and the attribute number red and blue the other way round: 31
  // becomes 4 and 44 becomes 1, so 1;31;44 gives 0x10 + 8 + 4 = 0x1C. Reverse exchanges the two
  // colours, as 32;43;7 shows: 0x62 becomes 0x26.
  const Case cases[] = {
      {"\x1b[0m", 0x07},
      {"\x1b[m", 0x07},
      {"\x1b[1m", 0x0F},
      {"\x1b[5m", 0x87},
      {"\x1b[7m", 0x70},
      {"\x1b[1;31;44m", 0x1C},
      {"\x1b[1;5;37;41m", 0xCF},
      {"\x1b[7;1m", 0x78},
      {"\x1b[32;43;7m", 0x26},
      {"\x1b[1;33m\x1b[36m", 0x0B},  // bold stays until SGR 0
      {"\x1b[1;5;7;31;42m\x1b[0m", 0x07},
      {"\x1b[31;1;0;34m", 0x01},        // 0 in the middle resets what came before it
      {"\x1b[2;8;39;49;90;33m", 0x06},  // the driver's unknown numbers are ignored
      {"\x1b[30;40m", 0x00},
      {"\x1b[35;46m", 0x35},
  };
  for (const Case& c : cases) {
    Screen screen;
    screen.Write(c.bytes);
    screen.Write("x");
    // Adding 1 skips the escape byte, so the message does not send a sequence to the terminal.
    EXPECT_EQ(static_cast<int>(screen.attribute()), c.attribute) << c.bytes + 1;
    EXPECT_EQ(screen.At(1, 1), (Cell{'x', c.attribute})) << c.bytes + 1;
  }
}

TEST(Screen, SetColourBuildsTheAttributeAndBlinksFromSixteen) {
  struct Case {
    int foreground;
    int background;
    uint8_t attribute;
  };
  // A foreground of 16 or more is the colour less 16, blinking: 31 on 4 gives 0x80 + 0x40 + 15 =
  // 0xCF. The background keeps only three bits, so 12 counts as 4 and 15 on 12 gives 0x4F.
  for (const Case& c : {Case{31, 4, 0xCF}, Case{14, 1, 0x1E}, Case{28, 0, 0x8C}, Case{15, 12, 0x4F},
                        Case{7, 0, 0x07}, Case{16, 7, 0xF0}}) {
    Screen screen;
    screen.SetColour(c.foreground, c.background);
    EXPECT_EQ(static_cast<int>(screen.attribute()), c.attribute)
        << c.foreground << " on " << c.background;
  }
  // SGR then changes only the part it names.
  Screen screen;
  // 0x1E is bright yellow on blue. SGR 31 replaces the three foreground bits with 4 and leaves
  // brightness and background, giving 0x1C.
  screen.SetColour(14, 1);
  screen.Write("\x1b[31m");
  EXPECT_EQ(static_cast<int>(screen.attribute()), 0x1C);
}

TEST(Screen, TheConsoleDeviceKeepsItsOwnColour) {
  Screen screen;
  // Write and WriteConsole share the cells and the cursor but not the colour. SetColour changes
  // only the colour of Write, so "A" is still 0x1E, and the console's later reset does not touch
  // the 0x77 of "D".
  screen.WriteConsole("\x1b[1;33;44m");
  screen.SetColour(7, 7);
  screen.WriteConsole("A");
  screen.Write("B");
  screen.WriteConsole("\x1b[0mC");
  screen.Write("D");
  EXPECT_EQ(screen.RowText(1).substr(0, 4), "ABCD");
  EXPECT_EQ(screen.At(1, 1).attribute, 0x1E);
  EXPECT_EQ(screen.At(1, 2).attribute, 0x77);
  EXPECT_EQ(screen.At(1, 3).attribute, 0x07);
  EXPECT_EQ(screen.At(1, 4).attribute, 0x77);
  EXPECT_EQ(static_cast<int>(screen.attribute()), 0x77);
}

TEST(Screen, ClearScreenSequenceClearsEveryRowInTheCurrentColour) {
  Screen screen;
  // Row 25 lies below the output window, which this sequence disregards: the text there must go as
  // well.
  screen.Locate(25, 1);
  screen.Write("status");
  screen.Locate(5, 5);
  screen.Write("\x1b[44m\x1b[2J");
  EXPECT_EQ(TextOf(screen), Expected({}, ' '));
  EXPECT_EQ(AttributesOf(screen, {{'b', 0x17}}),
            Expected(std::vector<std::string>(25, std::string(80, 'b')), '.'));
  EXPECT_EQ(CursorOf(screen), (Cursor{1, 1}));
}

TEST(Screen, OnlyTheWholeScreenClearIsKnown) {
  Screen screen;
  screen.Write("keep\x1b[J\x1b[1J\x1b[0J");
  EXPECT_EQ(TextOf(screen), Expected({"keep"}, ' '));
}

TEST(Screen, ClearToEndOfLineFromTheCursor) {
  Screen screen;
  screen.Write("first line\r\nsecond line\r\nthird");
  // Erasing starts with the cursor's own cell, so "sec" stays in columns 1 to 3 and the other 77
  // cells turn to 0x47, blanks beyond the old text included. The cursor does not move.
  screen.Write("\x1b[2;4H\x1b[41m\x1b[K");
  EXPECT_EQ(TextOf(screen), Expected({"first line", "sec", "third"}, ' '));
  EXPECT_EQ(AttributesOf(screen, {{'r', 0x47}}),
            Expected({"", "...rrrrr" + std::string(72, 'r')}, '.'));
  EXPECT_EQ(CursorOf(screen), (Cursor{2, 4}));
}

TEST(Screen, CursorPositioningIsClampedToTheScreen) {
  struct Case {
    const char* bytes;
    Cursor cursor;
  };
  // A missing or zero parameter counts as 1, both for positions and for distances: "[;7H" goes to
  // row 1 and "[0D" moves one column. Movements stop at the edges and do not wrap or scroll.
  const Case cases[] = {
      {"\x1b[5;10H", {5, 10}},        {"\x1b[5;10f", {5, 10}},
      {"\x1b[7;7H\x1b[H", {1, 1}},    {"\x1b[0;0f", {1, 1}},
      {"\x1b[;7H", {1, 7}},           {"\x1b[9H", {9, 1}},
      {"\x1b[99;200H", {25, 80}},     {"\x1b[10;10H\x1b[3A", {7, 10}},
      {"\x1b[10;10H\x1b[A", {9, 10}}, {"\x1b[3;10H\x1b[9A", {1, 10}},
      {"\x1b[2;2H\x1b[9D", {2, 1}},   {"\x1b[2;2H\x1b[0D", {2, 1}},
      {"\x1b[99C", {1, 80}},          {"\x1b[99B", {25, 1}},
      {"\x1b[4B\x1b[2C", {5, 3}},     {"\x1b[5;5H\x1b[s\x1b[1;1H\x1b[u", {5, 5}},
  };
  for (const Case& c : cases) {
    Screen screen;
    screen.Write(c.bytes);
    EXPECT_EQ(CursorOf(screen), c.cursor) << c.bytes + 1;
  }
  Screen screen;
  // Locate keeps to the same limits as the sequences, each coordinate on its own.
  screen.Locate(0, 99);
  EXPECT_EQ(CursorOf(screen), (Cursor{1, 80}));
  screen.Locate(30, -4);
  EXPECT_EQ(CursorOf(screen), (Cursor{25, 1}));
}

TEST(Screen, OverlongSequencesAreCapped) {
  Screen screen;
  // The surplus parameters are dropped but still read to the end of the sequence: bold takes
  // effect, blue does not, and none of the digits appear as text.
  std::string many = "\x1b[";
  for (int i = 0; i < 100; ++i) many += "1;";
  many += "44m";  // the 44 lies beyond the parameters kept
  screen.Write(many);
  EXPECT_EQ(static_cast<int>(screen.attribute()), 0x0F);
  // Numbers far beyond the range of an int have to count as merely large, so that they end at the
  // last row or column. The line written afterwards shows that the parser is back to plain text.
  screen.Write("\x1b[99999999999999999999999999999B\x1b[3;" + std::string(500, '9') + "H");
  EXPECT_EQ(CursorOf(screen), (Cursor{3, 80}));
  screen.Write("\r\nok");
  EXPECT_EQ(TrimRight(screen.RowText(4), ' '), "ok");
}

// Line noise: escape-heavy random bytes keep the cursor on the screen and crash nothing.
TEST(Screen, RandomBytesKeepTheCursorOnTheScreen) {
  // Escape, bracket and semicolon stand in the list twice to make sequences frequent.
  static constexpr char kAlphabet[] = "\x1b\x1b[[;;0123456789HfABCDJKmsu?\r\n\b\t\a x\xDB";
  Screen screen;
  // Leaves rows outside the window both above and below, so the cursor also moves where nothing
  // scrolls.
  screen.SetOutputWindow(3, 20);
  // The fixed start makes every run produce the same bytes, so a failure can be repeated.
  uint32_t state = 12345;
  for (int chunk = 0; chunk < 200; ++chunk) {
    std::string bytes;
    for (int i = 0; i < 64; ++i) {
      // Unsigned arithmetic wraps without undefined behaviour. The upper bits are used because the
      // low bits of such a generator repeat after a short period. Subtracting 1 from the size
      // leaves out the terminating zero.
      state = state * 1103515245u + 12345u;
      bytes += kAlphabet[(state >> 16) % (sizeof kAlphabet - 1)];
    }
    screen.Write(bytes);
    ASSERT_GE(screen.cursor_row(), 1);
    ASSERT_LE(screen.cursor_row(), Screen::kRows);
    ASSERT_GE(screen.cursor_column(), 1);
    ASSERT_LE(screen.cursor_column(), Screen::kColumns);
  }
}

TEST(Screen, SequencesTheDriverDoesNotActOnChangeNothing) {
  Screen screen;
  // Each sequence is swallowed up to its final letter, including the private marks "?" and "=" and
  // the blank before "q", so "a" and "b" end up side by side.
  screen.Write("a\x1b[6n\x1b[?25l\x1b[=7h\x1b[1 q\x1b[2Zb");
  EXPECT_EQ(TextOf(screen), Expected({"ab"}, ' '));
  EXPECT_EQ(static_cast<int>(screen.attribute()), 0x07);
}

TEST(Screen, ASequenceBrokenOffShowsWhatBrokeIt) {
  Screen screen;
  // The line feed ends the first sequence and still acts, moving to row 2. "Y" ends the second and
  // is shown. An escape after an escape starts afresh, so the bold that follows applies to "Z".
  screen.Write("\x1b[3\nX\x1bY\x1b\x1b[1mZ");
  EXPECT_EQ(TextOf(screen), Expected({"", "XYZ"}, ' '));
  EXPECT_EQ(screen.At(2, 3), (Cell{'Z', 0x0F}));
}

TEST(Screen, ASequenceMaySpanTwoWrites) {
  Screen screen;
  // The breaks fall inside the parameters and directly after an escape, the two places where the
  // parser has to remember what it has read.
  screen.Write("\x1b[1");
  screen.Write(";31mX\x1b");
  screen.Write("[2;2HY");
  EXPECT_EQ(screen.At(1, 1), (Cell{'X', 0x0C}));
  EXPECT_EQ(screen.At(2, 2), (Cell{'Y', 0x0C}));
}

TEST(Screen, CodePage437Glyphs) {
  struct Case {
    uint8_t byte;
    const char* glyph;
  };
  // Bytes below 32 have glyphs of their own here, except 0, which is a blank. 255 is a no-break
  // space and not an ordinary one.
  for (const Case& c :
       {Case{201, "╔"}, Case{219, "█"}, Case{205, "═"}, Case{187, "╗"}, Case{176, "░"},
        Case{128, "Ç"}, Case{225, "ß"}, Case{254, "■"}, Case{255, "\u00A0"}, Case{1, "☺"},
        Case{3, "♥"}, Case{31, "▼"}, Case{127, "⌂"}, Case{'A', "A"}, Case{0, " "}}) {
    EXPECT_EQ(platform::Cp437ToUtf8(c.byte), c.glyph) << static_cast<int>(c.byte);
  }
  Screen screen;
  screen.Write("\xC9\xCD\xBB\x01\x1a\x7f\xDB");
  EXPECT_EQ(TrimRight(screen.RowText(1), ' '), "╔═╗☺→⌂█");
  // The cell keeps the byte written; RowText is what converts it to UTF-8.
  EXPECT_EQ(screen.At(1, 4).character, 1);
  EXPECT_EQ(CursorOf(screen), (Cursor{1, 8}));
}

TEST(Screen, ClearAllClearsTheOutputWindowOnly) {
  Screen screen;
  screen.Locate(24, 1);
  screen.Write("status");
  screen.SetColour(14, 1);
  screen.Locate(3, 3);
  screen.Write("text");
  // Unlike the "[2J" sequence this stops at the window's edge, so row 24 keeps its text and its
  // grey on black. The cleared rows take the current colour, 0x1E.
  screen.ClearAll();
  std::vector<std::string> rows(23);
  rows.push_back("status");
  EXPECT_EQ(TextOf(screen), Expected(rows, ' '));
  EXPECT_EQ(AttributesOf(screen, {{'y', 0x1E}}),
            Expected(std::vector<std::string>(23, std::string(80, 'y')), '.'));
  EXPECT_EQ(CursorOf(screen), (Cursor{1, 1}));
}

TEST(Screen, CellAccessOutsideTheScreen) {
  Screen screen;
  screen.Put(1, 1, {'#', 0xCF});
  screen.Put(25, 80, {'$', 0x1E});
  // One step beyond each of the four edges, and one position negative in both. Put must ignore
  // them and At must answer with a default cell, without reaching a neighbouring cell in the
  // corners filled above.
  for (auto [row, column] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-5, -5}}) {
    screen.Put(row, column, {'!', 0x4F});
    EXPECT_EQ(screen.At(row, column), Cell{}) << row << "," << column;
  }
  EXPECT_EQ(screen.At(1, 1), (Cell{'#', 0xCF}));
  EXPECT_EQ(screen.At(25, 80), (Cell{'$', 0x1E}));
  EXPECT_EQ(screen.RowText(0), "");
  EXPECT_EQ(CursorOf(screen), (Cursor{1, 1}));
}

TEST(Screen, DumpIsTwentyFiveTextRowsThenTwentyFiveAttributeRows) {
  Screen screen;
  // The literal is split because "\xC9A" would be read as a single, longer hexadecimal escape.
  screen.Write(
      "\x1b[1;37;44m\xC9"
      "A");
  screen.Put(25, 80, {'z', 0xCF});
  const std::string dump = screen.Dump();

  std::string grey_row;
  for (int i = 0; i < 80; ++i) grey_row += "07";
  std::string expected = "╔A" + std::string(78, ' ') + "\n";
  for (int row = 2; row <= 24; ++row) expected += std::string(80, ' ') + "\n";
  expected += std::string(79, ' ') + "z\n";
  // An attribute takes two hexadecimal digits, so a row has 160. The first two cells replace four
  // digits of the grey row, and the last row keeps 158 before its "CF".
  expected += "1F1F" + grey_row.substr(4) + "\n";
  for (int row = 2; row <= 24; ++row) expected += grey_row + "\n";
  expected += grey_row.substr(0, 158) + "CF\n";
  EXPECT_EQ(dump, expected);
}

// Counts through a reference because the screen owns the sink: the test could not ask the sink
// after the screen is gone. The counter has to outlive the screen.
class CountingSink : public platform::ScreenSink {
 public:
  explicit CountingSink(int& shows) : shows_(shows) {}
  void Show(const Screen&) override { ++shows_; }

 private:
  int& shows_;
};

TEST(Screen, TheSinkSeesTheChangesOfEachPresentationOnce) {
  int shows = 0;
  {
    // The inner block destroys the screen before the last check, which counts the presentation
    // made at that moment.
    Screen screen;
    screen.AttachSink(std::make_unique<CountingSink>(shows));
    EXPECT_EQ(shows, 1);  // the first frame
    screen.Write("a long text with \x1b[1mcolour\x1b[0m in one write");
    screen.Put(3, 3, {'#', 0x07});
    screen.Locate(5, 5);
    EXPECT_EQ(shows, 1);
    screen.Present();
    EXPECT_EQ(shows, 2);
    screen.Present();  // nothing changed since
    EXPECT_EQ(shows, 2);
    screen.SetColour(14, 1);  // nothing shown changes with the colour alone
    screen.Present();
    EXPECT_EQ(shows, 2);
    // Only this follows the last Present, and the screen is still shown once more when it is
    // destroyed.
    screen.Beep();
  }
  EXPECT_EQ(shows, 3);  // the last changes, as the screen goes
}

TEST(Screen, AFrameClockShowsLongOutputWithoutWaitingForAPresentation) {
  platform::FakeClock clock;
  Screen screen;
  screen.SetFrameClock(&clock);
  int shows = 0;
  screen.AttachSink(std::make_unique<CountingSink>(shows));
  // The clock stands still meanwhile, so however much is written, no further frame is due.
  for (int line = 0; line < 100; ++line) screen.Write("a line\r\n");
  EXPECT_EQ(shows, 1);
  // One millisecond short of the interval nothing is shown; the next millisecond makes a frame
  // due, and the write of "y" brings it. That starts a new interval, so "z" waits until Present
  // shows it without regard to the clock.
  clock.Advance(Screen::kFrameIntervalMs - 1);
  screen.Write("x");
  EXPECT_EQ(shows, 1);
  clock.Advance(1);
  screen.Write("y");
  EXPECT_EQ(shows, 2);
  screen.Write("z");
  EXPECT_EQ(shows, 2);
  screen.Present();
  EXPECT_EQ(shows, 3);
}

}  // namespace
