/*
 * Checks the two status rows, 24 and 25, that the door program draws below the caller's text
 * window, against an in-memory screen, a recorded phone line and a fixed clock. The fixture fills
 * in one complete call; a test changes a few of its fields, draws, then reads back characters,
 * attributes, cursor and window. Drawing first recomputes the minutes used and left from the
 * clock, so tests steer those through the start values and not through the results. Screen columns
 * count from 1 while string offsets count from 0, so substr(69, 4) reads columns 70 to 73.
 */
#include <gtest/gtest.h>

#include <string>

#include "lintel/display.h"
#include "lintel/drop_files/drop_files.h"
#include "lintel/lintel.h"
#include "tests/support/door_fixture.h"
#include "tests/support/remote_call.h"

namespace {

// An 80-column row of blanks with texts placed at their columns.
class Row {
 public:
  // Overwrites the blanks in place, so a piece must end by column 80: one that ran past would
  // lengthen the string and no longer match a screen row. A later piece wins where two overlap.
  Row& At(int column, const std::string& text) {
    text_.replace(static_cast<size_t>(column - 1), text.size(), text);
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_ = std::string(80, ' ');
};

class StatusLineTest : public ::testing::Test {
 protected:
  // The door reference is bound from the fixture, so the fixture member has to stay declared ahead
  // of it.
  StatusLineTest() : door(fixture.MakeDoor("NEXA.CFG")) {
    testing_support::StartRemoteAnsiCall(door, fixture.line);
    lintel::CallRecord& call = door.call;
    // Any nonzero value would not be proven by these tests, but -1 draws and 0 suppresses the
    // drawing.
    call.LocalDisplay = -1;
    call.NodeNumber = 7;
    call.ConnectSpeed = "2400";
    call.ErrorCorrected = 1;
    call.UserName = "TEST USER";
    call.DoorTitle = "Nexaverse";
    call.DoorVersion = "Version 0.61";
    // Brought up to date from the clock before every drawing: 5 minutes used, 55 left.
    call.LogonMinute = 195;
    // Equal to the clock's 03:20 (3 * 60 + 20), so no minutes have passed in the door and the full
    // starting allowance is still left.
    call.DoorStartMinute = 200;
    call.MinutesLeftAtStart = 55;
    call.DropFileType = lintel::drop_files::kDoorSys;
    call.PcbSysopFlag = "S";
    call.LogonTimeText = "03:15";
    call.LastCallDate = "12-19-93";
    call.SecurityLevel = 10;
    call.TimesOn = 5;
    call.TotalUploads = 2;
    call.TotalDownloads = 3;
  }
  // Redraws before reading, so a field changed since the last call shows up. The row returned is a
  // copy of the screen's state after that draw.
  std::string Line(int row) {
    lintel::DrawStatusLine(door);
    return fixture.screen.RowText(row);
  }

