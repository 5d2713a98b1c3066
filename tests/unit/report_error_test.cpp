/*
 * Puts reported errors through a door made by DoorFixture and checks what they leave behind: the
 * line appended to LINTEL.ERR, the message on the screen, the note for the sysop, the state of the
 * phone line and the exit code. The formatting of the log line and the table of texts are checked
 * on their own first. The other tests hand a flow to fixture.Run, which turns a return, an exit, a
 * report or an exception into an exit code. A door has to be made before a run, and the tests that
 * run twice make a new one each time.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <new>

#include "lintel/error_text.h"
#include "lintel/lintel.h"
#include "lintel/report_error.h"
#include "tests/support/door_fixture.h"
#include "tests/unit/core_samples.h"

namespace {

using testing_support::DoorFixture;
using testing_support::ReadBytes;

// The lines expected from the fixture's doors carry this same moment although they are not given
// kWhen, so the fixture's clock has to agree with it.
const platform::LocalTime kWhen{1993, 12, 20, 3, 20, 5};

TEST(ErrorLogLine, NumberFieldsHaveASignPlaceAndATrailingBlank) {
  struct Case {
    int number;
    int location;
    const char* line;
  };
  // A number takes a sign place, the digits and one blank. The sign place is blank for 53, giving
  // "#  53  in", and holds the minus for -1, giving "# -1  in". No blank stands before the
  // location's sign place, so -7 comes out as "Line-7".
  const Case cases[] = {
      {53, 30, "Lintel: ERROR #  53  in Line 30  ON 12-20-1993 AT 03:20:05\r\n"},
      {53, 9906, "Lintel: ERROR #  53  in Line 9906  ON 12-20-1993 AT 03:20:05\r\n"},
      {0, 0, "Lintel: ERROR #  0  in Line 0  ON 12-20-1993 AT 03:20:05\r\n"},
      {-1, 5, "Lintel: ERROR # -1  in Line 5  ON 12-20-1993 AT 03:20:05\r\n"},
      {-32768, -7, "Lintel: ERROR # -32768  in Line-7  ON 12-20-1993 AT 03:20:05\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lintel::ErrorLogLine(c.number, c.location, kWhen), c.line) << c.number;
  }
}

TEST(ErrorText, TheTableElseUndefinedError) {
  struct Case {
    int number;
    const char* text;
  };
  // Numbers without a text are tried on each side of the listed ones and between them: -1 and 0
  // below, 8 in a gap, 77 just above 76.
  const Case cases[] = {
      {1, "NEXT without FOR"}, {7, "Out of Memory"},   {52, "Bad File Number"},
      {53, "File not found"},  {62, "Input Past End"}, {75, "Path/File access error"},
      {76, "Path not found"},  {0, "Undefined error"}, {8, "Undefined error"},
      {-1, "Undefined error"}, {77, "Undefined error"}};
  for (const Case& c : cases) EXPECT_EQ(lintel::ErrorText(c.number), c.text) << c.number;
}

class ReportErrorTest : public ::testing::Test {
 protected:
  // Each test starts with a door already made; only a test that runs a second one calls MakeDoor
  // itself.
  ReportErrorTest() { fixture.MakeDoor("CONFIG.CFG"); }
  std::string ErrorLog() { return ReadBytes(fixture.Path("LINTEL.ERR")); }
  DoorFixture fixture;
};

TEST_F(ReportErrorTest, ShowsTheTextAndAppendsTheLine) {
  EXPECT_EQ(fixture.Run([](lintel::Door& door) { lintel::ReportError(door, 53, 30); }),
            lintel::kExitReported);
  EXPECT_EQ(ErrorLog(), "Lintel: ERROR #  53  in Line 30  ON 12-20-1993 AT 03:20:05\r\n");
  // Index 19 is column 20, since RowText counts from 0 and the screen from 1.
  EXPECT_EQ(fixture.screen.RowText(20).substr(19, 31), "File not found  Aborting.......");
  EXPECT_EQ(fixture.screen.At(20, 20).attribute, 0x8C);  // blinking light red
  // "File not found" fills columns 20 to 33, so column 34 is the first blank after it: the colour
  // changes right behind the text, before "Aborting".
  EXPECT_EQ(fixture.screen.At(20, 34).attribute, 0x0F);
  EXPECT_TRUE(core_samples::BannerShown(fixture.screen, 207));
  EXPECT_EQ(fixture.screen.beeps(), 1);
  EXPECT_EQ(fixture.clock.slept_ms(), platform::TicksToMs(36));
  // One note carries both the text and the log line, so a second note for the same error would
  // fail here.
  ASSERT_EQ(fixture.sysop_notes.size(), 1u);
  EXPECT_NE(fixture.sysop_notes[0].find("File not found"), std::string::npos);
  EXPECT_NE(fixture.sysop_notes[0].find("Lintel: ERROR #  53  in Line 30  ON"), std::string::npos);
  EXPECT_EQ(fixture.line.sent(), "");  // the caller is not told
}

TEST_F(ReportErrorTest, AnUnknownNumberIsAnUndefinedError) {
  fixture.Run([](lintel::Door& door) { lintel::ReportError(door, 0, 0); });
  EXPECT_EQ(ErrorLog(), "Lintel: ERROR #  0  in Line 0  ON 12-20-1993 AT 03:20:05\r\n");
  EXPECT_NE(fixture.screen.RowText(20).find("Undefined error  Aborting......."), std::string::npos);
}

TEST_F(ReportErrorTest, LaterRunsAppendAndNeverTruncate) {
  // The log exists before the first run, so opening it must keep what an earlier program run left
  // there.
  testing_support::WriteBytes(fixture.Path("LINTEL.ERR"), "an older line\r\n");
  fixture.Run([](lintel::Door& door) { lintel::ReportError(door, 53, 30); });
  // An hour and a minute later, so that the second line can be told from the first by its time as
  // well.
  fixture.clock.Set({1993, 12, 20, 4, 21, 5});
  fixture.MakeDoor("CONFIG.CFG");
  fixture.Run([](lintel::Door& door) { lintel::ReportError(door, -1, 5); });
  EXPECT_EQ(ErrorLog(),
            "an older line\r\n"
            "Lintel: ERROR #  53  in Line 30  ON 12-20-1993 AT 03:20:05\r\n"
            "Lintel: ERROR # -1  in Line 5  ON 12-20-1993 AT 04:21:05\r\n");
}

// With no LINTEL.ERR to write the program still ends, reported once, and the sysop at a
// shell learns both why it stopped and that the log could not be written.
TEST_F(ReportErrorTest, AnUnwritableLogEndsAtOnce) {
  // A directory under the log's name makes opening it for writing fail even for root, whom
  // permission bits would not stop.
  std::filesystem::create_directory(fixture.Path("LINTEL.ERR"));
  EXPECT_EQ(fixture.Run([](lintel::Door& door) { lintel::ReportError(door, 53, 30); }),
            lintel::kExitReported);
  ASSERT_EQ(fixture.sysop_notes.size(), 1u);
  EXPECT_NE(fixture.sysop_notes[0].find("Lintel: ERROR #  53  in Line 30"), std::string::npos);
  EXPECT_NE(fixture.sysop_notes[0].find("LINTEL.ERR not written"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(fixture.Path("LINTEL.ERR")));
}

TEST_F(ReportErrorTest, TheReportReleasesTheLine) {
  fixture.Run([](lintel::Door& door) {
    core_samples::OpenRemoteCall(door);
    lintel::ReportError(door, 57, 4444);
  });
  // Exactly one close: neither the report nor the end of the run may close the line a second time.
  EXPECT_EQ(fixture.line.closes(), 1);
  EXPECT_EQ(fixture.line.sent(), "");
}

TEST_F(ReportErrorTest, TwoReadersSwitchToLocalOperationFirst) {
  // Locations 20 and 40 must switch LocalMode to 1. Location 30 is the counterexample with the
  // same error number, so the switch depends on the location and not on the error.
  for (const int location : {20, 40, 30}) {
    fixture.MakeDoor("CONFIG.CFG");
    // Taken before the run and read after it, so the fixture has to keep the door until the next
    // MakeDoor.
    lintel::Door& door = fixture.door();
    fixture.Run([location](lintel::Door& d) {
      core_samples::OpenRemoteCall(d);
      lintel::ReportError(d, 53, location);
    });
    EXPECT_EQ(door.call.LocalMode, location == 30 ? 0 : 1) << location;
  }
}

TEST(RunDoor, ExitCodesOfEveryEnd) {
  struct Case {
    const char* name;
    std::function<void(lintel::Door&)> flow;
    int exit_code;
  };
  // A normal end gives 0, whether the flow returns or calls ExitDoor. An error gives 1, whether
  // reported directly or thrown, and a start without a configuration gives 2.
  const Case cases[] = {
      {"flow returns", [](lintel::Door&) {}, 0},
      {"ExitDoor", [](lintel::Door& door) { lintel::ExitDoor(door, "n"); }, 0},
      {"ReportError", [](lintel::Door& door) { lintel::ReportError(door, 5, 0); }, 1},
      {"a failure", [](lintel::Door&) { throw lintel::RuntimeError(61); }, 1},
      {"no configuration named", [](lintel::Door& door) { lintel::StartDoor(door); }, 2},
  };
  for (const Case& c : cases) {
    DoorFixture fixture;
    // The empty name matters only to the flow that calls StartDoor; the others end before a
    // configuration is needed.
    fixture.MakeDoor("");
    EXPECT_EQ(fixture.Run(c.flow), c.exit_code) << c.name;
  }
}

TEST(RunDoor, AFailureIsReportedWithItsLocationAndItsCauseForTheSysop) {
  DoorFixture fixture;
  fixture.MakeDoor("CONFIG.CFG");
  fixture.Run([](lintel::Door&) {
    // The inner Trapped claims the failure for 77 first, and the outer one must leave that in
    // place as the exception passes through, so the log says 77 and not 9919.
    lintel::Trapped(9919, [] {
      lintel::Trapped(77, [] { throw lintel::RuntimeError(61, "write C:\\DOOR.SYS", ENOSPC); });
    });
  });
  EXPECT_EQ(ReadBytes(fixture.Path("LINTEL.ERR")),
            "Lintel: ERROR #  61  in Line 77  ON 12-20-1993 AT 03:20:05\r\n");
  ASSERT_EQ(fixture.sysop_notes.size(), 1u);
  // The system's reason goes to the sysop's note alone; the log line keeps its fixed form with
  // number and location.
  EXPECT_NE(fixture.sysop_notes[0].find("Disk Full"), std::string::npos);
  EXPECT_NE(fixture.sysop_notes[0].find("write C:\\DOOR.SYS: No space left on device"),
            std::string::npos);
}

TEST(RunDoor, AnUnclaimedFailureHasLocationZero) {
  DoorFixture fixture;
  fixture.MakeDoor("CONFIG.CFG");
  // No Trapped surrounds the throw, so nothing claims a location and 0 is logged.
  fixture.Run([](lintel::Door&) { throw lintel::RuntimeError(9); });
  EXPECT_EQ(ReadBytes(fixture.Path("LINTEL.ERR")),
            "Lintel: ERROR #  9  in Line 0  ON 12-20-1993 AT 03:20:05\r\n");
}

TEST(RunDoor, ExhaustedMemoryIsError7) {
  DoorFixture fixture;
  fixture.MakeDoor("CONFIG.CFG");
  // The exception is the standard library's and carries no error number; the run has to supply 7,
  // the number of "Out of Memory".
  EXPECT_EQ(fixture.Run([](lintel::Door&) { throw std::bad_alloc(); }), lintel::kExitReported);
  EXPECT_EQ(ReadBytes(fixture.Path("LINTEL.ERR")),
            "Lintel: ERROR #  7  in Line 0  ON 12-20-1993 AT 03:20:05\r\n");
}

}  // namespace
