// The set-up checked before a caller plays, on universe trees with one fault each.
#include "nexaverse/checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "tests/support/door_fixture.h"
#include "tests/support/faults.h"
#include "tests/support/universe_tree.h"
#include "universe/config.h"

namespace {

using nexaverse::CheckDepth;
using nexaverse::CheckResult;
using testing_support::TempDir;
using testing_support::UniverseTree;

// Starts each test from a sound set-up on disk, lets the test break one thing, and runs
// CheckGameFiles over the result. Check() gives every step, Failed() the single one expected to be
// wrong.
class GameFileChecks : public ::testing::Test {
 protected:
  GameFileChecks() { Fresh(); }
  // Three good universes of 20 records on a new drive C:.
  void Fresh() {
    // Both holders are replaced, so a reference taken from tree() earlier dangles after this. The
    // fault lambdas therefore call tree() only when they run, which is after Fresh().
    dir = std::make_unique<TempDir>();
    tree_holder = std::make_unique<UniverseTree>(dir->path() / "c", 3);
    tree_holder->WriteConfig();
    tree_holder->FillUniverses(20);
  }
  std::vector<CheckResult> Check(CheckDepth depth) {
    // Drive C: is mapped to the host folder "c", so the DOS paths in the configuration lead into
    // the temporary tree. The configuration is read from its file on each call; a change to the
    // tree object counts only once WriteConfig() has been called.
    platform::DosFiles files({{"LINTEL_DRIVE_C", (dir->path() / "c").string()}});
    return nexaverse::CheckGameFiles(
        files, universe::ReadUniverseConfigFile(files, tree().config_dos), depth);
  }
  // The one step that is not ok.
  CheckResult Failed(CheckDepth depth = CheckDepth::kCall) {
    std::vector<CheckResult> failed;
    for (const CheckResult& result : Check(depth))
      if (!result.ok()) failed.push_back(result);
    // Two failures are as wrong as none: a fault must not spill over into other steps. With none,
    // an empty result is returned, because front() on an empty vector is undefined.
    EXPECT_EQ(failed.size(), 1u);
    return failed.empty() ? CheckResult{} : failed.front();
  }

  std::unique_ptr<TempDir> dir;
  std::unique_ptr<UniverseTree> tree_holder;
  UniverseTree& tree() { return *tree_holder; }
};

TEST_F(GameFileChecks, AGoodSetUpPassesEveryStep) {
  for (CheckDepth depth : {CheckDepth::kCall, CheckDepth::kFull}) {
    const auto results = Check(depth);
    // The door directory, nexlog.dat, three universes, and the folder check when full.
    EXPECT_EQ(results.size(), depth == CheckDepth::kFull ? 6u : 5u);
    for (const CheckResult& result : results) EXPECT_TRUE(result.ok()) << CheckLine(result);
  }
}

TEST_F(GameFileChecks, EachFaultNamesItsStepAndMend) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    CheckDepth depth;
    const char* step;
    const char* problem;
    const char* mend;
  };
  // universe_dirs counts from 0 while Players() and Ships() count from 1, so universe_dirs[1]
  // belongs to universe 2. The torn file is cut to 20 * 126 - 5 = 2515 bytes: 19 whole records
  // take 2394, which leaves 121 of the twentieth's 126.
  const Case cases[] = {
      {"a universe folder missing",
       [&] { std::filesystem::remove_all(tree().Host(tree().universe_dirs[1])); },
       CheckDepth::kCall, "universe 2 (C:\\TW\\UNIV2\\)", "UNIV2", "make the folder"},
      {"no TWDATA.DAT", [&] { std::filesystem::remove(tree().Players(3)); }, CheckDepth::kCall,
       "universe 3", "every caller would be a new player", "run the game's own installer"},
      {"no SHIPFILE.DAT", [&] { std::filesystem::remove(tree().Ships(1)); }, CheckDepth::kCall,
       "universe 1", "UNIV1\\SHIPFILE.DAT: the players here", "run the game's own installer"},
      {"a torn last record", [&] { std::filesystem::resize_file(tree().Players(2), 20 * 126 - 5); },
       CheckDepth::kFull, "universe 2", "record 20 only partly there", "whole records"},
      {"the door directory missing",
       [&] { std::filesystem::remove_all(tree().Host(tree().door_dir)); }, CheckDepth::kCall,
       "door directory C:\\BBS\\TW\\", "TW", "read and write access"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, so that one fault is gone before the next is made and Failed()
    // still finds exactly one.
    Fresh();
    c.fault();
    const CheckResult failed = Failed(c.depth);
    EXPECT_NE(failed.step.find(c.step), std::string::npos) << CheckLine(failed);
    EXPECT_NE(failed.problem.find(c.problem), std::string::npos) << CheckLine(failed);
    EXPECT_NE(failed.mend.find(c.mend), std::string::npos) << CheckLine(failed);
  }
}

TEST_F(GameFileChecks, AFileThisUserMayNotWriteIsCaughtBeforeTheGame) {
  // Root passes permission bits, so the file is made read-only by a bind mount.
  const auto mount = testing_support::ScopedMount::ReadOnly(tree().Players(2));
  // Bind mounts need privileges on Linux, so a run without them skips this test and does not fail
  // it.
  if (!mount) GTEST_SKIP() << "this machine does not let us mount";
  const CheckResult failed = Failed();
  EXPECT_NE(failed.step.find("universe 2"), std::string::npos) << CheckLine(failed);
  EXPECT_NE(failed.problem.find("TWDATA.DAT"), std::string::npos) << CheckLine(failed);
  EXPECT_NE(failed.mend.find("read and write access"), std::string::npos);
}

TEST_F(GameFileChecks, TwoLinesNamingOneFolderAreTheFullChecksBusiness) {
  // Universe 3 now points at universe 2's folder. Each is sound when looked at alone, so the call
  // check passes; only the full check compares the folders, and it reports the pair as one failed
  // step, not one for each universe.
  tree().universe_dirs[2] = tree().universe_dirs[1];
  tree().WriteConfig();
  for (const CheckResult& result : Check(CheckDepth::kCall)) EXPECT_TRUE(result.ok());
  const CheckResult failed = Failed(CheckDepth::kFull);
  EXPECT_EQ(failed.problem, "universes 2 and 3 are one folder");
}

}  // namespace
