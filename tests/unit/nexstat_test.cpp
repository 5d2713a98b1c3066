#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "nexstat/status.h"
#include "tests/support/door_fixture.h"
#include "tests/support/universe_tree.h"

namespace {

using namespace testing_support;

class Nexstat : public ::testing::Test {
 protected:
  Nexstat() : tree(dir.path(), 3), files({{"LINTEL_DRIVE_C", dir.path().string()}}) {
    tree.WriteConfig();
    tree.FillUniverses(8);
    tree.PlacePlayer(17, "Kirk", "Captain Kirk", {1001, 418, 1001});
  }
  int Run(std::vector<std::string> arguments = {}) {
    if (arguments.empty()) arguments = {tree.config_dos};
    std::ostringstream out_stream, err_stream;
    const int code = nexstat::RunNexstat(arguments, files, out_stream, err_stream);
    out = out_stream.str();
    err = err_stream.str();
    return code;
  }
  bool Says(const std::string& text) { return out.find(text) != std::string::npos; }

  TempDir dir;
  UniverseTree tree;
  platform::DosFiles files;
  std::string out, err;
};

TEST_F(Nexstat, AConsistentSetOfUniverses) {
  EXPECT_EQ(Run(), 0) << out << err;
  EXPECT_TRUE(Says("17   Kirk                      Captain Kirk              2 @ 418\n")) << out;
  EXPECT_TRUE(Says("3    Other 3                   Pilot 3                   1 @ 4\n")) << out;
  EXPECT_TRUE(Says("7 players: consistent")) << out;
  EXPECT_EQ(out.find(" ! "), std::string::npos);
}

TEST_F(Nexstat, EveryBreakOfTheMirrorInvariant) {
  struct Case {
    const char* what;
    std::function<void(UniverseTree&)> spoil;
    const char* report;
  };
  const std::vector<Case> cases = {
      {"present twice",
       [](UniverseTree& t) {
         PutPlayer(t.Players(3), 17, MakePlayer("Kirk", "Captain Kirk", 5, 200));
       },
       "present in more than one universe: 2, 3"},
      {"present nowhere",
       [](UniverseTree& t) {
         PutPlayer(t.Players(2), 17, MakePlayer("Kirk", "Captain Kirk", 1001, 200));
       },
       "present in no universe"},
      {"a mirror that differs",
       [](UniverseTree& t) {
         PutPlayer(t.Players(1), 17, MakePlayer("Kirk", "Captain Kirk", 1001, 99));
       },
       "universe 1: player record differs from universe 2's outside the sector"},
      {"a ship that differs", [](UniverseTree& t) { PutShip(t.Ships(3), 17, MakeShip(5)); },
       "universe 3: ship differs from universe 2's"},
      {"a copy missing",
       [](UniverseTree& t) { std::filesystem::resize_file(t.Players(3), 16 * 126); },
       "universe 3: player record missing"},
      {"a ship file missing", [](UniverseTree& t) { std::filesystem::remove(t.Ships(2)); },
       "universe 2: ship record missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.path() / "TW");
    tree.FillUniverses(20);
    tree.PlacePlayer(17, "Kirk", "Captain Kirk", {1001, 418, 1001});
    c.spoil(tree);
    EXPECT_EQ(Run(), 1) << out;
    EXPECT_TRUE(Says(std::string("     ! ") + c.report + "\n")) << out;
    EXPECT_TRUE(Says("INCONSISTENT")) << out;
  }
}

TEST_F(Nexstat, TwoUniverseLinesNamingOneFolder) {
  tree.WriteConfig(
      {tree.door_dir, "3", tree.universe_dirs[0], tree.universe_dirs[1], "c:\\tw\\univ1\\"});
  EXPECT_EQ(Run(), 1) << out << err;
  EXPECT_TRUE(Says("  ! universes 1 and 3 are the same folder\n")) << out;
  EXPECT_TRUE(Says("INCONSISTENT")) << out;
}

TEST_F(Nexstat, FilesItCannotRead) {
  EXPECT_EQ(Run({"C:\\NO\\SUCH.CFG"}), 2);
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(Run({}), 0);
  std::filesystem::remove(tree.Players(1));
  EXPECT_EQ(Run(), 2);
  EXPECT_NE(err.find("TWDATA.DAT"), std::string::npos) << err;
  tree.WriteConfig({"C:\\BBS\\TW\\", "4", "C:\\TW\\UNIV1\\"});
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(Run({"one", "two"}), 2);
  EXPECT_NE(err.find("usage: nexstat CONFIG"), std::string::npos);
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(out, "nexstat (Nexaverse) 0.61\n");
}

TEST_F(Nexstat, SkipsTheKitsSixLinesForGtuser) {
  tree.drop_dos = "c:\\bbs\\gtuser.bbs  ";
  std::vector<std::string> lines = {"2", "5", tree.door_dir, "3"};
  lines.insert(lines.end(), tree.universe_dirs.begin(), tree.universe_dirs.end());
  tree.WriteConfig(lines);
  EXPECT_EQ(Run(), 0) << out << err;
  EXPECT_TRUE(Says("2 @ 418")) << out;
}

}  // namespace