  testing_support::DoorFixture fixture;  // the clock reads 03:20
  lintel::Door& door;
};

TEST_F(StatusLineTest, DrawsBothRowsOfTheCall) {
  lintel::DrawStatusLine(door);
  // Title and version are drawn with no blank between them. Column 74 stays blank because this
  // drop file type shows no sysop flag.
  EXPECT_EQ(fixture.screen.RowText(24), Row()
                                            .At(1, "7 (2400E) TEST USER")
                                            .At(29, "NexaverseVersion 0.61")
                                            .At(71, "  5")
                                            .At(75, "03:15")
                                            .text());
  EXPECT_EQ(fixture.screen.RowText(25), Row()
                                            .At(1, "G")
                                            .At(3, "(12-19-93)  ")
                                            .At(15, "Sec(0)=10")
                                            .At(27, "Times On= 5   Up:Dn=2:3")
                                            .At(60, "HOME=Help")
                                            .At(71, " 55")
                                            .At(75, "03:20")
                                            .text());
  EXPECT_EQ(fixture.line.send_calls(), 0) << "nothing reaches the caller";
}

TEST_F(StatusLineTest, ColoursAreTheGreyBarWithTheNodeInYellowOnRed) {
  lintel::DrawStatusLine(door);
  for (int column = 1; column <= 80; ++column) {
    // The node field is two columns wide, so its colour covers column 2 even though node 7 fills
    // only the first.
    EXPECT_EQ(fixture.screen.At(24, column).attribute, column <= 2 ? 0x4E : 0x70) << column;
    EXPECT_EQ(fixture.screen.At(25, column).attribute, 0x70) << column;
  }
}

TEST_F(StatusLineTest, PutsTheScreenBackForTheCallersText) {
  door.CursorRow = 12;
  door.CursorColumn = 34;
  // A marker in the top corner: if writing column 80 of the bottom row scrolled the screen, it
  // would move.
  fixture.screen.Put(1, 1, {'K', 0x0F});
  lintel::DrawStatusLine(door);
  EXPECT_EQ(fixture.screen.At(1, 1).character, 'K') << "the full rows did not scroll";
  EXPECT_EQ(fixture.screen.window_top(), 1);
  EXPECT_EQ(fixture.screen.window_bottom(), 23);
  EXPECT_EQ(fixture.screen.attribute(), 0x0F);
  // The position comes from the door's own cursor fields, set above, not from where the screen's
  // cursor stood before the draw.
  EXPECT_EQ(fixture.screen.cursor_row(), 12);
  EXPECT_EQ(fixture.screen.cursor_column(), 34);
  EXPECT_TRUE(fixture.screen.cursor_visible());
}

TEST_F(StatusLineTest, CallerPieceOfRow24) {
  struct Case {
    int16_t node;
    int16_t local_mode;
    std::string speed;
    int16_t error_corrected;
    std::string start;
  };
  // The node is padded to two columns, so 12 leaves no blank before the bracket. The E needs error
  // correction and a call that is not local: the second case has the flag set and still shows
  // none.
  const Case cases[] = {
      {7, 0, "2400", 1, "7 (2400E) TEST USER "},
      {7, 1, "LOCAL", 1, "7 (LOCAL) TEST USER "},
      {7, 0, "2400", 0, "7 (2400) TEST USER "},
      {12, 0, "14400", 1, "12(14400E) TEST USER "},
  };
  for (const Case& c : cases) {
    door.call.NodeNumber = c.node;
    door.call.LocalMode = c.local_mode;
    door.call.ConnectSpeed = c.speed;
    door.call.ErrorCorrected = c.error_corrected;
    EXPECT_EQ(Line(24).substr(0, c.start.size()), c.start);
  }
}

TEST_F(StatusLineTest, DoorNameMovesRightOfALongCallerName) {
  // Ten columns of node and speed plus 30 of name end at 40; two blanks follow and the title
  // starts at column 43.
  door.call.UserName = std::string(30, 'N');  // rows 1..40 hold node, speed and name
  EXPECT_EQ(Line(24).substr(40, 23), "  NexaverseVersion 0.61");
  door.call.UserName = std::string(18, 'N');  // ends at column 28: the centre still holds
  EXPECT_EQ(Line(24).substr(28, 21), "NexaverseVersion 0.61");
}

TEST_F(StatusLineTest, MinutesTakeFourColumnsAboveNineHundredNinetyNine) {
  struct Case {
    int16_t minutes;
    std::string columns_70_to_73;
  };
  for (const Case& c : {Case{999, " 999"}, Case{1000, "1000"}, Case{5, "   5"}, Case{0, "   0"}}) {
    door.call.MinutesLeftAtStart = c.minutes;
    // Picks the logon minute that makes the minutes used equal c.minutes, wrapping past midnight:
    // for 999, 200 - 999 + 1440 = 641, and from 641 round to 200 is 999 minutes.
    door.call.LogonMinute = static_cast<int16_t>((200 - c.minutes + 1440) % 1440);
    EXPECT_EQ(Line(25).substr(69, 4), c.columns_70_to_73) << c.minutes << " left";
    // Reads the screen left by the Line(25) call just above, so that call has to come first.
    EXPECT_EQ(fixture.screen.RowText(24).substr(69, 4), c.columns_70_to_73) << c.minutes << " used";
  }
  // A number too wide for its positions is written whole.
  door.call.MinutesLeftAtStart = 32767;
  EXPECT_EQ(Line(25).substr(69, 5), "32767");
}

TEST_F(StatusLineTest, TimesOnForms) {
  struct Case {
    int16_t times_on;
    std::string shown;
  };
  // Values below 10 get a blank on each side, the negative one included; from 10 up there is no
  // padding, and from 1000 a comma groups the thousands.
  for (const Case& c :
       {Case{12345, "12,345"}, Case{32767, "32,767"}, Case{10000, "10,000"}, Case{9999, "9,999"},
        Case{1000, "1,000"}, Case{999, "999"}, Case{100, "100"}, Case{99, "99"}, Case{10, "10"},
        Case{5, " 5 "}, Case{0, " 0 "}, Case{-3, " -3 "}}) {
    door.call.TimesOn = c.times_on;
    EXPECT_EQ(Line(25).substr(26, 9 + c.shown.size() + 3), "Times On=" + c.shown + "  U")
        << c.times_on;
  }
}

TEST_F(StatusLineTest, SysopFlagBlinksForPcboardDropFilesOnly) {
  for (int16_t type : {lintel::drop_files::kPcboardSys, lintel::drop_files::kUsersSys}) {
    door.call.DropFileType = type;
    EXPECT_EQ(Line(24).substr(73, 6), "S03:15") << type;
    // 0xF0 is the bar's 0x70 with the blink bit 0x80 added; only the flag's own column carries it.
    EXPECT_EQ(fixture.screen.At(24, 74).attribute, 0xF0);
    EXPECT_EQ(fixture.screen.At(24, 75).attribute, 0x70);
  }
  // Runs on the screen where the flag was just drawn, so it also shows that a redraw wipes the old
  // letter and its blink.
  for (int16_t type : {lintel::drop_files::kNoDropFile, lintel::drop_files::kDoorSys,
                       lintel::drop_files::kTribbsSys}) {
    door.call.DropFileType = type;
    EXPECT_EQ(Line(24).substr(73, 6), " 03:15") << type;
    EXPECT_EQ(fixture.screen.At(24, 74).attribute, 0x70);
  }
}

TEST_F(StatusLineTest, AnsiFlagAndSecurity) {
  door.call.AnsiEnabled = 0;
  door.call.SecurityLevel = -5;
  EXPECT_EQ(Line(25).substr(0, 24), "A (12-19-93)  Sec(0)=-5 ");
}

TEST_F(StatusLineTest, WithTheLocalDisplayOffNothingIsDrawn) {
  door.call.LocalDisplay = 0;
  const std::string before = fixture.screen.Dump();
  // Three minutes on top of the five already used give 8, and 55 - 3 leaves 52.
  fixture.clock.AdvanceMinutes(3);
  lintel::DrawStatusLine(door);
  EXPECT_EQ(fixture.screen.Dump(), before);
  EXPECT_EQ(door.call.MinutesUsed, 8) << "the counters are still brought up to date";
  EXPECT_EQ(door.call.MinutesLeft, 52);
}

TEST_F(StatusLineTest, ClearScreenRedrawsTheStatusRowsLocallyOnly) {
  fixture.screen.Write("old text");
  door.CursorRow = 9;
  lintel::ClearScreen(door, 4);
  EXPECT_EQ(fixture.screen.RowText(1), std::string(80, ' '));
  EXPECT_EQ(fixture.screen.At(1, 1).attribute, 0x4F) << "cleared in white on red";
  EXPECT_EQ(fixture.screen.RowText(25).substr(59, 9), "HOME=Help");
  EXPECT_EQ(fixture.screen.cursor_row(), 1);
  EXPECT_EQ(fixture.screen.cursor_column(), 1);
  // The exact match shows that no status text went down the line. Colour 4 is red in screen
  // attributes but 1 in ANSI, hence 41.
  EXPECT_EQ(fixture.line.sent(), "\x1b[1;37;41m\x1b[2J");
}

TEST_F(StatusLineTest, OverlongPiecesStopAtTheEndOfTheirRow) {
  fixture.screen.Put(1, 1, {'K', 0x0F});
  door.call.UserName = std::string(200, 'N');
  door.call.LastCallDate = std::string(90, 'D');
  // The widest count still fits: 22 columns of text from column 27 plus ten digits end at 58,
  // short of HOME at 60.
  door.call.TotalDownloads = 2147483647;
  lintel::DrawStatusLine(door);
  EXPECT_EQ(fixture.screen.At(1, 1).character, 'K') << "nothing scrolled";
  EXPECT_EQ(fixture.screen.RowText(24).substr(0, 12), "7 (2400E) NN");
  // The date has columns 3 to 14, bracket included, so 11 of its letters show before the security
  // piece at 15.
  EXPECT_EQ(fixture.screen.RowText(25).substr(0, 16), "G (DDDDDDDDDDDSe");
  EXPECT_EQ(fixture.screen.At(25, 80), (platform::Cell{' ', 0x70}));
}

}  // namespace
