/*
 * Checks box drawing, the attribute byte and the small local services: delays, screen holds, file
 * tests and the DOS version. The box tests run a remote ANSI call on a fake line and look at three
 * things: the exact bytes sent, the screen those bytes paint when replayed for the caller, and the
 * sysop's local screen. The service tests start without a call and read elapsed time from a fake
 * clock, so a wait costs no real time and its length can be compared to the millisecond.
 */
#include "lintel/boxit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "lintel/display.h"
#include "lintel/errors.h"
#include "lintel/lintel.h"
#include "lintel/serial.h"
#include "tests/support/door_fixture.h"
#include "tests/support/remote_call.h"

namespace {

using lintel::BoxSettings;

// The title box the doors draw, with its caption.
BoxSettings TitleBox(const std::string& caption) {
  // In order: top, left, bottom, right, frame style, frame colours, fill colours, fill character,
  // shadow, caption, caption colours, with foreground before background in each pair. The inside
  // is 63 - 15 - 1 = 47 columns wide.
  return {8, 15, 12, 63, 2, 9, 0, 7, 7, 219, 0, caption, 12, 0};
}

// A box whose inside is 19 columns wide (W - 4 = 15), single frame, unfilled.
BoxSettings NarrowBox(const std::string& caption) {
  return {1, 10, 3, 30, 1, 15, 0, 0, 0, 32, 0, caption, 14, 0};
}

// The characters of columns first..last of a row.
std::string Characters(const platform::Screen& screen, int row, int first, int last) {
  // Raw code page bytes, so a result compares directly with literals such as "\xC9" and leaves
  // attributes to separate checks.
  std::string characters;
  for (int column = first; column <= last; ++column) {
    characters += static_cast<char>(screen.At(row, column).character);
  }
  return characters;
}

// The count must not be negative: the cast would turn -1 into an enormous length.
std::string Repeat(char c, int count) {
  return std::string(static_cast<size_t>(count), c);
}

class BoxTest : public ::testing::Test {
 protected:
  // The reference binds to a door made by the fixture, so `fixture` must stay declared before
  // `door`; members are initialised in declaration order.
  BoxTest() : door(fixture.MakeDoor("NEXA.CFG")) {
    testing_support::StartRemoteAnsiCall(door, fixture.line);
  }
  // What the caller's terminal shows after everything sent so far.
  platform::Screen CallerScreen() {
    // Replays the whole of sent() on a fresh screen. A test that draws several boxes calls
    // ClearSent between them, or the earlier ones would show here too.
    platform::Screen caller;
    caller.Write(fixture.line.sent());
    return caller;
  }
  platform::Screen& local() { return fixture.screen; }

  testing_support::DoorFixture fixture;
  lintel::Door& door;
};

// ESC "[" row ";" column "f", the colour, the text and ESC "[0m": one piece of the box.
std::string Piece(int row, int column, const std::string& colour, const std::string& text) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "f" + colour + text +
         "\x1b[0m";
}

// The caption takes 14 characters, two spaces and two tees, 18 of the 47 inside columns. The other
// 29 are horizontals, 14 on the left and 15 on the right, which puts the caption piece at column
// 31 and the closing piece at 47. Three top pieces, three for each of three middle rows and the
// bottom line make the 13 sends.
TEST_F(BoxTest, TitleBoxReachesTheCallerPieceByPiece) {
  lintel::DrawBox(door, TitleBox("NEXAVERSE 0.61"));
  const std::string frame = "\x1b[1;34;40m";
  const std::string fill = "\x1b[0;37;47m";
  std::string expected = Piece(8, 15, frame, "\xC9" + Repeat('\xCD', 14) + "\xB5") +
                         Piece(8, 31, "\x1b[1;31;40m", " NEXAVERSE 0.61 ") +
                         Piece(8, 47, frame, "\xC6" + Repeat('\xCD', 15) + "\xBB");
  for (int row = 9; row <= 11; ++row) {
    expected += Piece(row, 15, frame, "\xBA") + Piece(row, 16, fill, Repeat('\xDB', 47)) +
                Piece(row, 63, frame, "\xBA");
  }
  expected += Piece(12, 15, frame, "\xC8" + Repeat('\xCD', 47) + "\xBC");
  EXPECT_EQ(fixture.line.sent(), expected);
  EXPECT_EQ(fixture.line.send_calls(), 13);
}

