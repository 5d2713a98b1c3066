/*
 * Pins down the exact bytes a caller is sent when the door shows text, ends lines or clears the
 * screen, together with the cursor position the door tracks and what the local screen shows. The
 * fixture starts a remote ANSI call on a fake line; a test then changes call settings, draws, and
 * compares what was sent. Sent bytes and cursor carry over from one draw to the next, so loops
 * clear or set them where a case must start afresh. Some tests play the sent bytes on a second
 * screen model to see what the caller would see.
 */
#include "lintel/display.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "lintel/errors.h"
#include "platform/console/screen.h"
#include "tests/support/door_fixture.h"
#include "tests/support/remote_call.h"

namespace {

using lintel::TextSettings;
using testing_support::VisibleText;

// Runs `body` and gives back the location carried by the RuntimeError it throws. When nothing is
// thrown the result is empty, which equals no number, so a missing failure fails the comparison.
// Exceptions of other types pass through.
std::optional<int> FailureLocation(const std::function<void()>& body) {
  try {
    body();
  } catch (const lintel::RuntimeError& failure) {
    return failure.location();
  }
  return std::nullopt;
}

class DisplayTest : public ::testing::Test {
 protected:
  DisplayTest() : door(fixture.MakeDoor("NEXA.CFG")) {
    testing_support::StartRemoteAnsiCall(door, fixture.line);
  }
  // This is a reference to the line's growing record, not a copy: it holds what was sent since the
  // last ClearSent().
  const std::string& sent() { return fixture.line.sent(); }

