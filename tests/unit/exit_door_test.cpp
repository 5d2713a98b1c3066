/*
 * Runs `lintel::ExitDoor` on a door built by the fixture and checks what the exit leaves behind:
 * bytes sent to the caller, the rewritten DOOR.SYS, the sysop's screen, LINTEL.ERR and the exit
 * code. The constructor puts the configuration and drop file in place, and `StartAndExit` then
 * starts the door, moves the clock and exits. Tests change `title`, the drop file or the call
 * record beforehand, because the files are compared once the run has returned.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "lintel/lintel.h"
#include "tests/support/door_fixture.h"
#include "tests/support/door_sys_sample.h"
#include "tests/unit/core_samples.h"

namespace {

using testing_support::DoorFixture;
using testing_support::ReadBytes;
using testing_support::SplitCrLf;

// A remote call started from CONFIG.CFG and DOOR.SYS (60 minutes left), ended by `mode`
// after `minutes` in the door.
class ExitDoorTest : public ::testing::Test {
 protected:
  ExitDoorTest() {
    core_samples::WriteConfig(fixture, "C:\\DOOR.SYS");
    testing_support::WriteLines(fixture.Path("DOOR.SYS"), testing_support::SampleDoorSys());
  }
  // `before_exit` runs after `StartDoor` and after the title is set, so it can override what
  // start-up put in the call record. The result is the exit code of the run.
  int StartAndExit(const std::string& mode, int minutes = 5,
                   const std::function<void(lintel::Door&)>& before_exit = {}) {
    fixture.MakeDoor("CONFIG.CFG");
    return fixture.Run([&](lintel::Door& door) {
      lintel::StartDoor(door);
      door.call.DoorTitle = title;
      if (before_exit) before_exit(door);
      fixture.clock.AdvanceMinutes(minutes);
      // Start-up output is dropped here, so `sent()` holds only what the exit itself sends.
      fixture.line.ClearSent();
      lintel::ExitDoor(door, mode);
    });
  }
  std::vector<std::string> DoorSys() { return SplitCrLf(ReadBytes(fixture.Path("DOOR.SYS"))); }

  DoorFixture fixture;
  // Read when `StartAndExit` runs, so a test must change it before that call.
  std::string title = "Nexaverse";
};

// 20 + 60 characters are cut to 78, so the plain farewell starts after one blank.
TEST_F(ExitDoorTest, ThePlainFarewellIsIndentedAsIfCentred) {
  title = "Nexaverse " + std::string(50, '=');
  EXPECT_EQ(StartAndExit("y"), lintel::kExitOrderly);
  // The cut to 78 affects only the indent, (80 - 78) / 2 = 1; all 80 characters are still sent.
  // The second line has 39 characters, giving (80 - 39) / 2 = 20 blanks.
  EXPECT_EQ(fixture.line.sent(),
            "\r\n"
            " Thank you for using " +
                title +
                "\r\n"
                "\r\n" +
                std::string(20, ' ') + "Please wait while The Test BBS reloads. \r\n");
}

TEST_F(ExitDoorTest, TheAnsiFarewellIsCentredInColour) {
  EXPECT_EQ(StartAndExit("Y", 5, [](lintel::Door& door) { door.call.AnsiEnabled = -1; }),
            lintel::kExitOrderly);
  // The columns follow the same sums: 29 characters start at 25 and 39 at 20. The last cursor
  // move, to 59, is 20 + 39, just behind the text.
  EXPECT_EQ(fixture.line.sent(),
            "\r\n"
            "\x1b[2;25f\x1b[1;33;40mThank you for using \x1b[0m\x1b[1;31;40mNexaverse\x1b[0m"
            "\x1b[1;33;40m\x1b[0m\r\n"
            "\r\n"
            "\x1b[4;20f\x1b[1;36;40mPlease wait while \x1b[0m\x1b[1;35;40mThe Test BBS\x1b[0m"
            "\x1b[1;36;40m reloads.\x1b[0m"
            "\x1b[4;59f\x1b[1;37;40m \x1b[0m\r\n");
}

TEST_F(ExitDoorTest, EveryModeWritesBackOnlyYGivesTheFarewell) {
  int runs = 0;
  for (const char* mode : {"y", "Y", "n", "N", "", "yes"}) {
    ++runs;
    // The previous pass wrote 55 minutes into the file; without a new copy the next pass would
    // start from 55 instead of 60.
    testing_support::WriteLines(fixture.Path("DOOR.SYS"), testing_support::SampleDoorSys());
    EXPECT_EQ(StartAndExit(mode, 5), lintel::kExitOrderly) << mode;
    const bool farewell = std::string(mode) == "y" || std::string(mode) == "Y";
    EXPECT_EQ(fixture.line.sent().find("Thank you for using") != std::string::npos, farewell)
        << mode;
    if (!farewell) {
      EXPECT_EQ(fixture.line.sent(), "") << mode;
    }
    const auto lines = DoorSys();
    ASSERT_EQ(lines.size(), 52u) << mode;
    EXPECT_EQ(lines[18], "55") << mode;  // 60 minutes less the 5 in the door
    // One line object serves all passes, so its count of closes grows by one with each mode.
    EXPECT_EQ(fixture.line.closes(), runs) << mode;
    EXPECT_FALSE(fixture.door().config_file) << mode;
  }
}

TEST_F(ExitDoorTest, AThirtyTwoLineDoorSysGoesBackWithThirtyTwoLines) {
  auto lines = testing_support::SampleDoorSys();
  lines.resize(32);
  testing_support::WriteLines(fixture.Path("DOOR.SYS"), lines);
  EXPECT_EQ(StartAndExit("n", 12), lintel::kExitOrderly);
  const auto written = DoorSys();
  ASSERT_EQ(written.size(), 32u);
  EXPECT_EQ(written[18], "48");
  EXPECT_EQ(written[9], "JOHN DOE");
}

TEST_F(ExitDoorTest, ALocalCommandLineReturnsToDosWithoutWritingBack) {
  const std::string before = ReadBytes(fixture.Path("DOOR.SYS"));
  fixture.MakeDoor("CONFIG.CFG LOCAL");
  EXPECT_EQ(fixture.Run([](lintel::Door& door) {
    lintel::StartDoor(door);
    lintel::ExitDoor(door, "Y");
  }),
            lintel::kExitOrderly);
  bool shown = false;
  // The row is left open, but the text must begin at the row's first column.
  for (int row = 1; row <= 23; ++row) {
    shown = shown || fixture.screen.RowText(row).find("Returning you to DOS") == 0;
    EXPECT_EQ(fixture.screen.RowText(row).find("Error writing"), std::string::npos);
  }
  EXPECT_TRUE(shown);
  EXPECT_EQ(ReadBytes(fixture.Path("DOOR.SYS")), before);
  EXPECT_EQ(fixture.line.sent(), "");
}

TEST_F(ExitDoorTest, WithoutADropFileTheSysopSeesWhyNothingWasWritten) {
  fixture.MakeDoor("CONFIG.CFG");
  // `StartDoor` is skipped, so no drop file has been read when the exit tries to write one back.
  EXPECT_EQ(fixture.Run([](lintel::Door& door) { lintel::ExitDoor(door, "N"); }),
            lintel::kExitOrderly);
  EXPECT_EQ(fixture.screen.RowText(20).find("Error writing System File!!"), 19u);
  EXPECT_TRUE(core_samples::BannerShown(fixture.screen, 207));
  EXPECT_EQ(fixture.clock.slept_ms(), platform::TicksToMs(72));
}

TEST_F(ExitDoorTest, AFailingWriteBackIsReportedWithTheWritersLocation) {
  // The path changes only after the real file was read, so the start succeeds and just the
  // write-back fails.
  EXPECT_EQ(StartAndExit("n", 5,
                         [](lintel::Door& door) { door.call.DropFilePath = "C:\\GONE\\DOOR.SYS"; }),
            lintel::kExitReported);
  EXPECT_NE(ReadBytes(fixture.Path("LINTEL.ERR")).find(" in Line 9919  ON "), std::string::npos);
  EXPECT_EQ(DoorSys(), testing_support::SampleDoorSys());
}

// The carrier drops in the middle of the farewell: the inner ExitDoor("N") completes the
// exit, and nothing is sent after the drop.
TEST_F(ExitDoorTest, ACarrierLostDuringTheFarewellEndsInTheInnerExit) {
  EXPECT_EQ(StartAndExit("y", 3, [&](lintel::Door&) { fixture.line.DropCarrierAfter(10); }),
            lintel::kExitOrderly);
  EXPECT_EQ(fixture.line.sent().size(), 10u);
  EXPECT_NE(fixture.screen.RowText(10).find("Carrier lost ... Loading The Test BBS"),
            std::string::npos);
  const auto lines = DoorSys();
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[18], "57");
  // The outer and inner exits together close the line once.
  EXPECT_EQ(fixture.line.closes(), 1);
}

}  // namespace