TEST_F(BoxTest, TitleBoxLooksTheSameOnBothScreens) {
  door.call.LocalDisplay = -1;
  lintel::DrawBox(door, TitleBox("NEXAVERSE 0.61"));
  for (int row = 9; row <= 11; ++row) {
    EXPECT_EQ(Characters(local(), row, 15, 63), "\xBA" + Repeat('\xDB', 47) + "\xBA") << row;
    // Frame 9 on 0 gives 0x09, and fill 7 on 7 gives 0x77.
    EXPECT_EQ(local().At(row, 15).attribute, 0x09);
    EXPECT_EQ(local().At(row, 40).attribute, 0x77);
  }
  EXPECT_EQ(Characters(local(), 8, 30, 47), "\xB5 NEXAVERSE 0.61 \xC6");
  EXPECT_EQ(local().At(8, 31).attribute, 0x0C);
  const platform::Screen caller = CallerScreen();
  for (int row = 1; row <= 23; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // ASSERT stops at the first difference; EXPECT could report up to 23 * 80 = 1840 cells.
      ASSERT_EQ(caller.At(row, column), local().At(row, column)) << row << "," << column;
    }
  }
  EXPECT_EQ(local().attribute(), 0x77) << "later local output takes the fill colours";
}

// The fill colours are the local PRINT colour; text through the console device keeps the
// colour its own sequences set. A caller without ANSI gets no sequence, so the door's title
// over the grey box must not turn grey on grey on the sysop's screen.
TEST_F(BoxTest, PlainTextAfterAFilledBoxKeepsTheConsoleColourLocally) {
  door.call.LocalDisplay = -1;
  door.call.AnsiEnabled = 0;
  lintel::ClearScreen(door, 0);  // its sequence leaves the console white on black
  lintel::DrawBox(door, TitleBox("NEXAVERSE 0.61"));
  // Black on grey would be 0x70, but without ANSI no sequence carries the request, so the white on
  // black left by ClearScreen is what shows.
  lintel::DisplayText(
      door, "Nexaverse",
      lintel::TextSettings{.foreground = 0, .background = 7, .row = 9, .centre = 1});
  EXPECT_EQ(Characters(local(), 9, 35, 43), "Nexaverse");
  EXPECT_EQ(local().At(9, 35).attribute, 0x0F);
  EXPECT_EQ(local().At(9, 40).attribute, 0x0F);
}

TEST_F(BoxTest, CaptionsKeepTheTopLineExactlyAsWideAsTheBox) {
  struct Case {
    std::string caption;
    std::string top_line;
  };
  // Fifteen characters, two spaces and two tees fill the 19 inside columns exactly.
  const std::string fifteen = "ABCDEFGHIJKLMNO";
  const Case cases[] = {
      // W - 4 characters: kept, no horizontals left beside it.
      {fifteen, "\xDA\xB4 " + fifteen + " \xC3\xBF"},
      // W - 3: dropped, an unbroken frame line.
      {fifteen + "P", "\xDA" + Repeat('\xC4', 19) + "\xBF"},
      // 19 - 15 = 4 is even: equal sides.
      {"ABCDEFGHIJKLM", "\xDA\xC4\xB4 ABCDEFGHIJKLM \xC3\xC4\xBF"},
      // 19 - 14 = 5 is odd: one more on the right.
      {"ABCDEFGHIJKL", "\xDA\xC4\xB4 ABCDEFGHIJKL \xC3\xC4\xC4\xBF"},
      {"", "\xDA" + Repeat('\xC4', 19) + "\xBF"},
  };
  for (const Case& c : cases) {
    fixture.line.ClearSent();
    lintel::DrawBox(door, NarrowBox(c.caption));
    const platform::Screen caller = CallerScreen();
    EXPECT_EQ(Characters(caller, 1, 10, 30), c.top_line) << c.caption;
    // The cell just right of the box must stay blank, which catches a top line one column too
    // long.
    EXPECT_EQ(caller.At(1, 31).character, ' ') << c.caption;
  }
}

// The caption's colours cover its two spaces as well: 13 characters and 2 spaces are columns 13 to
// 27, between the tees at 12 and 28.
TEST_F(BoxTest, CaptionTakesItsOwnColours) {
  lintel::DrawBox(door, NarrowBox("ABCDEFGHIJKLM"));
  const platform::Screen caller = CallerScreen();
  EXPECT_EQ(caller.At(1, 12).attribute, 0x0F) << "the tee is frame";
  for (int column = 13; column <= 27; ++column) EXPECT_EQ(caller.At(1, column).attribute, 0x0E);
  EXPECT_EQ(caller.At(1, 28).attribute, 0x0F);
}

