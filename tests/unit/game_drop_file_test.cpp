// The DOOR.SYS nexaverse writes for the DOS game when the BBS gave DOOR32.SYS.
#include "nexaverse/game_drop_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "lintel/getsys.h"
#include "tests/support/door_fixture.h"

namespace {

using namespace testing_support;

lintel::CallRecord Door32Call() {
  lintel::CallRecord call;
  lintel::ApplyDoor32Lines(
      call, {"2", "5", "38400", "Synchronet", "17", "James Kirk", "Kirk", "100", "45", "1", "2"},
      platform::LocalTime{2026, 12, 20, 21, 4, 10});
  call.DropFileType = lintel::kDoor32Sys;
  return call;
}

TEST(GameDropFile, Door32GetsADoorSysOnTheEmulatedCom1) {
  TempDir dir;
  platform::DosFiles files({});
  const std::optional<std::string> written =
      nexaverse::WriteGameDropFile(files, Door32Call(), dir.path().string());
  ASSERT_TRUE(written);
  const std::vector<std::string> lines = SplitCrLf(ReadBytes(*written));
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[0], "COM1:");
  EXPECT_EQ(lines[9], "James Kirk");
  EXPECT_EQ(lines[18], "45");  // the minutes the BBS gave
  EXPECT_EQ(lines[35], "Kirk");
}

TEST(GameDropFile, NoneWhenTheBbsDropFileServesOrTheBbsWroteOne) {
  TempDir dir;
  platform::DosFiles files({});
  lintel::CallRecord door_sys = Door32Call();
  door_sys.DropFileType = lintel::kDoorSys;
  EXPECT_FALSE(nexaverse::WriteGameDropFile(files, door_sys, dir.path().string()));
  WriteBytes(dir.path() / "DOOR.SYS", "the BBS's own\r\n");
  EXPECT_FALSE(nexaverse::WriteGameDropFile(files, Door32Call(), dir.path().string()));
  EXPECT_EQ(ReadBytes(dir.path() / "DOOR.SYS"), "the BBS's own\r\n");
}

}  // namespace
