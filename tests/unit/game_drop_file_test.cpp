// The DOOR.SYS nexaverse writes for the DOS game when the BBS gave DOOR32.SYS: its 52 lines,
// that it reads back as the same call, and when none is written.
#include "nexaverse/game_drop_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lintel/drop_files/drop_files.h"
#include "tests/support/door_fixture.h"

namespace {

using namespace testing_support;
using lintel::CallRecord;
namespace drop_files = lintel::drop_files;

const platform::LocalTime kStart{1993, 12, 20, 14, 40, 5};

bool NoSocket(int) {
  return false;
}

// The record a DOOR32.SYS of these lines gives, as its format reads it.
CallRecord Door32Call(const std::vector<std::string>& lines) {
  const platform::DosFiles files({});
  CallRecord call;
  drop_files::ReadLines(*drop_files::FormatOfType(drop_files::kDoor32Sys), call, lines,
                        {.files = files, .now = kStart, .is_open_socket = NoSocket});
  call.DropFileType = drop_files::kDoor32Sys;
  return call;
}

// Kirk from Synchronet, with 57 minutes.
CallRecord Kirk() {
  return Door32Call(
      {"2", "5", "115200", "Synchronet 3.20a", "42", "James Kirk", "Kirk", "90", "57", "1", "2"});
}

// Kirk again, with 45 minutes.
CallRecord Kirk45() {
  return Door32Call(
      {"2", "5", "38400", "Synchronet", "17", "James Kirk", "Kirk", "100", "45", "1", "2"});
}

// A folder of the test's own as drive C:.
class GameDropFile : public ::testing::Test {
 protected:
  std::filesystem::path Path(const std::string& relative) const { return dir.path() / relative; }

  TempDir dir;
  platform::DosFiles files{{{"LINTEL_DRIVE_C", dir.path().string()}}};
};

TEST_F(GameDropFile, Door32GetsADoorSysOnTheEmulatedCom1) {
  const std::optional<std::string> written =
      nexaverse::WriteGameDropFile(files, Kirk45(), dir.path().string());
  ASSERT_TRUE(written);
  const std::vector<std::string> lines = SplitCrLf(ReadBytes(*written));
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[0], "COM1:");
  EXPECT_EQ(lines[9], "James Kirk");
  EXPECT_EQ(lines[18], "45");  // the minutes the BBS gave
  EXPECT_EQ(lines[35], "Kirk");
}

TEST_F(GameDropFile, NoneWhenTheBbsDropFileServesOrTheBbsWroteOne) {
  CallRecord door_sys = Kirk45();
  door_sys.DropFileType = drop_files::kDoorSys;
  EXPECT_FALSE(nexaverse::WriteGameDropFile(files, door_sys, dir.path().string()));
  WriteBytes(Path("DOOR.SYS"), "the BBS's own\r\n");
  EXPECT_FALSE(nexaverse::WriteGameDropFile(files, Kirk45(), dir.path().string()));
  EXPECT_EQ(ReadBytes(Path("DOOR.SYS")), "the BBS's own\r\n");
}

TEST_F(GameDropFile, Has52LinesAndReadsBackTheSameCall) {
  CallRecord call = Kirk();
  call.MinutesLeft = 50;
  call.SysopName = "Sam Sysop";
  std::filesystem::create_directories(Path("NODE2"));
  nexaverse::WriteGameDoorSys(files, call, "C:\\NODE2\\DOOR.SYS");

  const std::string bytes = ReadBytes(Path("NODE2/DOOR.SYS"));
  const std::vector<std::string> lines = SplitCrLf(bytes);
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  EXPECT_EQ(lines[0], "COM1:");
  EXPECT_EQ(lines[17], "3000");  // seconds left
  EXPECT_EQ(lines[19], "GR");

  const drop_files::Format& door_sys = *drop_files::FormatOfType(drop_files::kDoorSys);
  CallRecord game;
  drop_files::ReadLines(door_sys, game, lines, {files, kStart});
  EXPECT_EQ(game.ComPort, 1);
  EXPECT_EQ(game.ConnectSpeed, "115200");
  EXPECT_EQ(game.PortSpeed, "115200");
  EXPECT_EQ(game.DataBits, 8);
  EXPECT_EQ(game.NodeNumber, 2);
  EXPECT_EQ(game.UserName, "James Kirk");
  EXPECT_EQ(game.UserAlias, "Kirk");
  EXPECT_EQ(game.SecurityLevel, 90);
  EXPECT_EQ(game.MinutesLeftAtStart, 50);
  EXPECT_EQ(game.UserRecordNumber, 42);
  EXPECT_EQ(game.AnsiFromDropFile, -1);
  EXPECT_EQ(game.LocalDisplay, -1);
  EXPECT_EQ(game.TimesOn, 1);
  EXPECT_EQ(game.LogonTimeText, "14:40");
  EXPECT_EQ(game.LogonMinute, 880);
  // What was read writes the same 52 lines again (line 19 goes back as the minutes left).
  game.MinutesLeft = game.MinutesLeftAtStart;
  EXPECT_EQ(drop_files::WrittenLines(door_sys, game, lintel::schema::Tail::kAllLines), lines);
}

TEST_F(GameDropFile, SaysNgForAnAsciiCaller) {
  const CallRecord call =
      Door32Call({"2", "0", "9600", "Mystic", "1", "A B", "", "1", "9", "0", "1"});
  nexaverse::WriteGameDoorSys(files, call, "C:\\DOOR.SYS");
  const std::vector<std::string> lines = SplitCrLf(ReadBytes(Path("DOOR.SYS")));
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[19], "NG");
  EXPECT_EQ(lines[35], "");  // no alias: an empty line, not the end of the file
}

TEST_F(GameDropFile, FailsAtTheDoorSysWritersLocation) {
  try {
    nexaverse::WriteGameDoorSys(files, CallRecord{}, "C:\\NO\\SUCH\\DIR\\DOOR.SYS");
    FAIL() << "written into a folder that is not there";
  } catch (const platform::RuntimeError& failure) {
    EXPECT_EQ(failure.location(), std::optional<int>(9919));
    EXPECT_EQ(failure.number(), 76);
  }
}

}  // namespace