TEST_F(BoxTest, UnfilledInsideKeepsWhatWasThere) {
  door.call.LocalDisplay = -1;
  for (int column = 1; column <= 80; ++column) local().Put(2, column, {'Z', 0x1E});
  // The fill character is a solid block, yet fill colours 0 on 0 mean that the inside is not drawn
  // at all.
  lintel::DrawBox(door, {1, 10, 3, 30, 2, 15, 0, 0, 0, 219, 0, "", 14, 0});
  EXPECT_EQ(Characters(local(), 2, 10, 30), "\xBA" + Repeat('Z', 19) + "\xBA");
  EXPECT_EQ(local().At(2, 20).attribute, 0x1E);
  EXPECT_EQ(testing_support::VisibleText(fixture.line.sent()).find('\xDB'), std::string::npos);
  // With no fill, later local output takes the frame colours, 15 on 0, where a filled box leaves
  // its fill colours.
  EXPECT_EQ(local().attribute(), 0x0F);
}

// A style without frame characters still draws its frame cells, as spaces in 9 on 4 (0x49), so the
// frame overwrites what was there.
TEST_F(BoxTest, UnknownFrameStylesDrawBlanksInTheFrameColours) {
  for (int16_t style : {int16_t{0}, int16_t{5}, int16_t{-1}}) {
    fixture.line.ClearSent();
    lintel::DrawBox(door, {1, 10, 3, 30, style, 9, 4, 0, 0, 32, 0, "", 14, 0});
    const platform::Screen caller = CallerScreen();
    EXPECT_EQ(Characters(caller, 1, 10, 30), Repeat(' ', 21)) << style;
    EXPECT_EQ(Characters(caller, 3, 10, 30), Repeat(' ', 21)) << style;
    for (int column = 10; column <= 30; ++column) {
      EXPECT_EQ(caller.At(1, column).attribute, 0x49) << style << "," << column;
    }
    EXPECT_EQ(caller.At(2, 30).attribute, 0x49);
  }
}

// In these cases the background goes to black and a foreground above 8 loses its bright bit, so
// 0x4C becomes 0x04. Foregrounds 7 and 8 both become 8, so the text under the shadow stays visible
// instead of turning black on black.
TEST_F(BoxTest, ShadowDarkensWhatItFallsOn) {
  struct Case {
    uint8_t under, shadow;
  };
  for (const Case& c : {Case{0x77, 0x08}, Case{0x0F, 0x07}, Case{0x09, 0x01}, Case{0x08, 0x08},
                        Case{0x4C, 0x04}, Case{0x07, 0x08}}) {
    door.call.LocalDisplay = -1;
    // Refilled for each case, or the last box and its darkened cells would lie under the next
    // shadow.
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) local().Put(row, column, {'s', c.under});
    }
    lintel::DrawBox(door, {2, 10, 5, 20, 1, 15, 0, 7, 7, 219, 1, "", 14, 0});
    // The right shadow covers columns 21 and 22 from one row below the top to the bottom line.
    // Characters stay as they were; the attribute alone changes.
    for (int row = 3; row <= 5; ++row) {
      EXPECT_EQ(Characters(local(), row, 21, 23), "sss") << row;
      // Braced to int because a uint8_t would be streamed as a character.
      EXPECT_EQ(local().At(row, 21).attribute, c.shadow) << int{c.under};
      EXPECT_EQ(local().At(row, 22).attribute, c.shadow);
      EXPECT_EQ(local().At(row, 23).attribute, c.under) << "two cells wide";
    }
    EXPECT_EQ(local().At(2, 21).attribute, c.under) << "no shadow beside the top line";
    EXPECT_EQ(local().At(6, 11).attribute, c.under) << "the bottom run starts at left + 2";
    for (int column = 12; column <= 22; ++column) {
      EXPECT_EQ(local().At(6, column).attribute, c.shadow) << column;
    }
    EXPECT_EQ(local().At(6, 23).attribute, c.under);
  }
}

