/*
 * Checks the batch file the entry door writes, first line by line and then through whole runs. A
 * run starts from a configuration, a drop file and universe files in a temporary folder, and is
 * judged by what it leaves: tw2002.bat, nexlog.dat, LINTEL.ERR, the notes to the sysop and the
 * bytes sent to the caller. Tests change the tree's directories first, because the configuration
 * is written from them just before the door starts. Sector 1001 marks a mirror in these tests;
 * another value marks the universe the player is in.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "nexin/batch_file.h"
#include "nexin/entry_door.h"
#include "platform/base/runtime_error.h"
#include "platform/console/screen.h"
#include "tests/support/batch_sample.h"
#include "tests/support/door_fixture.h"
#include "tests/support/universe_tree.h"
#include "universe/door_lock.h"
#include "universe/move.h"

namespace {

using namespace testing_support;

// ---- tw2002.bat, line by line

std::vector<std::string> BatchFor(const std::string& universe_dir, const std::string& door_dir) {
  // Line numbers run from 1, but lines that are not written are dropped, so an index in the result
  // is not a fixed line number. Across drives index 4 is the drive change; on one drive it is the
  // cd line.
  std::vector<std::string> lines;
  for (int n = 1; n <= nexin::kBatchLines; ++n) {
    if (nexin::BatchLineWritten(n, universe_dir, door_dir)) {
      lines.push_back(nexin::BatchLine(n, universe_dir, door_dir));
    }
  }
  return lines;
}

TEST(BatchFile, TwelveLinesAcrossDrives) {
  EXPECT_EQ(BatchFor("D:\\TW\\UNIV2\\", "C:\\BBS\\TW\\"), testing_support::kTwelveLineBatch);
}

TEST(BatchFile, TenLinesOnOneDriveAndCaseCounts) {
  EXPECT_EQ(BatchFor("C:\\TW\\U1\\", "C:\\BBS\\TW\\"),
            (std::vector<std::string>{
                "@echo off", "copy twgame.log C:\\TW\\U1 /B /V", "copy twcorp.dat C:\\TW\\U1 /B /V",
                "copy fedbount.dat C:\\TW\\U1 /B /V", "cd\\TW\\U1", "TW2002 %1 %2 %3 %4 %5 %6",
                "copy twgame.log C:\\BBS\\TW /B /V", "copy twcorp.dat C:\\BBS\\TW /B /V",
                "copy fedbount.dat C:\\BBS\\TW /B /V", "cd\\BBS\\TW"}));
  // The two directories differ only in the case of the drive letter, and that is enough to bring
  // back both drive lines, making twelve instead of ten.
  const std::vector<std::string> mixed = BatchFor("d:\\TW\\U1\\", "D:\\BBS\\TW\\");
  ASSERT_EQ(mixed.size(), 12u);
  EXPECT_EQ(mixed[4], "d:");
  EXPECT_EQ(mixed[10], "D:");
}

TEST(BatchFile, DirectoriesTooShortForTheirPieceAreError5) {
  struct Case {
    const char* dir;
    int line;  // the cd line, 6 for the universe
    bool fails;
    const char* text;
  };
  for (const Case& c :
       {Case{"D:\\", 6, true, ""}, Case{"D:", 6, true, ""}, Case{"D:\\X", 6, false, "cd\\"},
        Case{"D:\\X\\", 6, false, "cd\\X"}, Case{"", 2, true, ""}}) {
    if (c.fails) {
      try {
        nexin::BatchLine(c.line, c.dir, "C:\\BBS\\");
        // Reached only when no error was raised; without it a line that wrongly succeeded would
        // pass unnoticed.
        ADD_FAILURE() << c.dir << " made line " << c.line;
      } catch (const platform::RuntimeError& failure) {
        EXPECT_EQ(failure.number(), 5) << c.dir;
      }
    } else {
      EXPECT_EQ(nexin::BatchLine(c.line, c.dir, "C:\\BBS\\"), c.text);
    }
  }
}

// ---- whole runs

class EntryDoor : public ::testing::Test {
 protected:
  // The tree is built on the fixture's folder, so fixture has to stay declared before tree:
  // members are constructed in the order of declaration.
  EntryDoor() : tree(fixture.root(), 3) {
    fixture.line.AnswerProbe();
    tree.WriteDoorSys("James Kirk", "Kirk");
  }

  // Rewrites the configuration from the tree as it stands now. A test that prepares a faulty
  // configuration must call RunAsIs instead, or its file would be replaced here.
  int Run(const std::string& command_tail = "") {
    tree.WriteConfig();
    return RunAsIs(command_tail);
  }
  int RunAsIs(const std::string& command_tail = "") {
    fixture.MakeDoor(command_tail.empty() ? tree.config_dos : command_tail);
    return fixture.Run(nexin::RunEntryDoor);
  }
  // Universes on drive D:, the door on C:, as in the system's own example.
  void UniversesOnDriveD() {
    // The drive has to be known in three places that must agree: the door's environment, the
    // tree's own drive list, and the universe directories that go into the configuration.
    const std::filesystem::path d = fixture.root() / "drive-d";
    std::filesystem::create_directories(d);
    fixture.SetEnv("LINTEL_DRIVE_D", d.string());
    tree.extra_drives.push_back({'D', d});
    for (size_t i = 0; i < tree.universe_dirs.size(); ++i) {
      tree.universe_dirs[i] = "D:\\TW\\UNIV" + std::to_string(i + 1) + "\\";
    }
  }
  std::vector<std::string> Batch() { return SplitCrLf(ReadBytes(tree.DoorFile("tw2002.bat"))); }
  std::vector<std::string> Log() { return SplitCrLf(ReadBytes(tree.DoorFile("nexlog.dat"))); }
  std::string ErrorLog() { return ReadBytes(fixture.Path("LINTEL.ERR")); }

  DoorFixture fixture;
  UniverseTree tree;
};

// Line 2 of the entry: the time stands where the fake clock has got to.
void ExpectEntered(const std::string& line, const std::string& name, int universe) {
  // The name goes into the pattern unescaped, so it must hold no characters special to a regular
  // expression. Any time from 03:20:00 to 03:29:59 matches, which leaves room for the clock to
  // advance during a run.
  const std::regex expected(name + " Entered Universe #  " + std::to_string(universe) +
                            "  at 03:2\\d:\\d\\d, 12-20-1993");
  EXPECT_TRUE(std::regex_match(line, expected)) << line;
}

TEST_F(EntryDoor, TheSystemsExampleRecord17InUniverse2) {
  UniversesOnDriveD();
  tree.FillUniverses(20);
  tree.PlacePlayer(17, "Kirk", "Captain Kirk", {1001, 333, 1001});
  // Taken before the run, so that the comparison afterwards shows any byte changed in universe 2's
  // player and ship files.
  const std::string universe_files = ReadBytes(tree.Players(2)) + ReadBytes(tree.Ships(2));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Batch(), testing_support::kTwelveLineBatch);
  const std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 2u);
  ExpectEntered(log[0], "Kirk", 2);
  EXPECT_EQ(log[1], std::string(71, '*'));
  // NEXIN never writes a game file; the drop file is written back.
  EXPECT_EQ(ReadBytes(tree.Players(2)) + ReadBytes(tree.Ships(2)), universe_files);
  EXPECT_FALSE(std::filesystem::exists(fixture.Path("LINTEL.ERR")));
  EXPECT_NE(fixture.line.sent().find("Nexaverse"), std::string::npos);
}

TEST_F(EntryDoor, TheTitleBoxOnTheCallersScreen) {
  EXPECT_EQ(Run(), 0);
  // Play what the caller received up to the clear that ends the title screen.
  const std::string& sent = fixture.line.sent();
  // The picture lies between the cursor query and the first clear after the version text. If one
  // of the pieces is missing, find gives npos and the searches that start from it give npos too,
  // so the single assertion below covers all three.
  const size_t probe = sent.find("\x1b[6n");
  const size_t clear = sent.find("\x1b[2J", sent.find("V0.61", probe));
  ASSERT_NE(clear, std::string::npos);
  platform::Screen caller;
  caller.SetOutputWindow(1, platform::Screen::kRows);
  // The query is four bytes long, hence the 4 added to the start and taken off the length.
  caller.Write(std::string_view(sent).substr(probe + 4, clear - probe - 4));
  EXPECT_EQ(caller.At(8, 15).character, 0xC9);  // the double frame's corners
  EXPECT_EQ(caller.At(8, 63).character, 0xBB);
  EXPECT_EQ(caller.At(12, 15).character, 0xC8);
  EXPECT_EQ(caller.At(12, 63).character, 0xBC);
  EXPECT_EQ(caller.At(11, 40).character, 219);
  // Foreground and background are the same colour, so the cell looks filled whatever character
  // stands in it.
  EXPECT_EQ(caller.At(11, 40).attribute, 0x77);
  EXPECT_NE(caller.RowText(8).find(" Nexaverse by Quarrow "), std::string::npos);
  auto cells = [&caller](int row, int column, size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += char(caller.At(row, column + int(i)).character);
    return text;
  };
  // Half of what the text leaves free on the row: (80 - 9) / 2 gives 35, and (80 - 5) / 2 gives 37
  // for the version.
  EXPECT_EQ(cells(9, 35, 9), "Nexaverse");  // centred on 80 columns
  EXPECT_EQ(cells(10, 37, 5), "V0.61");
  EXPECT_EQ(caller.At(9, 36).attribute, 0x70);  // black on light grey
  EXPECT_EQ(fixture.clock.slept_ms() >= 980, true) << "the title stands for a second";
}

TEST_F(EntryDoor, TheUniverseChosen) {
  struct Case {
    const char* what;
    std::vector<int16_t> sectors;  // empty: no record for the caller
    int universe;
    bool new_player;
  };
  // Anything but 1001 counts as present, whether above it or negative. A player mirrored
  // everywhere goes to universe 1 like a new one, but without the New Player line in the log.
  const std::vector<Case> cases = {
      {"new player", {}, 1, true},
      {"in universe 3", {1001, 1001, 77}, 3, false},
      {"cloaked in universe 2", {1001, 2077, 1001}, 2, false},
      {"negative sector in universe 2", {1001, -3, 1001}, 2, false},
      {"a mirror in every universe", {1001, 1001, 1001}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without the universe files and log of the one before, so an old record
    // cannot be found and the log's size counts this run alone. The door directory is under C:\BBS
    // and stays.
    std::filesystem::remove_all(tree.Host("C:\\TW\\"));
    std::filesystem::remove(tree.DoorFile("nexlog.dat"));
    tree.FillUniverses(20);
    if (!c.sectors.empty()) tree.PlacePlayer(17, "Kirk", "Captain Kirk", c.sectors);
    EXPECT_EQ(Run(), 0);
    const std::string u = std::to_string(c.universe);
    const std::vector<std::string> batch = Batch();
    ASSERT_EQ(batch.size(), 10u);
    EXPECT_EQ(batch[1], "copy twgame.log C:\\TW\\UNIV" + u + " /B /V");
    EXPECT_EQ(batch[4], "cd\\TW\\UNIV" + u);
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), c.new_player ? 3u : 2u);
    if (c.new_player) {
      EXPECT_EQ(log[0], "*****     New Player     *****");
    }
    ExpectEntered(log[c.new_player ? 1 : 0], "Kirk", c.universe);
  }
}

TEST_F(EntryDoor, UniverseFilesMissingOrShortHoldNoPlayer) {
  tree.FillUniverses(20);
  tree.PlacePlayer(17, "Kirk", "Captain Kirk", {1001, 1001, 500});
  std::filesystem::remove(tree.Players(2));
  // Records are 126 bytes and numbered from 1, so 17 * 126 bytes keep record 17 whole as the last
  // one. Kirk is still found as a mirror in universe 1, and the search passes the missing file of
  // universe 2 to reach universe 3.
  std::filesystem::resize_file(tree.Players(1), 17 * 126);  // record 18 on: none
  EXPECT_EQ(Run(), 0);
  ExpectEntered(Log()[0], "Kirk", 3);
  EXPECT_FALSE(std::filesystem::exists(tree.Players(2)));       // reading creates nothing
  // One byte less and record 17 no longer counts in universe 1. Universe 3 still has Kirk at
  // sector 500, yet he is now a new player: a whole record in a later universe does not make up
  // for the one lost in the first.
  std::filesystem::resize_file(tree.Players(1), 17 * 126 - 1);  // Kirk's record cut short
  std::filesystem::remove(tree.DoorFile("nexlog.dat"));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Log()[0], "*****     New Player     *****");
  ExpectEntered(Log()[1], "Kirk", 1);
}

// An empty or garbage drop file gives no name: that caller owns no player slot, even
// though the unused slots' owners are empty too.
TEST_F(EntryDoor, AnEmptyNameIsANewPlayer) {
  tree.WriteDoorSys("", "");
  tree.FillUniverses(20);
  PutPlayer(tree.Players(1), 5, MakePlayer("", "unused slot", 1001));
  // Sector 7 would send the caller to universe 2 if the empty name were matched with slot 5.
  PutPlayer(tree.Players(2), 5, MakePlayer("", "unused slot", 7));
  EXPECT_EQ(Run(), 0);
  const std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "*****     New Player     *****");
  ExpectEntered(log[1], "", 1);
  EXPECT_EQ(Batch()[4], "cd\\TW\\UNIV1");
}

// A torn record (the file ends inside it) whose Sector bytes say present is the player's
// location, and the sysop is told of every torn copy.
TEST_F(EntryDoor, ATornRecordIsNotTakenForAMirror) {
  tree.FillUniverses(20);
  tree.PlacePlayer(17, "Kirk", "Captain Kirk", {1001, 418, 1001});
  // Leaves sixteen whole records and the first 100 of the 126 bytes of record 17.
  std::filesystem::resize_file(tree.Players(2), 16 * 126 + 100);
  EXPECT_EQ(Run(), 0);
  ExpectEntered(Log()[0], "Kirk", 2);
  EXPECT_NE(std::find(fixture.sysop_notes.begin(), fixture.sysop_notes.end(),
                      "universe 2: record 17 of TWDATA.DAT only partly there"),
            fixture.sysop_notes.end());
}

// A move the last NEXOUT was cut off in (its journal left in the door directory) is
// finished before the universe is chosen: the game starts where the move put the player.
TEST_F(EntryDoor, FinishesAJournalledMoveFirst) {
  tree.FillUniverses(20);
  tree.PlacePlayer(17, "Kirk", "Captain Kirk", {1001, 418, 1001});
  tree.WriteConfig();
  // Maps drive C to the same folder as the door's runs, so the move made directly here and the
  // later run work on the same files.
  const platform::DosFiles files({{"LINTEL_DRIVE_C", fixture.root().string()}});
  universe::UniverseConfig config;
  config.DoorDirectory = tree.door_dir;
  config.Universes.N = 3;
  config.Universes.Directories = tree.universe_dirs;
  const universe::Move move = tree.KirkMove(2, 3, 77, {"Kirk", "the move's entry"});
  // A type of its own, so that a genuine failure inside MakeMove cannot satisfy the EXPECT_THROW.
  struct Killed {};
  // Cut off once the journal is written and the target's player record with it.
  int writes = 0;
  universe::UniverseFiles game(files, config.Universes);
  EXPECT_THROW(universe::MakeMove(game, config, move,
                                  [&] {
                                    if (++writes == 2) throw Killed{};
                                  }),
               Killed);
  EXPECT_EQ(GetPlayer(tree.Players(2), 17)->Sector(), 418) << "present in two universes";
  EXPECT_EQ(Run(), 0);
  const std::vector<std::string> log = Log();
  // The move's own two log lines come first, then the two of an ordinary entry, so the move was
  // finished before the door logged the caller.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "Kirk");
  EXPECT_EQ(log[1], "the move's entry");
  ExpectEntered(log[2], "Kirk", 3);
  // The interrupted move is now complete on both sides: the source holds the mirror, the target
  // the player, and the journal named after record 17 is gone.
  EXPECT_EQ(GetPlayer(tree.Players(2), 17), universe::MirrorOf(move.player));
  EXPECT_EQ(GetPlayer(tree.Players(3), 17), move.player);
  EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexmove.17")));
}

TEST_F(EntryDoor, TheFullNameServesWhenThereIsNoAlias) {
  tree.WriteDoorSys("James Kirk", "");
  tree.FillUniverses(20);
  tree.PlacePlayer(9, "James Kirk", "Captain Kirk", {1001, 5, 1001});
  // A decoy: matching on Kirk instead of the full name would pick record 10 and universe 3.
  tree.PlacePlayer(10, "Kirk", "Someone Else", {1001, 1001, 5});
  EXPECT_EQ(Run(), 0);
  ExpectEntered(Log()[0], "James Kirk", 2);
  EXPECT_EQ(fixture.door().call.UserAlias, "James Kirk");
}

TEST_F(EntryDoor, DriveLettersInDifferentCaseAreDifferentDrives) {
  UniversesOnDriveD();
  tree.universe_dirs[0] = "d:\\TW\\UNIV1\\";
  tree.door_dir = "D:\\BBS\\TW\\";
  EXPECT_EQ(Run(), 0);
  const std::vector<std::string> batch = Batch();
  ASSERT_EQ(batch.size(), 12u);
  EXPECT_EQ(batch[4], "d:");
  EXPECT_EQ(batch[10], "D:");
}

TEST_F(EntryDoor, AnOldBatchFileIsReplacedWhole) {
  // Thirty old lines against ten new ones: writing over the file without cutting it short would
  // leave old lines at the end.
  WriteLines(tree.DoorFile("tw2002.bat"), std::vector<std::string>(30, "old line"));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Batch().size(), 10u);
  EXPECT_EQ(ReadBytes(tree.DoorFile("tw2002.bat")).find("old"), std::string::npos);
}

TEST_F(EntryDoor, AUniverseAtADriveRootStopsAtLine6) {
  UniversesOnDriveD();
  tree.universe_dirs[0] = "D:\\";
  EXPECT_EQ(Run(), 1);
  const std::vector<std::string> batch = Batch();
  EXPECT_EQ(batch, (std::vector<std::string>{"@echo off", "copy twgame.log D: /B /V",
                                             "copy twcorp.dat D: /B /V",
                                             "copy fedbount.dat D: /B /V", "D:"}))
      << "lines 1 to 5 stay";
  EXPECT_NE(ErrorLog().find("Lintel: ERROR #  5  in Line 0  ON 12-20-1993 AT "), std::string::npos)
      << ErrorLog();
  // No universe files were filled in, so the caller is a new player and the entry follows the New
  // Player line, at index 1.
  ExpectEntered(Log()[1], "Kirk", 1);  // the log entry written before stays
}

TEST_F(EntryDoor, ADoorDirectoryAtADriveRootStopsAtLine12) {
  tree.door_dir = "C:\\";
  EXPECT_EQ(Run(), 1);
  const std::vector<std::string> batch = Batch();
  ASSERT_EQ(batch.size(), 9u);  // lines 1 to 11, no drive lines
  EXPECT_EQ(batch.back(), "copy fedbount.dat C: /B /V");
  EXPECT_NE(ErrorLog().find("ERROR #  5  in Line 0 "), std::string::npos);
}

TEST_F(EntryDoor, FailuresEndThroughTheErrorReport) {
  struct Case {
    const char* what;
    std::function<void(UniverseTree&)> spoil;
    int error;
  };
  const std::vector<Case> cases = {
      {"universe 1's directory missing",
       [](UniverseTree& t) { t.universe_dirs[0] = "C:\\NO\\SUCH\\"; }, 76},
      {"a later universe's directory missing",
       [](UniverseTree& t) {
         // As a mirror in universe 1 the player has to be looked for further on, which brings the
         // run to the missing directory of universe 2.
         t.PlacePlayer(17, "Kirk", "Captain Kirk", {1001, 1001, 1001});
         t.universe_dirs[1] = "C:\\NO\\SUCH\\";
       },
       76},
      {"the door directory missing", [](UniverseTree& t) { t.door_dir = "C:\\NO\\DOOR\\"; }, 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(fixture.root() / "TW");
    std::filesystem::remove(fixture.Path("LINTEL.ERR"));
    UniverseTree fresh(fixture.root(), 3);
    fresh.FillUniverses(20);
    // Spoiled only after the universes are filled, so the filling works on good directories.
    c.spoil(fresh);
    tree = fresh;
    tree.WriteConfig();
    // Removed after the configuration is written and just before the run, so the named directories
    // are certainly missing; the check at the end of the loop then shows that the run did not
    // create them.
    std::filesystem::remove_all(fixture.root() / "NO");
    EXPECT_EQ(RunAsIs(), 1);
    EXPECT_NE(ErrorLog().find("ERROR #  " + std::to_string(c.error) + "  in Line 0 "),
              std::string::npos)
        << ErrorLog();
    EXPECT_FALSE(std::filesystem::exists(fixture.root() / "NO"));
  }
}

TEST_F(EntryDoor, ConfigurationFaults) {
  struct Case {
    std::vector<std::string> door_lines;
    int error;
  };
  // The second line is the number of universes. Three announced with two directories given runs
  // out of lines, error 62; zero or a negative number is error 5, even when a directory follows.
  const std::vector<Case> cases = {
      {{"C:\\BBS\\TW\\", "3", "C:\\TW\\UNIV1\\", "C:\\TW\\UNIV2\\"}, 62},
      {{"C:\\BBS\\TW\\", "0"}, 5},
      {{"C:\\BBS\\TW\\", "-1", "C:\\TW\\UNIV1\\"}, 5},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(fixture.Path("LINTEL.ERR"));
    tree.WriteConfig(c.door_lines);
    EXPECT_EQ(RunAsIs(), 1);
    EXPECT_NE(ErrorLog().find("ERROR #  " + std::to_string(c.error) + "  in Line 0 "),
              std::string::npos)
        << ErrorLog();
    // Neither file exists, so a bad configuration stops the run before it writes its batch file or
    // log.
    EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("tw2002.bat")));
    EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexlog.dat")));
  }
}

TEST_F(EntryDoor, ALocalStartReadsTheNamedConfiguration) {
  tree.FillUniverses(20);
  // The drop file still names Kirk, but with LOCAL the caller is SysOp, so record 12 decides the
  // universe.
  tree.PlacePlayer(12, "SysOp", "The Boss", {1001, 1001, 44});
  EXPECT_EQ(Run(tree.config_dos + " LOCAL"), 0);
  ExpectEntered(Log()[0], "SysOp", 3);
  EXPECT_EQ(Batch()[4], "cd\\TW\\UNIV3");
}

}  // namespace

namespace {

// The door directory's lock: a run on its own shares it with other readers and lets go at
// its end; under nexaverse's exclusive hold it does not wait for it at all.
TEST_F(EntryDoor, SharesTheDoorLockAndLetsGoAtTheEnd) {
  tree.FillUniverses(20);
  tree.WriteConfig();
  const std::string door_folder = tree.DoorFile("").string();
  // A wait of 0 makes each attempt succeed or fail at once. The result is tested twice: for an
  // error, and for whether the lock was obtained.
  auto reader = universe::TakeDoorLock(door_folder, universe::LockMode::kShared, 0);
  ASSERT_TRUE(reader && *reader);
  EXPECT_EQ(RunAsIs(), 0);
  for (const std::string& note : fixture.sysop_notes)
    EXPECT_EQ(note.find("not locked"), std::string::npos) << note;
  // The reader must let go first, since an exclusive lock allows no other holder. That the writer
  // then gets it without waiting shows the door has released its own share.
  reader->reset();
  const auto writer = universe::TakeDoorLock(door_folder, universe::LockMode::kExclusive, 0);
  EXPECT_TRUE(writer && *writer);
  // The writer stays held to the end of the test, so this run can finish only because the variable
  // tells the door that the lock is already held on its behalf.
  fixture.SetEnv("NEXAVERSE_LOCK_HELD", "1");
  EXPECT_EQ(RunAsIs(), 0);
  EXPECT_EQ(Batch().size(), 10u);
}

}  // namespace