  // `fixture` must stay declared before `door`, which refers to the door that the fixture makes.
  testing_support::DoorFixture fixture;
  lintel::Door& door;
};

// Zero or a negative count gives an empty string.
std::string CrLfs(int count) {
  std::string line_ends;
  for (int i = 0; i < count; ++i) line_ends += "\r\n";
  return line_ends;
}

// Centring overrides the column 1 given here: the 27 visible characters start at column 26.
const TextSettings kEnterPrompt =
    TextSettings{.foreground = 12, .row = 23, .column = 1, .centre = 1, .colour_codes = 1};

// The code characters are left out before centring and counting. The text shows 27 characters, so
// it starts at column 26 and ends with the cursor at 26 + 27 = 53; counted with its three code
// characters it would start at 25.
TEST_F(DisplayTest, EnterPromptGoesOutInOneSendWithItsBlinkingWord) {
  lintel::DisplayText(door, " Press <%}ENTER}> to Continue ", kEnterPrompt);
  EXPECT_EQ(sent(),
            "\x1b[23;26f"
            "\x1b[1;31;40m Press <"
            "\x1b[0m\x1b[1;37;40m\x1b[5;37;40mENTER\x1b[0m"
            "\x1b[1;31;40m> to Continue "
            "\x1b[0m");
  EXPECT_EQ(fixture.line.send_calls(), 1);
  EXPECT_EQ(door.CursorRow, 23);
  EXPECT_EQ(door.CursorColumn, 53);
}

TEST_F(DisplayTest, EnterPromptWithColourSwitchedOffIsPositionedPlainText) {
  // This setting takes away the colours alone. AnsiEnabled stays on, so the move and the closing
  // reset still go out as escapes.
  door.call.AnsiFromDropFile = 0;
  lintel::DisplayText(door, " Press <%}ENTER}> to Continue ", kEnterPrompt);
  EXPECT_EQ(sent(), "\x1b[23;26f Press <ENTER> to Continue \x1b[0m");
  EXPECT_EQ(door.CursorColumn, 53);
}

// Without ANSI no escape goes out: the way from the top left to row 23, column 26 is sent as
// line ends and blanks, then the plain copy.
TEST_F(DisplayTest, EnterPromptWithoutAnsiIsThePlainCopyAfterLineEndsAndBlanks) {
  door.call.AnsiEnabled = 0;
  lintel::DisplayText(door, " Press <%}ENTER}> to Continue ", kEnterPrompt);
  // From row 1 to row 23 takes 22 line ends, and from column 1 to column 26 takes 25 blanks.
  EXPECT_EQ(sent(), CrLfs(22) + std::string(25, ' ') + " Press <ENTER> to Continue ");
  EXPECT_EQ(door.CursorRow, 23);
  EXPECT_EQ(door.CursorColumn, 53);
}

// "*@" opens dark cyan and "*^" dark red before any text has come. The closing "^" goes back to
// the text's own bright white, not to cyan, and the last "@" sends that white once more. Only the
// X takes a column, so the cursor ends at 2.
TEST_F(DisplayTest, PrefixedOpeningsThatFollowEachOtherLeaveASingleRedX) {
  lintel::DisplayText(door, "*@*^X^@", TextSettings{.colour_codes = 1});
  EXPECT_EQ(sent(),
            "\x1b[1;1f\x1b[1;37;40m"
            "\x1b[0m\x1b[0;36;40m"
            "\x1b[0m\x1b[0;31;40mX\x1b[0m\x1b[1;37;40m"
            "\x1b[0m\x1b[1;37;40m"
            "\x1b[0m");
  EXPECT_EQ(VisibleText(sent()), "X");
  EXPECT_EQ(door.CursorColumn, 2);
}

// A "%" counts as a prefix only in front of a code character, and a lone "@" with no second one to
// close it is printed.
TEST_F(DisplayTest, CodeCharactersWithoutTwinsAreOrdinaryText) {
  for (const std::string text : {"100%", "50% off @ noon"}) {
    fixture.line.ClearSent();
    // The second half of the loop switched ANSI off, so each text switches it on again.
    door.call.AnsiEnabled = -1;
    lintel::DisplayText(door, text, TextSettings{.row = 1, .column = 1, .colour_codes = 1});
    EXPECT_EQ(sent(), "\x1b[1;1f\x1b[1;37;40m" + text + "\x1b[0m");
    fixture.line.ClearSent();
    door.call.AnsiEnabled = 0;
    lintel::DisplayText(door, text, TextSettings{.row = 1, .column = 1, .colour_codes = 1});
    // The cursor stands behind the first copy of the text. Without ANSI the way back to column 1
    // cannot be sent, so only the text goes out.
    EXPECT_EQ(sent(), text);
  }
}

// A bare code character gives the bright colour, "*" before it the dark one, and "%" makes it
// blink, in either order. A bright blinking segment sends two sequences and a dark one only the
// blinking one.
TEST_F(DisplayTest, PrefixesPickTheDarkColourAndTheBlink) {
  struct Case {
    std::string text;
    std::string segment_colour;
  };
  const Case cases[] = {
      {"a@b@c", "\x1b[1;36;44m"},
      {"a*@b@c", "\x1b[0;36;44m"},
      {"a%@b@c", "\x1b[1;36;44m\x1b[5;36;44m"},
      {"a%*@b@c", "\x1b[5;36;44m"},
      {"a*%@b@c", "\x1b[5;36;44m"},
      {"a`b`c", "\x1b[1;32;44m"},
      {"a*~b~c", "\x1b[0;34;44m"},
      {"a*|b|c", "\x1b[0;35;44m"},
      {"a*{b{c", "\x1b[0;33;44m"},
      {"a*^b^c", "\x1b[0;31;44m"},
      {"a*}b}c", "\x1b[0;37;44m"},
  };
  for (const Case& c : cases) {
    fixture.line.ClearSent();
    lintel::DisplayText(
        door, c.text,
        TextSettings{.foreground = 7, .background = 1, .row = 5, .column = 5, .colour_codes = 1});
    EXPECT_EQ(sent(),
              "\x1b[5;5f\x1b[0;37;44ma\x1b[0m" + c.segment_colour + "b\x1b[0m\x1b[0;37;44mc\x1b[0m")
        << c.text;
    // One character each for a, b and c takes the cursor from 5 to 8, however many code characters
    // stand between them.
    EXPECT_EQ(door.CursorColumn, 8) << c.text;
  }
}

// Colours do not nest. The second "^" returns to the text's own colour, so c is already plain, and
// the last "@" only repeats that colour before d.
TEST_F(DisplayTest, ASegmentInsideAnotherEndsTheOuterColourToo) {
  lintel::DisplayText(door, "@a^b^c@d",
                      TextSettings{.foreground = 7, .row = 1, .column = 1, .colour_codes = 1});
  EXPECT_EQ(sent(),
            "\x1b[1;1f\x1b[0;37;40m"
            "\x1b[0m\x1b[1;36;40ma"
            "\x1b[0m\x1b[1;31;40mb\x1b[0m\x1b[0;37;40m"
            "c\x1b[0m\x1b[0;37;40md"
            "\x1b[0m");
  EXPECT_EQ(door.CursorColumn, 5);
}

// The PC's colour numbers have blue in bit 0 and red in bit 2, ANSI's the other way round;
// green is bit 1 in both.
char AnsiDigit(int pc_colour) {
  // For example 3, cyan, has bits 0 and 1 set: bit 0 moves up to 4, bit 1 stays 2, and the digit
  // is 6. Colour 4, red, becomes 1.
  return static_cast<char>('0' + ((pc_colour & 1) << 2 | (pc_colour & 2) | (pc_colour & 4) >> 2));
}

// A colour of the PC's sixteen on one of its eight backgrounds: the dark half plain (0), the
// bright half bold (1) over the same eight colours.
std::string Colour(int foreground, int background) {
  // The foreground must be 0 to 15 and the background 0 to 7; callers deal with other numbers
  // themselves. Colour(12, 0) is bright, with 12 % 8 = 4 turned into digit 1: 1;31;40.
  return std::string("\x1b[") + (foreground < 8 ? '0' : '1') + ";3" + AnsiDigit(foreground % 8) +
         ";4" + AnsiDigit(background) + "m";
}

// Blinking puts 5 in the intensity's place, which would lose the bold of a bright colour (or
// of the white given outside the palette): those send the plain sequence first.
TEST_F(DisplayTest, BlinkingTextKeepsBrightColoursBright) {
  lintel::DisplayText(door, "A", TextSettings{.foreground = 3, .blink = 1, .row = 1, .column = 1});
  EXPECT_EQ(sent(), "\x1b[1;1f\x1b[5;36;40mA\x1b[0m");
  fixture.line.ClearSent();
  lintel::DisplayText(door, "A", TextSettings{.foreground = 11, .blink = 1, .row = 1, .column = 1});
  EXPECT_EQ(sent(), "\x1b[1;1f\x1b[1;36;40m\x1b[5;36;40mA\x1b[0m");
  // The range goes one past each end of the palette, so that -1 and 16 take the white used for
  // unknown colours.
  for (int16_t foreground = -1; foreground <= 16; ++foreground) {
    for (int16_t background = 0; background < 8; ++background) {
      // Dark colours have no bold to lose, so they send the blinking sequence alone.
      const bool dark = foreground >= 0 && foreground < 8;
      const std::string plain = foreground >= 0 && foreground < 16
                                    ? Colour(foreground, background)
                                    : std::string("\x1b[1;37;4") + AnsiDigit(background) + "m";
      std::string blinking = plain;
      // Index 2 is the intensity digit, right after the escape character and the "[".
      blinking[2] = '5';
      fixture.line.ClearSent();
      lintel::DisplayText(door, "A",
                          TextSettings{.foreground = foreground,
                                       .background = background,
                                       .blink = 1,
                                       .row = 1,
                                       .column = 1});
      EXPECT_EQ(sent(), "\x1b[1;1f" + (dark ? "" : plain) + blinking + "A\x1b[0m")
          << foreground << " on " << background;
    }
  }
}

// A segment without "%" does not take over the blink: b is steady bright cyan, and c blinks in red
// again.
TEST_F(DisplayTest, OutsideASegmentTheBlinkSettingHolds) {
  lintel::DisplayText(
      door, "a@b@c",
      TextSettings{.foreground = 4, .blink = 1, .row = 1, .column = 1, .colour_codes = 1});
  EXPECT_EQ(sent(), "\x1b[1;1f\x1b[5;31;40ma\x1b[0m\x1b[1;36;40mb\x1b[0m\x1b[5;31;40mc\x1b[0m");
}

TEST_F(DisplayTest, EmptyTextOnlyMovesTheCursor) {
  lintel::DisplayText(door, "", TextSettings{.row = 10, .column = 20});
  // The colour and the reset go out even though no character stands between them.
  EXPECT_EQ(sent(), "\x1b[10;20f\x1b[1;37;40m\x1b[0m");
  EXPECT_EQ(door.CursorRow, 10);
  EXPECT_EQ(door.CursorColumn, 20);
}

TEST_F(DisplayTest, EmptyTextWithoutAnsiSendsOnlyTheMove) {
  door.call.AnsiEnabled = 0;
  lintel::DisplayText(door, "", TextSettings{.row = 10, .column = 20});
  // Rows 1 to 10 take 9 line ends, and columns 1 to 20 take 19 blanks.
  EXPECT_EQ(sent(), CrLfs(9) + std::string(19, ' '));
  fixture.line.ClearSent();
  // Row and column zero mean the current position, now row 10, column 20.
  lintel::DisplayText(door, "", TextSettings{});
  EXPECT_EQ(sent(), "") << "no move: nothing to send";
}

// The text starts at the tracked column 7, since 81 characters cannot be centred. The tracker
// stops at 80 where adding would give 88, and the row does not move on even though the text is
// wider than the screen.
TEST_F(DisplayTest, TextLongerThanALineIsNotCentredAndStopsTheTrackerAtColumn80) {
  door.CursorColumn = 7;
  const std::string text(81, 'x');
  lintel::DisplayText(door, text, TextSettings{.centre = 1});
  EXPECT_EQ(sent(), "\x1b[1;7f\x1b[1;37;40m" + text + "\x1b[0m");
  EXPECT_EQ(door.CursorColumn, 80);
  EXPECT_EQ(door.CursorRow, 1);
}

TEST_F(DisplayTest, CentringByLength) {
  struct Case {
    size_t length;
    int16_t column;
  };
  // The start is (80 - length) / 2 rounded down, but at least column 1. Length 27 gives 53 / 2 =
  // 26, 76 gives 2, and 79 would give 0 and is raised to 1. An empty text goes to column 40.
  for (const Case& c : {Case{27, 26}, Case{80, 1}, Case{79, 1}, Case{78, 1}, Case{77, 1},
                        Case{76, 2}, Case{0, 40}, Case{1, 39}}) {
    // A column other than any centred start makes a text that was not centred stand out.
    door.CursorColumn = 5;
    lintel::DisplayText(door, std::string(c.length, 'y'), TextSettings{.row = 3, .centre = 1});
    // After 80 characters from column 1 the cursor would be at 81, so it is held at 80.
    EXPECT_EQ(door.CursorColumn, std::min<int>(80, c.column + static_cast<int>(c.length)))
        << c.length;
  }
  fixture.line.ClearSent();
  door.CursorColumn = 5;
  lintel::DisplayText(door, "abc", TextSettings{.row = 3, .centre = 2});
  EXPECT_EQ(sent().substr(0, 6), "\x1b[3;5f") << "only centre 1 centres";
}

TEST_F(DisplayTest, RowsAndColumnsAreForcedIntoTheCallersScreen) {
  struct Case {
    int16_t row, column, shown_row, shown_column;
  };
  // Rows end at 23 and columns at 80; numbers below 1 become 1. Zero is not among the cases
  // because it means the current position.
  for (const Case& c :
       {Case{30, 100, 23, 80}, Case{-4, -3, 1, 1}, Case{23, 80, 23, 80}, Case{1, 1, 1, 1}}) {
    fixture.line.ClearSent();
    lintel::DisplayText(door, "", TextSettings{.row = c.row, .column = c.column});
    // The first "f" ends the cursor move, so this cuts off the colour sequences that follow.
    EXPECT_EQ(sent().substr(0, sent().find('f') + 1),
              "\x1b[" + std::to_string(c.shown_row) + ";" + std::to_string(c.shown_column) + "f");
    EXPECT_EQ(door.CursorRow, c.shown_row);
    EXPECT_EQ(door.CursorColumn, c.shown_column);
  }
}

TEST_F(DisplayTest, RowAndColumnZeroContinueWhereTheLastTextEnded) {
  lintel::DisplayText(door, "abc", TextSettings{.row = 4, .column = 10});
  fixture.line.ClearSent();
  lintel::DisplayText(door, "de", TextSettings{});
  // "abc" from column 10 leaves the cursor at 13, and "de" takes it on to 15.
  EXPECT_EQ(sent(), "\x1b[4;13f\x1b[1;37;40mde\x1b[0m");
  EXPECT_EQ(door.CursorColumn, 15);
}

TEST_F(DisplayTest, BellRingsOnTheCallersLineInTheSameSend) {
  door.call.AnsiEnabled = 0;
  lintel::DisplayText(door, "Hi", TextSettings{.foreground = 12, .bell = 1});
  EXPECT_EQ(sent(), "Hi\a");
  EXPECT_EQ(fixture.line.send_calls(), 1);
  EXPECT_EQ(door.CursorColumn, 3) << "the bell takes no column";
}

// The tracker moves as in a remote call: two characters from column 6 end at 8.
TEST_F(DisplayTest, LocalModeSendsNothing) {
  door.call.LocalMode = 1;
  lintel::DisplayText(door, "Hi", TextSettings{.foreground = 12, .bell = 1, .row = 5, .column = 6});
  EXPECT_EQ(fixture.line.send_calls(), 0);
  EXPECT_EQ(door.CursorColumn, 8);
}

// A caller without ANSI: the move from where the last text ended goes out as line ends (one
// per row down) and blanks (to a later column). A plain terminal cannot go up or left: a
// text meant for a row above stays on the caller's line. Played on a terminal that knows
// only CR, LF and wrapping (the screen model), each text stands where the tracker put it,
// or, where it cannot, on the caller's line after the last one. The tracker counts as with
// ANSI, and the local screen shows the text where the tracker says.
TEST_F(DisplayTest, WithoutAnsiAMoveGoesOutAsLineEndsAndBlanks) {
  struct Case {
    const char* what;
    TextSettings second;
    std::string move;  // sent before "two"
    int row, column;   // where "two" stands on the caller's screen
    int16_t tracked_row, tracked_column;
  };
  // "one" at row 3, column 5 leaves the caller's cursor at row 3, column 8.
  const Case cases[] = {
      {"down rows", {.row = 6, .column = 1}, CrLfs(3), 6, 1, 6, 4},
      {"a later column", {.column = 20}, std::string(12, ' '), 3, 20, 3, 23},
      {"the same position", {}, "", 3, 8, 3, 11},
      {"the same position, given", {.row = 3, .column = 8}, "", 3, 8, 3, 11},
      {"an earlier column", {.column = 2}, "", 3, 8, 3, 5},
      {"back up", {.row = 1, .column = 1}, "", 3, 8, 1, 4},
      {"back up to a later column", {.row = 2, .column = 30}, std::string(22, ' '), 3, 30, 2, 33},
      {"row and column both",
       {.row = 5, .column = 10},
       CrLfs(2) + std::string(9, ' '),
       5,
       10,
       5,
       13},
      {"centred on a later row",
       {.row = 4, .centre = 1},
       CrLfs(1) + std::string(37, ' '),
       4,
       38,
       4,
       41},
      {"down past the last row", {.row = 30, .column = 1}, CrLfs(20), 23, 1, 23, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lintel::Door& plain = door;
    // The tracked cursor is put back to the top left, where the fresh screen model below also
    // starts; otherwise the first move would be counted from the previous case's end.
    plain.CursorRow = 1;
    plain.CursorColumn = 1;
    plain.call.AnsiEnabled = 0;
    plain.call.LocalDisplay = -1;
    fixture.screen.ClearAll();
    fixture.line.ClearSent();
    lintel::DisplayText(plain, "one", TextSettings{.row = 3, .column = 5});
    // The length is noted before the second draw, because sent() goes on growing; the part after
    // it belongs to "two".
    const size_t first = sent().size();
    // Blanks are counted from column 1 after a line end and otherwise from the tracked column.
    // Centred on row 4, "two" starts at column 38, so one line end and 37 blanks go out. For row
    // 2, column 30 there is no way up, but the 30 - 8 = 22 blanks still go, on row 3.
    lintel::DisplayText(plain, "two", c.second);
    EXPECT_EQ(sent().substr(first), c.move + "two");
    EXPECT_EQ(plain.CursorRow, c.tracked_row);
    EXPECT_EQ(plain.CursorColumn, c.tracked_column);

    platform::Screen caller;
    caller.SetOutputWindow(1, platform::Screen::kRows);
    caller.Write(sent());
    EXPECT_EQ(caller.RowText(3).substr(4, 3), "one");
    EXPECT_EQ(caller.RowText(c.row).substr(static_cast<size_t>(c.column) - 1, 3), "two");
    const int local_row = std::min<int>(c.tracked_row, 23);
    // The tracked column is the one after "two", so the word starts three columns earlier, and one
    // more is taken off because string positions count from 0: 13 gives index 9, column 10.
    EXPECT_EQ(fixture.screen.RowText(local_row).substr(c.tracked_column - 4, 3), "two")
        << "the local screen as with ANSI";
  }
}

// 1 is upper case and -1 lower case; 2 stands for the other values, which leave the text alone.
// With ANSI off and no position given, the three texts follow each other with nothing between
// them.
TEST_F(DisplayTest, LetterCase) {
  door.call.AnsiEnabled = 0;
  lintel::DisplayText(door, "Mixed Case 1!", TextSettings{.letter_case = 1});
  lintel::DisplayText(door, "Mixed Case 2!", TextSettings{.letter_case = -1});
  lintel::DisplayText(door, "Mixed Case 3!", TextSettings{.letter_case = 2});
  EXPECT_EQ(sent(), "MIXED CASE 1!mixed case 2!Mixed Case 3!");
}

// The codes are off unless asked for, so the four characters are printed as they are and the
// cursor ends at 1 + 4 = 5.
TEST_F(DisplayTest, ColourCodesOffShowsTheTextUnchanged) {
  lintel::DisplayText(door, "*@a@", TextSettings{.row = 1, .column = 1});
  EXPECT_EQ(sent(), "\x1b[1;1f\x1b[1;37;40m*@a@\x1b[0m");
  EXPECT_EQ(door.CursorColumn, 5);
}

TEST_F(DisplayTest, LineAfterEndsTheLineInItsOwnSend) {
  lintel::DisplayText(door, "abc", TextSettings{.row = 4, .column = 10, .line_after = 1});
  // The colour is reset before the line end, so the new line does not start in the text's colour.
  EXPECT_EQ(sent(), "\x1b[4;10f\x1b[1;37;40mabc\x1b[0m\r\n");
  EXPECT_EQ(fixture.line.send_calls(), 2);
  EXPECT_EQ(door.CursorRow, 5);
  EXPECT_EQ(door.CursorColumn, 1);
}

// The start counts from 1; 0 works like 1, and a start past the end leaves the text alone. An
// opening goes together with its prefixes, at most one of each kind, so "**@" keeps one "*".
// Closings and openings without a prefix stay. What a removal leaves is not read again: "%*%*@@"
// loses its inner "%*@" and the "%*@" that remains is kept.
TEST(StripColourCodes, RemovesPrefixedOpeningsOnly) {
  struct Case {
    std::string text;
    int start;
    std::string stripped;
  };
  const Case cases[] = {
      {"*@*^X^@", 1, "X^@"}, {"a%*@b@", 1, "ab@"}, {"*%}x}", 1, "x}"},  {"%}ENTER}", 1, "ENTER}"},
      {"**@", 1, "*"},       {"%%*@", 1, "%"},     {"*@a*@", 3, "*@a"}, {"100%", 1, "100%"},
      {"*", 1, "*"},         {"@a@", 1, "@a@"},    {"*@", 0, ""},       {"x*@", 9, "x*@"},
      {"%*%*@@", 1, "%*@"},
  };
  for (const Case& c : cases) {
    // The strip works in place, so it gets a copy and the original stays for the message.
    std::string text = c.text;
    lintel::StripColourCodes(text, c.start);
    EXPECT_EQ(text, c.stripped) << c.text << " from " << c.start;
  }
}

// The sequence comes back in two halves, the intensity and foreground first and the background
// second. Only joined do they make a complete escape sequence.
TEST_F(DisplayTest, ColourToAnsiTurnsThePcColourOrderIntoAnsis) {
  struct Case {
    int16_t foreground, background;
    std::string front, back;
  };
  const Case cases[] = {
      {1, 4, "\x1b[0;34;", "41m"},   // blue is ANSI 4, red ANSI 1
      {3, 6, "\x1b[0;36;", "43m"},   // cyan is ANSI 6, brown ANSI 3
      {2, 5, "\x1b[0;32;", "45m"},   // green and magenta keep their numbers
      {12, 0, "\x1b[1;31;", "40m"},  // light red is bold red
      {14, 7, "\x1b[1;33;", "47m"},  // yellow is bold brown
  };
  for (const Case& c : cases) {
    const auto [front, back] = lintel::ColourToAnsi(door, c.foreground, c.background);
    EXPECT_EQ(front, c.front) << c.foreground;
    EXPECT_EQ(back, c.back) << c.background;
  }
  // The sixteen by eight combinations are compared with Colour(), this file's own calculation.
  for (int16_t foreground = 0; foreground < 16; ++foreground) {
    for (int16_t background = 0; background < 8; ++background) {
      const auto [front, back] = lintel::ColourToAnsi(door, foreground, background);
      EXPECT_EQ(front + back, Colour(foreground, background)) << foreground << " on " << background;
    }
  }
}

// The bright half of the backgrounds is black; a number outside the palette is bright white
// or black, and so is every colour while the drop file has colour off.
TEST_F(DisplayTest, ColourToAnsiOutsideThePaletteIsWhiteOnBlack) {
  for (int16_t background = 8; background < 16; ++background) {
    EXPECT_EQ(lintel::ColourToAnsi(door, 4, background).second, "40m") << background;
  }
  // The smallest and largest 16-bit values are there so that extreme numbers are covered along
  // with the nearest ones outside.
  for (const int16_t outside : std::initializer_list<int16_t>{16, -1, INT16_MIN, INT16_MAX}) {
    EXPECT_EQ(lintel::ColourToAnsi(door, outside, 1).first, "\x1b[1;37;") << outside;
    EXPECT_EQ(lintel::ColourToAnsi(door, 4, outside).second, "40m") << outside;
  }
  // With colour off the numbers no longer matter, inside the palette or outside it.
  door.call.AnsiFromDropFile = 0;
  for (int16_t foreground = -1; foreground <= 16; ++foreground) {
    for (int16_t background = -1; background <= 16; ++background) {
      const auto [front, back] = lintel::ColourToAnsi(door, foreground, background);
      EXPECT_EQ(front + back, "\x1b[1;37;40m") << foreground << " on " << background;
    }
  }
}

// The column must stay at 40 too: no line ended, so there is no return to column 1.
TEST_F(DisplayTest, NewLinesOfNoLinesChangesNothing) {
  for (int16_t count : {int16_t{0}, int16_t{-1}}) {
    door.CursorRow = 5;
    door.CursorColumn = 40;
    lintel::NewLines(door, count);
    EXPECT_EQ(door.CursorRow, 5);
    EXPECT_EQ(door.CursorColumn, 40);
    EXPECT_EQ(fixture.line.send_calls(), 0);
  }
}

// The first line end goes from row 22 to 23 and is sent once. The other two find the cursor on row
// 23 already and are sent twice each: 1 + 2 * 2 = 5, each in its own send.
TEST_F(DisplayTest, NewLinesPastRow23SendAnExtraLineEndEach) {
  door.CursorRow = 22;
  door.CursorColumn = 40;
  lintel::NewLines(door, 3);
  EXPECT_EQ(door.CursorRow, 23);
  EXPECT_EQ(door.CursorColumn, 1);
  EXPECT_EQ(sent(), "\r\n\r\n\r\n\r\n\r\n");
  EXPECT_EQ(fixture.line.send_calls(), 5);
}

TEST_F(DisplayTest, NewLinesInALocalCallSendNothing) {
  door.call.LocalMode = 1;
  // Row 23 is where an extra line end would go to an open line even in a local call. With no line
  // there at all, NewLines must get through without one.
  door.serial.line.reset();
  door.CursorRow = 23;
  lintel::NewLines(door, 2);
  EXPECT_EQ(door.CursorRow, 23);
  EXPECT_EQ(fixture.line.send_calls(), 0);
}

// Here the background is taken modulo 8, unlike in ColourToAnsi, where 8 to 15 are black. 12 folds
// to 4, red, which is ANSI 41; 31 folds to 7 and 40 to 0. A negative number is black: -1 does not
// become 7.
TEST_F(DisplayTest, ClearScreenFoldsTheBackgroundOntoEightColours) {
  struct Case {
    int16_t background;
    std::string sequence;
  };
  for (const Case& c :
       {Case{12, "\x1b[1;37;41m"}, Case{40, "\x1b[1;37;40m"}, Case{0, "\x1b[1;37;40m"},
        Case{7, "\x1b[1;37;47m"}, Case{9, "\x1b[1;37;44m"}, Case{17, "\x1b[1;37;44m"},
        Case{25, "\x1b[1;37;44m"}, Case{31, "\x1b[1;37;47m"}, Case{32, "\x1b[1;37;40m"},
        Case{-1, "\x1b[1;37;40m"}}) {
    fixture.line.ClearSent();
    // The cursor starts away from the corner, so that the return to row 1, column 1 shows.
    door.CursorRow = 9;
    door.CursorColumn = 9;
    lintel::ClearScreen(door, c.background);
    EXPECT_EQ(sent(), c.sequence + "\x1b[2J") << c.background;
    EXPECT_EQ(door.CursorRow, 1);
    EXPECT_EQ(door.CursorColumn, 1);
  }
}

TEST_F(DisplayTest, ClearScreenWithColourOffIsWhiteOnBlack) {
  door.call.AnsiFromDropFile = 0;
  lintel::ClearScreen(door, 12);
  // The clearing escape depends on AnsiEnabled alone, so it still goes out; only the red
  // background is replaced.
  EXPECT_EQ(sent(), "\x1b[1;37;40m\x1b[2J");
}

TEST_F(DisplayTest, ClearScreenWithoutAnsiSendsAFormFeed) {
  door.call.AnsiEnabled = 0;
  lintel::ClearScreen(door, 12);
  // The background is dropped, since no colour can be sent without ANSI.
  EXPECT_EQ(sent(), "\f");
  EXPECT_EQ(fixture.line.send_calls(), 1);
}

TEST_F(DisplayTest, FailuresCarryTheLocationOfTheirOperation) {
  // From here on a send fails, so the location reported tells which operation was sending.
  door.serial.line = std::make_unique<testing_support::FailingLine>();
  EXPECT_EQ(FailureLocation([&] { lintel::DisplayText(door, "x", {}); }), 4453)
      << "DisplayText's send";
  EXPECT_EQ(FailureLocation([&] { lintel::ClearScreen(door, 0); }), lintel::location::kClearScreen);
  EXPECT_EQ(FailureLocation([&] { lintel::NewLines(door, 1); }), lintel::location::kNewLines);
  // In a local call only the extra line end past row 23 reaches the line: NewLines claims it.
  door.call.LocalMode = 1;
  // The line end after the text is done by NewLines inside DisplayText, and its location comes out
  // unchanged, not replaced by DisplayText's 4453.
  EXPECT_EQ(FailureLocation([&] {
              lintel::DisplayText(door, "x", TextSettings{.row = 23, .column = 1, .line_after = 1});
            }),
            lintel::location::kNewLines);
}

TEST_F(DisplayTest, LocalScreenShowsWhatTheCallerIsSent) {
  door.call.LocalDisplay = -1;  // the sysop watches
  lintel::DisplayText(
      door, " Press <%}ENTER}> to Continue ",
      TextSettings{
          .foreground = 12, .bell = 1, .row = 23, .column = 1, .centre = 1, .colour_codes = 1});
  // Index 25 is column 26, where the centred prompt starts.
  EXPECT_EQ(fixture.screen.RowText(23).substr(25, 27), " Press <ENTER> to Continue ");
  // Low four bits foreground, here 12, on black.
  EXPECT_EQ(fixture.screen.At(23, 26).attribute, 0x0C);
  // " Press <" takes columns 26 to 33, so ENTER starts at 34. 0x8F is the blink bit 0x80 with
  // bright white, 15.
  EXPECT_EQ(fixture.screen.At(23, 34).attribute, 0x8F) << "ENTER blinks in white";
  EXPECT_EQ(fixture.screen.beeps(), 0) << "the bell rings on the caller's side only";
  // After the draw the screen is back to bright white on black and does not keep the prompt's
  // colour.
  EXPECT_EQ(fixture.screen.attribute(), 0x0F);
  EXPECT_EQ(fixture.line.sent().back(), '\a');
}

TEST_F(DisplayTest, NewLinesEndLocalLinesToo) {
  door.call.LocalDisplay = -1;
  lintel::DisplayText(door, "abc", TextSettings{.row = 5, .column = 10, .line_after = 1});
  EXPECT_EQ(fixture.screen.cursor_row(), 6);
  EXPECT_EQ(fixture.screen.cursor_column(), 1);
}

// The three kinds of text here, centred, continued on the same line and blinking with colour
// codes, are drawn on both sides, and the results are compared cell by cell, attributes included.
TEST_F(DisplayTest, BothScreensShowTheSameText) {
  door.call.LocalDisplay = -1;
  lintel::DisplayText(
      door, "Thank you for using ^Nexaverse^",
      TextSettings{.foreground = 14, .line_after = 1, .centre = 1, .colour_codes = 1});
  lintel::DisplayText(door, "Please wait while |BBS| reloads.",
                      TextSettings{.foreground = 11, .centre = 1, .colour_codes = 1});
  lintel::DisplayText(door, " ", TextSettings{.line_after = 1});
  lintel::DisplayText(
      door, "*%@dark@ and %{bright{",
      TextSettings{
          .foreground = 2, .background = 1, .blink = 1, .row = 20, .column = 3, .colour_codes = 1});
  // This second screen knows only the bytes that were sent, so a difference means that the caller
  // and the sysop see different things.
  platform::Screen caller;
  caller.Write(sent());
  for (int row = 1; row <= 23; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // An assertion that stops at the first differing cell, since one shifted line would
      // otherwise report a long run of them.
      ASSERT_EQ(caller.At(row, column), fixture.screen.At(row, column)) << row << "," << column;
    }
  }
  EXPECT_EQ(fixture.screen.RowText(1).substr(24, 30), "Thank you for using Nexaverse ");
  // The 29 visible characters start at column 25, and "Nexaverse" comes 20 later, at 45, in the
  // light red of "^".
  EXPECT_EQ(fixture.screen.At(1, 45).attribute, 0x0C);
}

TEST_F(DisplayTest, ALocalCallIsShownOnTheLocalScreenOnly) {
  door.call.LocalDisplay = -1;
  door.call.LocalMode = 1;
  lintel::DisplayText(
      door, "local",
      TextSettings{.foreground = 10, .bell = 1, .row = 4, .column = 7, .line_after = 1});
  EXPECT_EQ(fixture.screen.RowText(4).substr(6, 5), "local");
  EXPECT_EQ(fixture.screen.At(4, 7).attribute, 0x0A);
  // Neither the text nor the bell nor the line end is sent. Row 4 is well above row 23, so no
  // extra line end arises either.
  EXPECT_EQ(fixture.line.send_calls(), 0);
}

// The fixture's call has the local display off; tests that look at the local screen switch it on.
// A text, a line end and a clear must leave the whole dump as it was.
TEST_F(DisplayTest, WithTheLocalDisplayOffTheLocalScreenIsUntouched) {
  const std::string before = fixture.screen.Dump();
  lintel::DisplayText(door, "caller only",
                      TextSettings{.foreground = 10, .row = 4, .column = 7, .line_after = 1});
  lintel::ClearScreen(door, 1);
  EXPECT_EQ(fixture.screen.Dump(), before);
}

}  // namespace