TEST_F(BoxTest, ShadowIsCutAtColumn80) {
  door.call.LocalDisplay = -1;
  for (int row = 1; row <= 25; ++row) local().Put(row, 80, {'a', 0x0F});
  // The shadow would take columns 80 and 81. Column 80 is darkened from 0x0F to 0x07 and 81 is
  // dropped, both beside the box and in the run below it.
  lintel::DrawBox(door, {2, 70, 5, 79, 1, 15, 0, 7, 7, 219, 1, "", 14, 0});
  for (int row = 3; row <= 5; ++row) {
    EXPECT_EQ(local().At(row, 79).character, row == 5 ? 0xD9 : 0xB3) << "the frame stays";
    EXPECT_EQ(local().At(row, 80), (platform::Cell{'a', 0x07})) << row;
  }
  EXPECT_EQ(local().At(6, 80), (platform::Cell{'a', 0x07}));
  // Column 81 of row 6 would land here if the output wrapped.
  EXPECT_EQ(local().At(7, 1).character, ' ') << "nothing wrapped into the next row";
  EXPECT_EQ(fixture.line.sent().find(";81f"), std::string::npos);

  // Against column 80 the right shadow has no cells at all.
  fixture.line.ClearSent();
  lintel::DrawBox(door, {10, 71, 13, 80, 1, 15, 0, 7, 7, 219, 1, "", 14, 0});
  for (int row = 11; row <= 13; ++row) {
    EXPECT_EQ(local().At(row, 80).character, row == 13 ? 0xD9 : 0xB3) << row;
  }
  // The run below would be columns 73 to 82 and is cut to 73 to 80; only the last cell held an
  // 'a'.
  EXPECT_EQ(Characters(local(), 14, 73, 80), Repeat(' ', 7) + "a");
  EXPECT_EQ(local().At(14, 80).attribute, 0x07);
}

TEST_F(BoxTest, ShadowBelowTheScreenIsLeftOut) {
  door.call.LocalDisplay = -1;
  lintel::DrawBox(door, {20, 10, 25, 20, 1, 15, 0, 7, 7, 219, 1, "", 14, 0});
  // Top line, three pieces and a right shadow for rows 21 to 24, the bottom line and its
  // right shadow; the bottom run on row 26 has no cells.
  EXPECT_EQ(fixture.line.send_calls(), 1 + 4 * 4 + 1 + 1);
}

TEST_F(BoxTest, ANegativeInsideWidthIsAnIllegalFunctionCall) {
  BoxSettings box = NarrowBox("");
  // The inside is right - left - 1 columns, here -1. The exception is caught by hand because both
  // its number and its location matter.
  box.right = box.left;
  try {
    lintel::DrawBox(door, box);
    FAIL() << "no failure";
  } catch (const lintel::RuntimeError& failure) {
    EXPECT_EQ(failure.number(), lintel::error::kIllegalFunctionCall);
    EXPECT_EQ(failure.location(), lintel::location::kDrawBox);
  }
  box.right = box.left + 1;  // an inside of no columns is still a box
  EXPECT_NO_THROW(lintel::DrawBox(door, box));
}

// Foreground bits 0 to 3 stay in place, 16 sets the blink bit 0x80, and the background is shifted
// up four bits. Background 8 reaches the same 0x80, so the parts are combined with OR: 16 on 8
// gives 0x80, where a sum would overflow the byte.
TEST(EncodeAttribute, BuildsThePcAttributeByte) {
  struct Case {
    int16_t foreground, background;
    uint8_t attribute;
  };
  for (const Case& c :
       {Case{31, 4, 207}, Case{7, 7, 0x77}, Case{15, 0, 0x0F}, Case{16, 0, 0x80}, Case{12, 8, 0x8C},
        Case{16, 8, 0x80}, Case{31, 15, 0xFF}, Case{0, 0, 0x00}}) {
    EXPECT_EQ(lintel::EncodeAttribute(c.foreground, c.background), c.attribute)
        << c.foreground << " on " << c.background;
  }
}

// Makes a door but starts no call. A test that needs another door uses the one its own MakeDoor
// call returns, not `door`.
class LocalServicesTest : public ::testing::Test {
 protected:
  LocalServicesTest() : door(fixture.MakeDoor("NEXA.CFG")) {}
  testing_support::DoorFixture fixture;
  lintel::Door& door;
};

// A PC tick is about 54.925 ms, so 18 ticks last 989 ms and 4 seconds, 72 ticks, last 3955 ms.
// Zero and negative lengths do not wait.
TEST_F(LocalServicesTest, DelaySecondsWaitsEighteenTicksASecond) {
  struct Case {
    int16_t seconds;
    int64_t slept_ms;
  };
  int64_t before = 0;
  for (const Case& c : {Case{0, 0}, Case{-2, 0}, Case{1, 989}, Case{4, 3955}}) {
    lintel::DelaySeconds(door, c.seconds);
    EXPECT_EQ(fixture.clock.slept_ms() - before, c.slept_ms) << c.seconds;
    before = fixture.clock.slept_ms();
    lintel::DelaySecondsOrKey(door, c.seconds);
    EXPECT_EQ(fixture.clock.slept_ms() - before, c.slept_ms) << c.seconds << " or a key";
    before = fixture.clock.slept_ms();
  }
}

