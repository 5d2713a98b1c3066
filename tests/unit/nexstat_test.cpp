/*
 * Runs nexstat's report, repair and undo in process against a throwaway tree of three universes,
 * and checks the exit code, the text printed and the bytes left on disk. The base fixture builds a
 * consistent tree; a test then spoils something and runs the command, whose output stays in `out`
 * and `err` until the next run replaces it. Repair adds a fixed clock, so that the undo file's
 * name is known beforehand, and SharedFiles adds door-directory files with chosen times. In these
 * tests exit 1 goes with a fault found or left standing, and exit 2 with arguments or files that
 * cannot be used.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "nexstat/status.h"
#include "platform/base/clock.h"
#include "tests/support/door_fixture.h"
#include "tests/support/universe_tree.h"
#include "universe/door_lock.h"
#include "universe/move.h"

namespace {

using namespace testing_support;

class Nexstat : public ::testing::Test {
 protected:
  Nexstat() : tree(dir.path(), 3), files({{"LINTEL_DRIVE_C", dir.path().string()}}) {
    tree.WriteConfig();
    tree.FillUniverses(8);
    // One sector per universe, in order. 1001 marks a mirror, so Kirk is present in universe 2
    // alone, and the report prints him as "2 @ 418".
    tree.PlacePlayer(17, "Kirk", "Captain Kirk", {1001, 418, 1001});
  }
  // An empty list stands for the configuration path, so Run({}) is the same call as Run() and does
  // not test a command line without arguments.
  int Run(std::vector<std::string> arguments = {}) {
    if (arguments.empty()) arguments = {tree.config_dos};
    std::ostringstream out_stream, err_stream;
    const int code = nexstat::RunNexstat(arguments, files, out_stream, err_stream);
    out = out_stream.str();
    err = err_stream.str();
    return code;
  }
  // Searches standard output of the latest run only; error text has to be looked up in `err`.
  bool Says(const std::string& text) { return out.find(text) != std::string::npos; }

  // Must stay declared before `tree` and `files`: members are initialised in declaration order,
  // and both take its path. They are also destroyed before it.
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

// The report shares the door directory's lock with other readers (a nexin) and under a
// parent's hold does not wait for it.
TEST_F(Nexstat, TheReportSharesTheDoorLock) {
  const std::string door = tree.DoorFile("").string();
  // Held across the run below: a report that asked for an exclusive hold could not get one here.
  auto reader = universe::TakeDoorLock(door, universe::LockMode::kShared, 0);
  ASSERT_TRUE(reader && *reader);
  EXPECT_EQ(Run(), 0) << out << err;
  // The shared hold has to go first, or the exclusive one below could not be granted.
  reader->reset();
  const auto writer = universe::TakeDoorLock(door, universe::LockMode::kExclusive, 0);
  ASSERT_TRUE(writer && *writer);
  // The variable goes in through the environment map of DosFiles, like the drive mapping, so
  // `files` is rebuilt with both entries. This process still holds the exclusive lock during the
  // run, as a parent program would.
  files =
      platform::DosFiles({{"LINTEL_DRIVE_C", dir.path().string()}, {"NEXAVERSE_LOCK_HELD", "1"}});
  EXPECT_EQ(Run(), 0) << out << err;
  EXPECT_TRUE(Says("consistent"));
}

TEST_F(Nexstat, EveryBreakOfTheMirrorInvariant) {
  struct Case {
    const char* what;
    std::function<void(UniverseTree&)> spoil;
    const char* report;
  };
  // Kirk is present in universe 2, so its copies are the ones the others are compared with.
  // Records count from 1, a player taking 126 bytes and a ship 115, so record 17 starts after 16
  // others. A player file cut to 16 * 126 = 2016 bytes holds none of it and is reported missing;
  // at 2116 bytes it holds 100 of the 126 and is reported torn. The ship file cut to 1841 bytes
  // keeps a single byte of the record, which is already torn rather than missing.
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
         // The sector stays 1001, so the copy is still a mirror; only the seed 99 makes the rest
         // of the record differ.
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
      {"a torn player record",
       [](UniverseTree& t) { std::filesystem::resize_file(t.Players(3), 16 * 126 + 100); },
       "universe 3: player record only partly there (TWDATA.DAT torn)"},
      {"a torn ship",
       [](UniverseTree& t) { std::filesystem::resize_file(t.Ships(1), 16 * 115 + 1); },
       "universe 1: ship record only partly there (SHIPFILE.DAT torn)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh game files, or the damage of the one before would be reported
    // too.
    std::filesystem::remove_all(dir.path() / "TW");
    tree.FillUniverses(20);
    tree.PlacePlayer(17, "Kirk", "Captain Kirk", {1001, 418, 1001});
    c.spoil(tree);
    EXPECT_EQ(Run(), 1) << out;
    // The indent and the newline pin the whole line, so a report with more text after the expected
    // words would not pass.
    EXPECT_TRUE(Says(std::string("     ! ") + c.report + "\n")) << out;
    EXPECT_TRUE(Says("INCONSISTENT")) << out;
  }
}

// Before anybody has played there, a universe without its game files breaks no slot: it is
// said all the same.
TEST_F(Nexstat, AUniverseWithoutItsGameFiles) {
  const struct {
    int universe;
    const char* file;
    const char* says;
  } cases[] = {
      {3, "TWDATA.DAT", "every caller would be a new player here"},
      {2, "SHIPFILE.DAT", "the players here would have no ships"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove_all(dir.path() / "TW");
    tree.FillUniverses(1);  // the game's own first record, no player
    // The first letter tells the two names apart: TWDATA.DAT is the player file, SHIPFILE.DAT the
    // ship file.
    std::filesystem::remove(c.file[0] == 'T' ? tree.Players(c.universe) : tree.Ships(c.universe));
    EXPECT_EQ(Run(), 1) << out << err;
    // For the first case this makes "  ! universe 3: no C:\TW\UNIV3\TWDATA.DAT: every caller would
    // be a new player here". The indent is shorter than that of the lines about a single player's
    // record.
    EXPECT_TRUE(Says("  ! universe " + std::to_string(c.universe) + ": no C:\\TW\\UNIV" +
                     std::to_string(c.universe) + "\\" + c.file + ": " + c.says + "\n"))
        << out;
    EXPECT_TRUE(Says("0 players: INCONSISTENT")) << out;
  }
}

TEST_F(Nexstat, TwoUniverseLinesNamingOneFolder) {
  // The third universe line is universe 1's folder in lower case, so comparing the lines as plain
  // text would not find the pair.
  tree.WriteConfig(
      {tree.door_dir, "3", tree.universe_dirs[0], tree.universe_dirs[1], "c:\\tw\\univ1\\"});
  EXPECT_EQ(Run(), 1) << out << err;
  EXPECT_TRUE(Says("  ! universes 1 and 3 are the same folder\n")) << out;
  EXPECT_TRUE(Says("INCONSISTENT")) << out;
}

TEST_F(Nexstat, FilesItCannotRead) {
  EXPECT_EQ(Run({"C:\\NO\\SUCH.CFG"}), 2);
  EXPECT_FALSE(err.empty());
  // Shows that the tree is readable before the next line removes a file, so the 2 that follows
  // comes from that removal.
  EXPECT_EQ(Run({}), 0);
  // Universe 1's player file is a harder loss than the missing files in the test above: the run
  // ends with 2 and a message on `err`, not with an inconsistency in the report.
  std::filesystem::remove(tree.Players(1));
  EXPECT_EQ(Run(), 2);
  EXPECT_NE(err.find("TWDATA.DAT"), std::string::npos) << err;
  // The count promises four universe directories and one follows.
  tree.WriteConfig({"C:\\BBS\\TW\\", "4", "C:\\TW\\UNIV1\\"});
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(Run({"one", "two"}), 2);
  EXPECT_NE(err.find("usage: nexstat CONFIG"), std::string::npos);
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(out, "nexstat (Nexaverse) 0.61\n");
}

TEST_F(Nexstat, SkipsTheKitsSixLinesForGtuser) {
  // Set before WriteConfig so that the configuration names this drop file. Its lower case and
  // trailing blanks must not keep it from being recognised.
  tree.drop_dos = "c:\\bbs\\gtuser.bbs  ";
  // "2" and "5" are the extra lines ahead of the door directory. Read in the ordinary layout they
  // would pass for the door directory and the count, and the five lines after them (the door
  // directory, "3" and three universes) would even match that count. Only the drop file's name
  // tells the layouts apart.
  std::vector<std::string> lines = {"2", "5", tree.door_dir, "3"};
  lines.insert(lines.end(), tree.universe_dirs.begin(), tree.universe_dirs.end());
  tree.WriteConfig(lines);
  EXPECT_EQ(Run(), 0) << out << err;
  EXPECT_TRUE(Says("2 @ 418")) << out;
}

TEST_F(Nexstat, ReportsAMoveThatWasCutOff) {
  // The journal holds nothing but its heading, so the 17 in the report can only come from the file
  // name. A move cut off is mentioned and counted, but the exit code stays 0 and the players still
  // count as consistent.
  WriteLines(tree.DoorFile("nexmove.17"), {"Nexaverse move"});
  EXPECT_EQ(Run(), 0) << out;
  EXPECT_TRUE(
      Says("  * record 17: a move was cut off (C:\\BBS\\TW\\nexmove.17): nexstat "
           "--repair or the player's next call finishes it\n"))
      << out;
  EXPECT_TRUE(Says("7 players: consistent, 1 move cut off\n")) << out;
}

// ---- --repair and --undo

class Repair : public Nexstat {
 protected:
  // Puts --repair in front and the configuration path last, with the case's own options between
  // them.
  int Repairing(std::vector<std::string> options) {
    options.insert(options.begin(), "--repair");
    options.push_back(tree.config_dos);
    return Run(options);
  }
  // Hides the base fixture's Run and has no default: the configuration path must be passed each
  // time. The clock goes to nexstat through this overload.
  int Run(std::vector<std::string> arguments) {
    std::ostringstream out_stream, err_stream;
    const int code = nexstat::RunNexstat(arguments, files, clock, out_stream, err_stream);
    out = out_stream.str();
    err = err_stream.str();
    return code;
  }
  // The stamp is the fake clock's time, 2026-12-21 01:02:03, written as 20261221-010203. Nothing
  // here advances the clock, so a second repair in one test would get the same name.
  std::string UndoDos() const { return tree.door_dir + "nexundo-20261221-010203.txt"; }
  std::filesystem::path UndoFile() const { return tree.Host(UndoDos()); }

  platform::FakeClock clock{{2026, 12, 21, 1, 2, 3}};
};

TEST_F(Repair, WhatItDecidesAndWhatItLeaves) {
  using universe::MirrorOf;
  // What the home universe must hold after a repair: seed 77 at sector 418. The others must hold
  // the same record turned into a mirror.
  const universe::PlayerRecord played = MakePlayer("Kirk", "Captain Kirk", 418, 77);
  struct Case {
    const char* what;
    std::vector<int16_t> sectors;  // record 17 in universes 1..3 (the played copy in `home`)
    int home;
    std::vector<std::string> options;
    int code;
    int present_in;  // afterwards; 0 none, -1 several (nothing written)
    const char* says;
  };
  // The exit code alone does not tell whether files were written. Two copies present without a
  // usable --from give 1 and change nothing, while a mirror everywhere also gives 1 but has its
  // copies made equal, because the player is still present nowhere.
  const std::vector<Case> cases = {
      {"stale mirrors", {1001, 418, 1001}, 2, {}, 0, 2, "the mirror of universe 2's"},
      {"present twice",
       {1001, 418, 5},
       2,
       {},
       1,
       -1,
       "present in universes 2, 3; --from N names the universe to keep"},
      {"present twice, universe 2 kept",
       {1001, 418, 5},
       2,
       {"--from", "2"},
       0,
       2,
       "the mirror of universe 2's"},
      {"present twice, --from names neither",
       {1001, 418, 5},
       2,
       {"--from", "1"},
       1,
       -1,
       "--from 1 is not one of them"},
      {"a mirror everywhere", {1001, 1001, 1001}, 3, {}, 1, 0, "a mirror everywhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.path() / "TW");
    // The undo file lies in the door directory, outside the TW folder just removed, and has the
    // same name in every case. One left over would break the check that a dry run makes none.
    std::filesystem::remove(UndoFile());
    tree.FillUniverses(20);
    for (int u = 1; u <= 3; ++u) {
      // Seed 77 marks the home universe's player and ship, 20 the stale ones, so the checks below
      // can tell which copy was spread.
      const uint8_t seed = u == c.home ? 77 : 20;
      PutPlayer(tree.Players(u), 17, MakePlayer("Kirk", "Captain Kirk", c.sectors[u - 1], seed));
      PutShip(tree.Ships(u), 17, MakeShip(seed));
    }
    const std::string before = tree.GameFileBytes();
    std::vector<std::string> dry = c.options;
    dry.push_back("--dry-run");
    // The dry run must come first, on the spoiled tree, and give the same exit code and the same
    // decision as the real run after it.
    EXPECT_EQ(Repairing(dry), c.code) << out << err;
    EXPECT_EQ(tree.GameFileBytes(), before) << "a dry run writes nothing";
    EXPECT_FALSE(std::filesystem::exists(UndoFile()));
    EXPECT_TRUE(Says(c.says)) << out;

    EXPECT_EQ(Repairing(c.options), c.code) << out << err;
    EXPECT_TRUE(Says(c.says)) << out;
    if (c.present_in == -1) {
      EXPECT_EQ(tree.GameFileBytes(), before);
      EXPECT_FALSE(std::filesystem::exists(UndoFile()));
      continue;
    }
    for (int u = 1; u <= 3; ++u) {
      const auto player = GetPlayer(tree.Players(u), 17);
      // With no universe to follow, the player record and the ship come from different places:
      // universe 3's player (seed 77) and universe 1's ship (seed 20) are spread. The sector stays
      // 1001 in all three.
      if (c.present_in == 0) {
        EXPECT_EQ(player, MakePlayer("Kirk", "Captain Kirk", 1001, 77)) << "universe 3's copy";
        EXPECT_EQ(GetShip(tree.Ships(u), 17), MakeShip(20)) << "universe 1's ship";
      } else {
        EXPECT_EQ(player, u == c.present_in ? played : MirrorOf(played)) << u;
        EXPECT_EQ(GetShip(tree.Ships(u), 17), MakeShip(77)) << u;
      }
    }
    EXPECT_EQ(Run({"--undo", UndoDos(), tree.config_dos}), 0) << out << err;
    EXPECT_TRUE(tree.GameFileBytes() == before) << "undo gives back what the repair changed";
  }
}

// Copies the repair writes although they were not whole: the undo puts back the torn
// bytes, cuts a grown file back and removes a file it made, byte for byte.
TEST_F(Repair, UndoGivesBackTornMissingAndAbsentCopiesExactly) {
  // Kirk alone, so that a file removed holds no other player.
  std::filesystem::remove_all(dir.path() / "TW");
  tree.WriteConfig();
  tree.PlacePlayer(17, "Kirk", "Captain Kirk", {1001, 418, 1001});
  // The file is 2116 bytes long here; a whole record 17 needs 17 * 126 = 2142, so the repair grows
  // it and the undo has to cut it back to 2116.
  std::filesystem::resize_file(tree.Players(3), 16 * 126 + 100);  // record 17 torn
  std::filesystem::resize_file(tree.Ships(3), 16 * 115);          // record 17 missing
  std::filesystem::remove(tree.Ships(1));                         // no ship file
  const std::string before = tree.GameFileBytes();
  const bool had_ships = std::filesystem::exists(tree.Ships(1));
  EXPECT_EQ(Repairing({}), 0) << out << err;
  EXPECT_TRUE(Says("universe 3 twdata.dat record 17: the mirror of universe 2's (was torn)"))
      << out;
  EXPECT_TRUE(Says("universe 3 shipfile.dat record 17: the mirror of universe 2's (was missing)"))
      << out;
  // The tree must be consistent between the repair and its undo, or the undo could match `before`
  // only because little had been repaired.
  EXPECT_EQ(Run({tree.config_dos}), 0) << out;
  EXPECT_EQ(Run({"--undo", UndoDos(), tree.config_dos}), 0) << out << err;
  EXPECT_TRUE(tree.GameFileBytes() == before);
  EXPECT_EQ(std::filesystem::exists(tree.Ships(1)), had_ships);
  EXPECT_EQ(std::filesystem::file_size(tree.Players(3)), 16 * 126 + 100u);
}

TEST_F(Repair, UndoLeavesAFileThatChangedSince) {
  PutPlayer(tree.Players(1), 17, MakePlayer("Kirk", "Captain Kirk", 1001, 99));
  EXPECT_EQ(Repairing({}), 0) << out << err;
  // Record 17 is still as the repair left it; the change lies elsewhere in the same file. That is
  // enough for the undo to leave the whole file alone, since putting back old contents could lose
  // the new player.
  PutPlayer(tree.Players(1), 30, MakePlayer("New", "A new player", 4));  // the game goes on
  const std::string grown = ReadBytes(tree.Players(1));
  EXPECT_EQ(Run({"--undo", UndoDos(), tree.config_dos}), 1) << out << err;
  EXPECT_TRUE(Says("left as it is: universe 1 twdata.dat")) << out;
  EXPECT_EQ(ReadBytes(tree.Players(1)), grown);
}

TEST_F(Repair, NothingToDoAndWhatItRefuses) {
  EXPECT_EQ(Repairing({}), 0) << out << err;
  EXPECT_TRUE(Says("nothing to repair")) << out;
  EXPECT_FALSE(std::filesystem::exists(UndoFile()));
  // A universe number beyond the configured three is a wrong argument and gives 2. An existing
  // universe that does not hold the player, as in the --from 1 case above, gives 1.
  EXPECT_EQ(Repairing({"--from", "4"}), 2);
  EXPECT_NE(err.find("--from 4: no such universe"), std::string::npos) << err;
  // The first element is spelled out as a vector because a list of bare braces gives the loop no
  // type to deduce; the others convert to it.
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{"--repair"},
                                                {"--from", "2", tree.config_dos},
                                                {"--dry-run", tree.config_dos},
                                                {"--undo", tree.config_dos},
                                                {"--repair", "--from", "x", tree.config_dos},
                                                {"--repair", "--bogus", tree.config_dos}}) {
    EXPECT_EQ(Run(wrong), 2) << wrong.size();
    EXPECT_NE(err.find("usage:"), std::string::npos);
  }
  // The file stops inside its first record entry and has no closing "end" line, so it is refused
  // as a whole.
  WriteLines(tree.DoorFile("nexundo-bad.txt"), {"Nexaverse undo", "record 1 twdata.dat"});
  EXPECT_EQ(Run({"--undo", tree.door_dir + "nexundo-bad.txt", tree.config_dos}), 2);
  EXPECT_EQ(Run({"--undo", tree.door_dir + "nexundo-none.txt", tree.config_dos}), 2);
}

// A journalled move is finished with its own log entry, and the journal removed.
TEST_F(Repair, FinishesAJournalledMove) {
  universe::UniverseConfig config = universe::ReadUniverseConfigFile(files, tree.config_dos);
  const universe::Move move = tree.KirkMove(2, 1, 9, {"Kirk", "moved"});
  // Only the journal is written, none of the move's records, which is the state left by a stop
  // right after the journal. The repair therefore has to take the player, the ship and the log
  // lines from the journal alone.
  universe::WriteJournal(files, config, move);
  EXPECT_EQ(Repairing({"--dry-run"}), 0) << out << err;
  EXPECT_TRUE(Says("would finish the move of record 17 from universe 2 to 1")) << out;
  EXPECT_TRUE(std::filesystem::exists(tree.DoorFile("nexmove.17")));
  EXPECT_EQ(Repairing({}), 0) << out << err;
  EXPECT_EQ(GetPlayer(tree.Players(1), 17), move.player);
  EXPECT_EQ(GetPlayer(tree.Players(2), 17), universe::MirrorOf(move.player));
  EXPECT_EQ(ReadBytes(tree.DoorFile("nexlog.dat")), "Kirk\r\nmoved\r\n");
  EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexmove.17")));
  // A journal that is not one is reported, and nothing is written.
  WriteLines(tree.DoorFile("nexmove.17"), {"Nexaverse move", "record 17"});
  // Taken after the repair above, because the finished move has changed the game files.
  const std::string before = tree.GameFileBytes();
  EXPECT_EQ(Repairing({}), 2);
  EXPECT_NE(err.find("move journal"), std::string::npos) << err;
  EXPECT_TRUE(tree.GameFileBytes() == before);
}

// ---- The shared game files: a change a game left in a universe, not copied back

constexpr time_t kHomeTime = 1'700'000'000;  // when the door directory's copies were written

// The members are public because the case table's functions reach them through a SharedFiles
// reference, and a derived test class may not use protected members through its base's type.
class SharedFiles : public Repair {
 public:
  SharedFiles() {
    for (const char* name : {"twgame.log", "twcorp.dat", "fedbount.dat"})
      Put(0, name, std::string("home ") + name, kHomeTime);
  }
  // The file in universe `u`, or in the door directory for 0, with its time.
  std::filesystem::path Shared(int u, const std::string& name) const {
    return u == 0 ? tree.DoorFile(name) : tree.Host(tree.universe_dirs[u - 1] + name);
  }
  // Sets the time after writing, since the write itself stamps the file with the present. The
  // ASSERT leaves only this function; the test calling it goes on.
  void Put(int u, const std::string& name, const std::string& bytes, time_t when) const {
    WriteBytes(Shared(u, name), bytes);
    // Access and modification time, both on a whole second, so that TimeOf, which drops the
    // fraction, compares exactly.
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Shared(u, name).c_str(), times, 0), 0);
  }
  time_t TimeOf(int u, const std::string& name) const {
    struct stat info {};
    EXPECT_EQ(::stat(Shared(u, name).c_str(), &info), 0) << Shared(u, name);
    return info.st_mtim.tv_sec;
  }
};

TEST_F(SharedFiles, AChangeLeftInAUniverseIsReported) {
  struct Case {
    const char* what;
    std::function<void(SharedFiles&)> leave;
    int code;
    const char* report;  // the line, or nothing
  };
  // A universe's copy counts only if it is newer than the door directory's and its bytes differ.
  // Sixty seconds newer with equal bytes is no change, and different bytes 600 seconds older are
  // an earlier state. In the case with two newer copies, universe 1 has the latest time (+180) but
  // unchanged bytes, so universe 3 (+120) is named. If the door directory has no copy, age does
  // not matter: one 600 seconds older than the others is still offered.
  const std::vector<Case> cases = {
      {"the game's line left in universe 2",
       [](SharedFiles& t) {
         t.Put(2, "TWGAME.LOG", "home twgame.log + the game's line", kHomeTime + 60);
       },
       1,
       "  ! twgame.log: universe 2's copy (C:\\TW\\UNIV2\\) is newer than the door directory's: "
       "nexstat --repair copies it back\n"},
      {"a copy-in without a change, dated by the emulator's COPY",
       [](SharedFiles& t) { t.Put(2, "twgame.log", "home twgame.log", kHomeTime + 60); }, 0,
       nullptr},
      {"an earlier game's copy, older than the door directory's",
       [](SharedFiles& t) { t.Put(3, "twcorp.dat", "corporations then", kHomeTime - 600); }, 0,
       nullptr},
      {"two universes newer: the newest is named",
       [](SharedFiles& t) {
         t.Put(2, "twgame.log", "the game in 2", kHomeTime + 60);
         t.Put(3, "twgame.log", "the games in 2 and 3", kHomeTime + 120);
         t.Put(1, "twgame.log", "home twgame.log", kHomeTime + 180);  // copied in, no change
       },
       1,
       "  ! twgame.log: universe 3's copy (C:\\TW\\UNIV3\\) is the newest of the copies newer "
       "than the door directory's (universes 2, 3): nexstat --repair copies it back\n"},
      {"missing from the door directory",
       [](SharedFiles& t) {
         std::filesystem::remove(t.Shared(0, "twcorp.dat"));
         t.Put(2, "twcorp.dat", "corporations", kHomeTime - 600);
       },
       1,
       "  ! twcorp.dat: missing from the door directory; universe 2 has it (C:\\TW\\UNIV2\\): "
       "nexstat --repair copies it back\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the universes' folders but not the door directory, whose three files are written
    // again below with their old time. That also brings back the twcorp.dat removed by the last
    // case.
    for (int u = 1; u <= 3; ++u) {
      std::filesystem::remove_all(tree.Host(tree.universe_dirs[u - 1]));
    }
    tree.FillUniverses(8);
    tree.PlacePlayer(17, "Kirk", "Captain Kirk", {1001, 418, 1001});
    for (const char* name : {"twgame.log", "twcorp.dat", "fedbount.dat"})
      Put(0, name, std::string("home ") + name, kHomeTime);
    c.leave(*this);
    EXPECT_EQ(Run({tree.config_dos}), c.code) << out << err;
    if (c.report) {
      EXPECT_TRUE(Says(c.report)) << out;
      // The seven players themselves are in order; a shared file not copied back is enough to make
      // the summary INCONSISTENT.
      EXPECT_TRUE(Says("7 players: INCONSISTENT, 1 shared file not copied back\n")) << out;
    } else {
      EXPECT_TRUE(Says("7 players: consistent\n")) << out;
      EXPECT_EQ(out.find(" ! "), std::string::npos) << out;
    }
  }
}

TEST_F(SharedFiles, RepairCopiesTheNewestBackAndUndoPutsTheDoorCopiesBack) {
  // twgame.log has two newer copies to choose from, while twcorp.dat has one and no door copy. The
  // repair thus has to replace one file and create the other, and the undo has to treat them
  // differently.
  Put(2, "twgame.log", "the game in 2", kHomeTime + 60);
  Put(3, "twgame.log", "the games in 2 and 3", kHomeTime + 120);
  std::filesystem::remove(Shared(0, "twcorp.dat"));
  Put(2, "twcorp.dat", "corporations", kHomeTime + 30);
  EXPECT_EQ(Run({tree.config_dos}), 1) << out;
  EXPECT_TRUE(Says("INCONSISTENT, 2 shared files not copied back")) << out;

  EXPECT_EQ(Repairing({"--dry-run"}), 0) << out << err;
  EXPECT_TRUE(
      Says("would copy twgame.log back to the door directory from universe 3 "
           "(C:\\TW\\UNIV3\\), the newest of universes 2, 3\n"))
      << out;
  EXPECT_TRUE(
      Says("would copy twcorp.dat back to the door directory from universe 2 "
           "(C:\\TW\\UNIV2\\)\n"))
      << out;
  EXPECT_EQ(ReadBytes(Shared(0, "twgame.log")), "home twgame.log") << "a dry run copies nothing";
  EXPECT_FALSE(std::filesystem::exists(Shared(0, "twcorp.dat")));
  EXPECT_FALSE(std::filesystem::exists(UndoFile()));

  EXPECT_EQ(Repairing({}), 0) << out << err;
  EXPECT_TRUE(Says("copies twgame.log back to the door directory from universe 3")) << out;
  EXPECT_TRUE(
      Says("kept the door directory's old twgame.log as "
           "C:\\BBS\\TW\\nexundo-20261221-010203.twgame.log\n"))
      << out;
  EXPECT_TRUE(Says("7 players: consistent\n")) << out;
  EXPECT_EQ(ReadBytes(Shared(0, "twgame.log")), "the games in 2 and 3");
  EXPECT_EQ(TimeOf(0, "twgame.log"), kHomeTime + 120) << "the copy keeps the universe's time";
  EXPECT_EQ(ReadBytes(Shared(0, "twcorp.dat")), "corporations");
  // The old door copy beside the undo file, with its own time; the undo file names both.
  const std::filesystem::path kept = tree.DoorFile("nexundo-20261221-010203.twgame.log");
  EXPECT_EQ(ReadBytes(kept), "home twgame.log");
  EXPECT_EQ(TimeOf(0, "nexundo-20261221-010203.twgame.log"), kHomeTime);
  const std::string undo = ReadBytes(UndoFile());
  // The fields are the shared file, the name its old door copy was kept under, and the size and
  // time of the copy the repair put in place: "the games in 2 and 3" is 20 bytes, and 1700000000 +
  // 120 gives the time. The twcorp.dat entry has a dash because there was no old copy to keep, so
  // undoing it means removing the file.
  EXPECT_NE(undo.find("shared twgame.log nexundo-20261221-010203.twgame.log 20 1700000120\r\n"),
            std::string::npos)
      << undo;
  EXPECT_NE(undo.find("shared twcorp.dat - 12 1700000030\r\n"), std::string::npos) << undo;
  EXPECT_EQ(Run({tree.config_dos}), 0) << out;

  EXPECT_EQ(Run({"--undo", UndoDos(), tree.config_dos}), 0) << out << err;
  EXPECT_TRUE(
      Says("put back the door directory's twgame.log from "
           "nexundo-20261221-010203.twgame.log\n"))
      << out;
  EXPECT_TRUE(Says("removed the door directory's twcorp.dat (the repair made it)\n")) << out;
  EXPECT_EQ(ReadBytes(Shared(0, "twgame.log")), "home twgame.log");
  // The old time has to come back with the old bytes: the report decides by time, and a door copy
  // stamped with the present would hide the universes' newer ones from the check at the end.
  EXPECT_EQ(TimeOf(0, "twgame.log"), kHomeTime);
  EXPECT_FALSE(std::filesystem::exists(Shared(0, "twcorp.dat")));
  EXPECT_EQ(Run({tree.config_dos}), 1) << "the universes' copies are newer again: " << out;
}

TEST_F(SharedFiles, UndoLeavesADoorCopyAGameHasChangedSince) {
  Put(2, "twgame.log", "the game in 2", kHomeTime + 60);
  EXPECT_EQ(Repairing({}), 0) << out << err;
  // Both the length and the time now differ from what the undo file recorded for the repaired
  // copy, so the undo keeps the later game's file and ends with 1.
  Put(0, "twgame.log", "the game in 2 and the next game", kHomeTime + 900);
  EXPECT_EQ(Run({"--undo", UndoDos(), tree.config_dos}), 1) << out << err;
  EXPECT_TRUE(
      Says("  ? left as it is: the door directory's twgame.log has changed since the "
           "repair\n"))
      << out;
  EXPECT_EQ(ReadBytes(Shared(0, "twgame.log")), "the game in 2 and the next game");
  // An undo file may name only a shared file and a copy kept beside it.
  WriteLines(tree.DoorFile("nexundo-bad.txt"),
             {"Nexaverse undo", "shared twgame.log ..\\..\\etc\\passwd 1 1", "end"});
  EXPECT_EQ(Run({"--undo", tree.door_dir + "nexundo-bad.txt", tree.config_dos}), 2);
  EXPECT_NE(err.find("a shared file"), std::string::npos) << err;
  // The dash is a valid entry for a file without an old copy and the "end" line is there, so the
  // refusal comes from the name: twdata.dat is a universe's player file, not one of the shared
  // files.
  WriteLines(tree.DoorFile("nexundo-bad.txt"),
             {"Nexaverse undo", "shared twdata.dat - 1 1", "end"});
  EXPECT_EQ(Run({"--undo", tree.door_dir + "nexundo-bad.txt", tree.config_dos}), 2);
}

}  // namespace
