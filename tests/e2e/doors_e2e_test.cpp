// nexin and nexout run as a BBS runs them, with a caller on a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/door_fixture.h"
#include "tests/support/pty_caller.h"
#include "tests/support/universe_tree.h"

namespace {

using namespace testing_support;

const std::string kBin = NEXAVERSE_BIN_DIR;
constexpr int kRecord = 17;
// Seeds whose first draws are known: 73 opens a wormhole to universe 3 sector 383, 1
// opens none.
constexpr const char* kWormholeSeed = "73";
constexpr const char* kQuietSeed = "1";

// Each test starts from a fresh three-universe tree, sets any extra environment variable before
// the run, then compares what the caller received with the files left on disk. Run passes an empty
// script and checks the clean end that these pty calls share; the socket test calls RunCaller
// itself because it needs its own wiring.
class DoorsEndToEnd : public ::testing::Test {
 protected:
  DoorsEndToEnd() : tree(dir.path(), 3) {
    tree.WriteConfig();
    tree.WriteDoorSys("James Kirk", "Kirk");
    tree.FillUniverses(20);
    // Sectors in universes 1, 2 and 3. Only universe 2 differs from 1001, and that is where the
    // tests expect the caller to be: nexin's batch changes to UNIV2, and the wormhole run turns
    // 1001, 333, 1001 into 1001, 1001, 383.
    tree.PlacePlayer(kRecord, "Kirk", "Captain Kirk", {1001, 333, 1001});
    environment["LINTEL_DRIVE_C"] = dir.path().string();
  }

  CallResult Run(const std::string& program) {
    CallResult result = RunCaller(kBin + "/" + program, {tree.config_dos}, environment,
                                  dir.path().string(), CallerScript{});
    // EXPECT rather than ASSERT, since ASSERT cannot return from a function with a result; the
    // test goes on and reports its own failures too.
    EXPECT_FALSE(result.killed_at_deadline) << result.err;
    EXPECT_TRUE(result.group_gone);
    EXPECT_TRUE(result.terminal_restored);
    return result;
  }
  int16_t SectorIn(int u) { return GetPlayer(tree.Players(u), kRecord)->Sector(); }

  // Must stay declared before tree, whose constructor takes its path.
  TempDir dir;
  UniverseTree tree;
  std::map<std::string, std::string> environment;
};

TEST_F(DoorsEndToEnd, NexinWritesTheBatchFileForTheCallersUniverse) {
  const CallResult result = Run("nexin");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::vector<std::string> batch = SplitCrLf(ReadBytes(tree.DoorFile("tw2002.bat")));
  // Stops the test here on a short file, so that the index below stays in range.
  ASSERT_EQ(batch.size(), 10u);
  EXPECT_EQ(batch[4], "cd\\TW\\UNIV2");
  EXPECT_NE(ReadBytes(tree.DoorFile("nexlog.dat")).find("Kirk Entered Universe #  2  at "),
            std::string::npos);
  EXPECT_NE(result.received.find("Nexaverse"), std::string::npos);
  EXPECT_NE(result.received.find("V0.61"), std::string::npos);
}

TEST_F(DoorsEndToEnd, NexoutWithAWormholeBySeed) {
  environment["NEXAVERSE_SEED"] = kWormholeSeed;
  const CallResult result = Run("nexout");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(SectorIn(1), 1001);
  EXPECT_EQ(SectorIn(2), 1001);
  EXPECT_EQ(SectorIn(3), 383);
  EXPECT_NE(result.received.find("You have hit a Wormhole"), std::string::npos);
  EXPECT_NE(ReadBytes(tree.DoorFile("nexlog.dat"))
                .find("Was in universe  2  and is now in universe  3 \r\n"),
            std::string::npos);
}

TEST_F(DoorsEndToEnd, NexoutWithoutAWormhole) {
  environment["NEXAVERSE_SEED"] = kQuietSeed;
  const CallResult result = Run("nexout");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // Without a wormhole the player keeps sector 333 in universe 2, and universe 3 stays at 1001.
  EXPECT_EQ(SectorIn(2), 333);
  EXPECT_EQ(SectorIn(3), 1001);
  EXPECT_NE(result.received.find("Regards: Quarrow"), std::string::npos);
  EXPECT_EQ(result.received.find("Wormhole"), std::string::npos);
}

// A socket caller: standard output is the BBS's, which nexaverse's doors leave alone.
TEST_F(DoorsEndToEnd, UnderNexaverseTheLocalScreenStaysOffStandardOutput) {
  CallerScript script;
  script.wiring = CallerWiring::kSocket;
  const CallResult alone =
      RunCaller(kBin + "/nexin", {tree.config_dos}, environment, dir.path().string(), script);
  EXPECT_EQ(alone.exit_code, 0) << alone.err;
  // Run on its own, the door shows the sysop its screen there.
  EXPECT_NE(alone.out.find("Nexaverse"), std::string::npos);

  // Set only after the first run, since both runs share this map and the first must not see it.
  environment["LINTEL_SUPERVISOR"] = "nexaverse";
  const CallResult supervised =
      RunCaller(kBin + "/nexin", {tree.config_dos}, environment, dir.path().string(), script);
  EXPECT_EQ(supervised.exit_code, 0) << supervised.err;
  // Shows that the door did draw its screen, so the empty standard output below is not just a door
  // that did nothing.
  EXPECT_NE(supervised.received.find("Nexaverse"), std::string::npos);
  EXPECT_EQ(supervised.out, "");
}

// The BBS runs the door as root by mistake: the door directory stays its user's.
TEST_F(DoorsEndToEnd, NexinRunAsRootLeavesTheDoorDirectoryItsOwners) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr uid_t kBbs = 1234;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    ASSERT_EQ(lchown(entry.path().c_str(), kBbs, kBbs), 0) << entry.path();
  // The recursive iterator yields only what is inside the directory, so the top one needs its own
  // call.
  ASSERT_EQ(chown(dir.path().c_str(), kBbs, kBbs), 0);
  const std::filesystem::path door = tree.DoorFile("tw2002.bat").parent_path();
  // Makes nexin create the log itself: a file already there would keep its owner when written to,
  // and the check would prove nothing.
  std::filesystem::remove(door / "nexlog.dat");
  const CallResult result = Run("nexin");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // A file that was never made would pass the owner loop below unnoticed.
  for (const char* made : {"tw2002.bat", "nexlog.dat", "nexaverse.lck"})
    EXPECT_TRUE(std::filesystem::exists(door / made)) << made;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    struct stat info {};
    // lstat looks at a symbolic link itself, matching the lchown above.
    ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kBbs) << entry.path();
    EXPECT_EQ(info.st_gid, kBbs) << entry.path();
  }
}

}  // namespace