// A screen held for the caller: its time, or less when the carrier goes (the event not
// armed here, so the hold returns) or, when a key may end it, when the caller presses one.
// What ends it on a key is read; what only arrives is kept for a later read.
TEST_F(LocalServicesTest, HoldScreenEndsOnAHangUpOrAKey) {
  using lintel::HoldEnd;
  struct Case {
    const char* what;
    HoldEnd end;
    std::function<void(testing_support::FakeLine&)> caller;
    int64_t slept_ms;
    size_t kept;  // bytes left for a later read
    bool carrier;
  };
  // Two seconds at 18 ticks each, the full length of the hold below.
  const int64_t two_seconds = platform::TicksToMs(36);
  // A key that arrived before the hold neither ends it nor survives it (kept is 0), so an early
  // press cannot skip the screen. When only a hang-up ends the hold, keys stay for a later read.
  const Case cases[] = {
      {"nothing happens", HoldEnd::kCarrierLostOrKey, {}, two_seconds, 0, true},
      {"a key", HoldEnd::kCarrierLostOrKey, [](auto& line) { line.Arrive("x", 300); }, 300, 0,
       true},
      {"a key while only a hang-up ends it", HoldEnd::kCarrierLost,
       [](auto& line) { line.Arrive("xy", 300); }, two_seconds, 2, true},
      {"a key pressed before the hold", HoldEnd::kCarrierLostOrKey,
       [](auto& line) { line.Arrive("x", 0); }, two_seconds, 0, true},
      {"a hang-up", HoldEnd::kCarrierLost,
       [](auto& line) {
         line.Arrive("x", 0);  // a key, then a hang-up
         line.DropCarrierAfterSent("screen", 300);
       },
       300, 1, false},
      {"a hang-up when a key may end it", HoldEnd::kCarrierLostOrKey,
       [](auto& line) { line.DropCarrierAfterSent("screen", 700); }, 700, 0, false},
      {"the carrier already gone", HoldEnd::kCarrierLostOrKey,
       [](auto& line) { line.DropCarrier(); }, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new door and line for each case, since a lost carrier or unread bytes would carry over
    // into the next.
    lintel::Door& held = fixture.MakeDoor("NEXA.CFG");
    testing_support::FakeLine line(fixture.clock);
    testing_support::StartRemoteAnsiCall(held, line);
    if (c.caller) c.caller(line);
    lintel::SerialSendString(held, "screen");  // what a caller's reactions follow
    const int64_t before = fixture.clock.slept_ms();
    lintel::HoldScreen(held, 2, c.end);
    EXPECT_EQ(fixture.clock.slept_ms() - before, c.slept_ms);
    // Unread bytes may sit in the door's buffer or still on the line, so both are counted.
    EXPECT_EQ(held.serial.received.size() + line.pending_input(), c.kept);
    EXPECT_EQ(held.serial.carrier_lost, !c.carrier);
  }
}

// Without a caller's line there is nobody to watch: the hold is DelaySeconds.
TEST_F(LocalServicesTest, HoldScreenWithoutALineRunsItsLength) {
  for (const int16_t local_mode : {int16_t{1}, int16_t{0}}) {
    lintel::Door& held = fixture.MakeDoor("NEXA.CFG");
    held.call.LocalMode = local_mode;
    const int64_t before = fixture.clock.slept_ms();
    lintel::HoldScreen(held, 3, lintel::HoldEnd::kCarrierLostOrKey);
    EXPECT_EQ(fixture.clock.slept_ms() - before, platform::TicksToMs(54)) << local_mode;
    // `before` is not taken again, so the total must still be 54 ticks.
    lintel::HoldScreen(held, 0, lintel::HoldEnd::kCarrierLostOrKey);
    EXPECT_EQ(fixture.clock.slept_ms() - before, platform::TicksToMs(54)) << "0: no wait";
  }
}

// Remembers the last text the sysop was shown on row 1.
struct FirstRowSink final : platform::ScreenSink {
  // Keeps a reference, so the test reads in its own string what the sink last showed.
  explicit FirstRowSink(std::string& shown_text) : shown(shown_text) {}
  void Show(const platform::Screen& screen) override { shown = screen.RowText(1); }
  std::string& shown;
};

TEST_F(LocalServicesTest, EveryWaitFirstShowsTheSysopTheScreenItHolds) {
  std::string shown;
  fixture.screen.AttachSink(std::make_unique<FirstRowSink>(shown));
  struct Case {
    const char* wait;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"DelaySeconds", [&] { lintel::DelaySeconds(door, 1); }},
      {"DelaySecondsOrKey", [&] { lintel::DelaySecondsOrKey(door, 1); }},
      {"the ANSI probe",
       [&] {
         door.call.LocalMode = 0;
         lintel::DetectAnsi(door);
       }},
  };
  for (const Case& c : cases) {
    fixture.screen.Locate(1, 1);
    fixture.screen.Write(c.wait);
    // Erases the rest of the row: "the ANSI probe" is three characters shorter than the name
    // written before it.
    fixture.screen.Write("\x1b[K");
    // Writing alone shows nothing; only the wait does. The order of the cases matters here:
    // "DelaySecondsOrKey" contains "DelaySeconds", so the shorter name has to come first.
    EXPECT_EQ(shown.find(c.wait), std::string::npos) << c.wait;
    c.run();
    EXPECT_EQ(shown.find(c.wait), 0u) << c.wait;
  }
}

