// What a killed call leaves is told from what a live call or the BBS owns.
#include "nexaverse/leftovers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/own_files.h"
#include "launcher/process_identity.h"
#include "tests/support/door_fixture.h"
#include "tests/support/opened.h"

namespace {

using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

// This process under its number with another start time: one that ran before and is gone.
launcher::ProcessIdentity GoneOwner() {
  launcher::ProcessIdentity gone = launcher::OwnIdentity();
  // One tick is enough. The process number still names this running test, so the start time is the
  // only thing that can tell the two identities apart.
  gone.start_ticks += 1;
  return gone;
}

TEST(ProcessIdentity, TellsALiveProcessFromOneWhoseNumberWasReused) {
  const launcher::ProcessIdentity self = launcher::OwnIdentity();
  EXPECT_TRUE(launcher::StillRunning(self));
  EXPECT_FALSE(launcher::StillRunning(GoneOwner()));
  EXPECT_EQ(launcher::ParseIdentity(launcher::IdentityText(self)), self);
  // These texts cover an empty one, one without a dash, one starting with a minus, one with
  // nothing after the dash, one with a letter for a number, and one with a third number. A part
  // that cannot be read makes the whole identity fail.
  for (const char* bad : {"", "12", "-5-3", "12-", "x-1", "1-2-3"})
    EXPECT_FALSE(launcher::ParseIdentity(bad)) << bad;
}

TEST(ProcessIdentity, AProgramIsTakenFromTheFolderOnlyWhenItCanBeRunThere) {
  struct Case {
    const char* what;
    std::filesystem::perms mode;  // none: no file of that name
    bool from_folder;
  };
  const std::vector<Case> cases = {
      {"executable", std::filesystem::perms::owner_all, true},
      {"not executable", std::filesystem::perms::owner_read, false},
      {"absent", std::filesystem::perms::none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = (dir.path() / "nexin").string();
    if (c.mode != std::filesystem::perms::none) {
      WriteBytes(path, "#!/bin/sh\n");
      // The mode is set after the write, because a file that its owner may only read could not
      // normally be opened to fill it.
      std::filesystem::permissions(path, c.mode);
    }
    // A file that is there but cannot be executed counts the same as no file: the bare name comes
    // back, without the folder.
    EXPECT_EQ(launcher::ProgramIn(dir.path().string(), "nexin"), c.from_folder ? path : "nexin");
  }
  // No folder known: the search of PATH.
  EXPECT_EQ(launcher::ProgramIn("", "nexin"), "nexin");
}

TEST(OwnFiles, APlantedLinkIsReplacedNeverFollowed) {
  TempDir dir;
  const auto target = dir.path() / "precious.txt";
  WriteBytes(target, "keep me");
  const auto name = dir.path() / "nexagame.bat";
  std::filesystem::create_symlink(target, name);
  ASSERT_TRUE(launcher::WriteOwnFile(name.string(), "@echo off\r\n"));
  // Both ends of the link are checked. A write that followed it would have put the batch text into
  // precious.txt and left the name a link.
  EXPECT_EQ(ReadBytes(target), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(name));
  EXPECT_EQ(ReadBytes(name), "@echo off\r\n");
}

TEST(OwnFiles, AFolderOfOurOwnIsNewAndOursAlone) {
  TempDir dir;
  const std::string start = (dir.path() / "nexaverse-1-2-").string();
  const std::string first = testing_support::Opened(launcher::MakeOwnFolder(start));
  const std::string second = testing_support::Opened(launcher::MakeOwnFolder(start));
  EXPECT_NE(first, second);
  for (const std::string& folder : {first, second}) {
    EXPECT_EQ(folder.rfind(start, 0), 0u) << folder;
    // The text passed in is a prefix, not the whole name. Six characters are added to it, and they
    // differ between the two calls, so one process can ask twice with the same prefix.
    EXPECT_EQ(folder.size(), start.size() + 6) << folder;
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
  }
  // A missing parent folder is not created on the way. The call fails and its text carries the
  // system's own reason.
  const auto nowhere = launcher::MakeOwnFolder((dir.path() / "no such folder" / "x-").string());
  ASSERT_FALSE(nowhere);
  EXPECT_NE(nowhere.failure().text().find("No such file or directory"), std::string::npos)
      << nowhere.failure().text();
}

TEST(Leftovers, OnlyScratchFoldersWhoseOwnerIsGoneAreRemoved) {
  TempDir dir;
  auto folder = [&](const std::string& name) {
    // The inner folder makes the scratch folder non-empty, so removing it has to take the contents
    // along.
    std::filesystem::create_directories(dir.path() / name / "inside");
    return dir.path() / name;
  };
  // The owner is read back from the name itself: the prefix, the identity text, then six more
  // characters. This is the same shape as the names in the MakeOwnFolder test above.
  const auto gone = folder("nexaverse-" + launcher::IdentityText(GoneOwner()) + "-AbC123");
  const auto live =
      folder("nexaverse-" + launcher::IdentityText(launcher::OwnIdentity()) + "-XyZ789");
  const auto other = folder("nexaverse.Qq1234");  // not named for an owner: not ours to judge
  const auto removed = nexaverse::RemoveLeftoverScratchFolders(dir.path().string());
  EXPECT_EQ(removed, std::vector<std::string>{gone.string()});
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST(Leftovers, TheGamesDoorSysOfAKilledCallGoesTheBbssStays) {
  TempDir dir;
  const std::string node = dir.path().string();
  const auto door_sys = dir.path() / "DOOR.SYS";
  const auto mark = dir.path() / nexaverse::kGameDropMarkName;
  // Writes by hand the mark a call leaves, with an owner of the test's choice: identity, file name
  // and stamp on one line. The stamp is taken from DOOR.SYS as it is at that moment, so the file
  // must be written before this is called.
  auto mark_as = [&](const launcher::ProcessIdentity& owner) {
    const auto stamp = launcher::StampOf(door_sys.string());
    ASSERT_TRUE(stamp);
    WriteBytes(mark,
               launcher::IdentityText(owner) + " DOOR.SYS " + launcher::StampText(*stamp) + "\n");
  };

  // A live call's game still runs: nothing of it is touched.
  WriteBytes(door_sys, "the game's\r\n");
  ASSERT_TRUE(nexaverse::MarkGameDropFile(node, door_sys.string()));
  // The mark names this test process, which is running, so with false the files are left alone.
  EXPECT_TRUE(nexaverse::RemoveGameDropFile(node, false).empty());
  EXPECT_TRUE(std::filesystem::exists(door_sys));

  // Its owner killed: both go.
  mark_as(GoneOwner());
  EXPECT_EQ(nexaverse::RemoveGameDropFile(node, false).size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(door_sys));
  EXPECT_FALSE(std::filesystem::exists(mark));

  // The BBS wrote a DOOR.SYS of its own since: it stays, the stale mark goes.
  WriteBytes(door_sys, "the game's\r\n");
  mark_as(GoneOwner());
  // The new file no longer fits the stamp in the mark. A dead owner alone is therefore not enough
  // to delete DOOR.SYS: it must also still be the file that was marked.
  std::filesystem::remove(door_sys);
  WriteBytes(door_sys, "the BBS's own, for the next caller\r\n");
  EXPECT_EQ(nexaverse::RemoveGameDropFile(node, false), std::vector<std::string>{mark.string()});
  EXPECT_EQ(ReadBytes(door_sys), "the BBS's own, for the next caller\r\n");

  // At the end of its own game the call removes its own.
  std::filesystem::remove(door_sys);
  WriteBytes(door_sys, "the game's\r\n");
  ASSERT_TRUE(nexaverse::MarkGameDropFile(node, door_sys.string()));
  // The owner is as alive as in the first case, where false kept both files. Passing true lifts
  // that protection, and the two paths returned are DOOR.SYS and its mark.
  EXPECT_EQ(nexaverse::RemoveGameDropFile(node, true).size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(door_sys));
}

}  // namespace