TEST_F(LocalServicesTest, FileExistsNeverFails) {
  testing_support::WriteBytes(fixture.Path("HELLO.TXT"), "hi");
  // With "C:\" this name is 78 characters long, so the X added in the table is the 79th and is
  // kept, naming a different file that does not exist.
  const std::string long_name(75, 'N');
  testing_support::WriteBytes(fixture.Path(long_name), "");
  struct Case {
    std::string name;
    int16_t exists;
  };
  const Case cases[] = {
      {"C:\\HELLO.TXT", -1},
      {"c:\\hello.txt", -1},
      {std::string("C:\\HELLO.TXT\0junk", 17), -1},
      {"C:\\" + long_name + "X", 0},
      {"C:\\MISSING.TXT", 0},
      {"", 0},
      {"Q:\\HELLO.TXT", 0},
      {"C:\\", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(lintel::FileExists(door, c.name), c.exists) << c.name;
  // A name cut at 79 characters names the file its first 79 characters name.
  const std::string exact(76, 'M');
  testing_support::WriteBytes(fixture.Path(exact), "");
  // 3 + 76 = 79 characters, so the whole of "TAIL" is cut off and the existing file is found.
  EXPECT_EQ(lintel::FileExists(door, "C:\\" + exact + "TAIL"), -1);
}

// DOS cut a name at 79 characters; a host path of any length is found whole.
TEST_F(LocalServicesTest, FileExistsCutsOnlyDosPathsAtSeventyNine) {
  const std::string folder(60, 'F');
  testing_support::WriteBytes(fixture.Path(folder + "/DOOR.SYS"), "x");
  const std::string host = fixture.Path(folder + "/DOOR.SYS").string();
  // The host path depends on the temporary directory; at 79 characters or fewer the next check
  // would prove nothing about the cut.
  ASSERT_GT(host.size(), 79u);
  EXPECT_EQ(lintel::FileExists(door, host), -1);
  EXPECT_EQ(lintel::FileExists(door, "C:\\" + folder + "\\DOOR.SYS"), -1);  // 72 characters
  EXPECT_EQ(lintel::FileExists(door, "C:\\" + folder + "\\" + std::string(20, 'D')), 0);
}

// DOS 1 answers the version call with major 0, which is reported as 1.0 whatever the minor number
// says, so 0.7 also gives 1.0.
TEST_F(LocalServicesTest, DosVersionReportsDosOneAsOnePointZero) {
  struct Case {
    int16_t major, minor, shown_major, shown_minor;
  };
  for (const Case& c : {Case{5, 0, 5, 0}, Case{2, 11, 2, 11}, Case{0, 0, 1, 0}, Case{0, 7, 1, 0}}) {
    door.host.dos_major = c.major;
    door.host.dos_minor = c.minor;
    // Starting from -1 shows that both results are written, even when the right value is 0.
    int16_t major = -1;
    int16_t minor = -1;
    lintel::DosVersion(door, major, minor);
    EXPECT_EQ(major, c.shown_major);
    EXPECT_EQ(minor, c.shown_minor);
  }
}

}  // namespace
