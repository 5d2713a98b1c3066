/*
 * Exercises the `universe` and `nexout` code from single bytes up to a whole refresh: record
 * layout, configuration parsing, log texts, file access, which record is written to which
 * universe, and the random draws behind a wormhole. The record, parsing and roll tests work on
 * values in memory, while the file tests lay out a temporary tree that stands for a DOS drive and
 * compare what is on disk afterwards. A player is held once per universe, and sector 1001 marks a
 * copy as a mirror, which means absent; the lookup and refresh tests rest on that rule. Failures
 * are compared by the number their `RuntimeError` carries. Randomness is either scripted, so each
 * draw can be traced, or seeded, so the statistics repeat.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "nexout/wormhole.h"
#include "platform/base/runtime_error.h"
#include "tests/support/door_fixture.h"
#include "tests/support/scripted_random.h"
#include "tests/support/universe_tree.h"
#include "universe/activity_log.h"
#include "universe/config.h"
#include "universe/game_files.h"
#include "universe/move.h"
#include "universe/random.h"
#include "universe/records.h"

namespace {

using namespace testing_support;
using universe::PlayerRecord;

// Runs the body and turns a `RuntimeError` into its number; -1 means that it finished without one,
// which lets a table of cases hold success and failure in one column. An exception of another type
// passes through and fails the test.
template <typename Body>
int ErrorNumberOf(Body&& body) {
  try {
    body();
  } catch (const platform::RuntimeError& failure) {
    return failure.number();
  }
  return -1;
}

// ---- records

TEST(PlayerRecord, TextsAreAsLongAsTheirLengthBytes) {
  PlayerRecord record = MakePlayer("Kirk", "Captain Kirk", 5);
  EXPECT_EQ(record.OwnerName(), "Kirk");
  EXPECT_EQ(record.PlayerName(), "Captain Kirk");
  // Only the length byte changes here, so "Ki" shows that the text is cut by its length and not by
  // a terminator or trailing blanks.
  record.bytes[universe::kOwnerNameLengthOffset] = 2;
  EXPECT_EQ(record.OwnerName(), "Ki");
  record.bytes[universe::kOwnerNameLengthOffset] = 255;  // reaches past the record
  // A length of 255 is clipped to the bytes the record still has: 126 - 43 = 83.
  EXPECT_EQ(record.OwnerName().size(), universe::kPlayerRecordLength - 43);
}

// The sector is little-endian in bytes 92 and 93: 233 + 3 * 256 = 1001 and 162 + 1 * 256 = 418.
// From a high byte of 128 the value turns negative, so 0,128 is 32768 read as -32768.
TEST(PlayerRecord, SectorReadsSigned16Bit) {
  struct Case {
    uint8_t low, high;
    int16_t sector;
  };
  for (const Case& c : {Case{233, 3, 1001}, Case{162, 1, 418}, Case{0, 0, 0}, Case{255, 255, -1},
                        Case{0, 128, -32768}, Case{208, 7, 2000}}) {
    PlayerRecord record;
    record.bytes[92] = c.low;
    record.bytes[93] = c.high;
    EXPECT_EQ(record.Sector(), c.sector) << int(c.low) << "," << int(c.high);
  }
}

TEST(PlayerRecord, SetSectorChangesOnlyTheSectorBytes) {
  const PlayerRecord before = MakePlayer("Kirk", "Captain Kirk", 5, 77);
  // The values fill both bytes in different ways: 2418 is stored as 114 and 9 (9 * 256 = 2304),
  // and 32767, the largest an int16_t holds, as 255 and 127.
  for (int16_t sector :
       {int16_t{1}, int16_t{418}, int16_t{1001}, int16_t{2418}, int16_t{3000}, int16_t{32767}}) {
    PlayerRecord record = before;
    record.SetSector(sector);
    EXPECT_EQ(record.Sector(), sector);
    EXPECT_EQ(record.bytes[92], sector - 256 * (sector / 256));
    EXPECT_EQ(record.bytes[93], sector / 256);
    EXPECT_TRUE(universe::SameOutsideSector(record, before));
    // Compares byte by byte as well, so that the check does not rest on `SameOutsideSector` alone.
    for (size_t i = 0; i < record.bytes.size(); ++i) {
      if (i != 92 && i != 93) {
        ASSERT_EQ(record.bytes[i], before.bytes[i]) << i;
      }
    }
  }
  PlayerRecord record = before;
  // Negative sectors can be read from a file but not set: the setter refuses them with error 5.
  EXPECT_EQ(ErrorNumberOf([&] { record.SetSector(-1); }), 5);
}

// A mirror is a copy of the player with the sector set to 1001, stored as 233 and 3.
// `SameOutsideSector` must accept the pair although one says 418 and the other 1001, and must
// still notice one flipped bit elsewhere.
TEST(PlayerRecord, MirrorIsTheSameRecordAbsent) {
  const PlayerRecord player = MakePlayer("Kirk", "Captain Kirk", 418, 9);
  const PlayerRecord mirror = universe::MirrorOf(player);
  EXPECT_EQ(mirror.Sector(), 1001);
  EXPECT_EQ(mirror.bytes[92], 233);
  EXPECT_EQ(mirror.bytes[93], 3);
  EXPECT_TRUE(universe::SameOutsideSector(mirror, player));
  PlayerRecord other = player;
  other.bytes[100] ^= 1;
  EXPECT_FALSE(universe::SameOutsideSector(other, player));
}

// A record built from what a file held of it: a torn one's missing tail reads as zero, and
// more bytes than a record holds are refused rather than copied past its end.
TEST(PlayerRecord, BuiltFromTheBytesAFileHeld) {
  const PlayerRecord player = MakePlayer("Kirk", "Captain Kirk", 418, 9);
  EXPECT_EQ(universe::RecordFromBytes<PlayerRecord>(player.bytes), player);
  // The cut comes right after the sector's high byte. 418 needs both bytes, as 162 alone would be
  // read without the 256 the high byte adds.
  const auto torn = universe::RecordFromBytes<PlayerRecord>(
      std::span<const uint8_t>(player.bytes).first(universe::kSectorHighOffset + 1));
  EXPECT_EQ(torn.Sector(), 418);
  EXPECT_EQ(torn.OwnerName(), "Kirk");
  EXPECT_EQ(torn.bytes.back(), 0);
  // One byte too many is enough to be refused.
  const std::vector<uint8_t> longer(universe::kPlayerRecordLength + 1, 7);
  EXPECT_EQ(ErrorNumberOf([&] { universe::RecordFromBytes<PlayerRecord>(longer); }), 5);
  // The limit is that of the type asked for: a player's 126 bytes do not fit a ship record's 115.
  EXPECT_EQ(ErrorNumberOf([&] { universe::RecordFromBytes<universe::ShipRecord>(player.bytes); }),
            5);
}

// ---- configuration

TEST(ConfigField, SkipsLeadingBlanksAndEndsAtCommaOrLineEnd) {
  struct Case {
    const char* line;
    const char* value;
  };
  // Blanks before the comma or the line end go too, so "  3 ,x" gives "3". A line with nothing
  // before its comma gives an empty value, not an error.
  for (const Case& c : {Case{"C:\\BBS\\TW\\", "C:\\BBS\\TW\\"}, Case{"   D:\\U2\\", "D:\\U2\\"},
                        Case{"D:\\U2\\   ", "D:\\U2\\"}, Case{"D:\\U2\\, old one", "D:\\U2\\"},
                        Case{"  3 ,x", "3"}, Case{"", ""}, Case{"    ", ""}, Case{",", ""}}) {
    EXPECT_EQ(universe::ConfigField(c.line), c.value) << '"' << c.line << '"';
  }
}

// The lines of a file; past its end the kit raises error 62.
std::function<std::string()> LinesOf(std::vector<std::string> lines) {
  // The lines and the position sit behind shared pointers because a `std::function` may be copied:
  // copies then go on from the same line instead of starting over, and the lines outlive this
  // call.
  auto shared = std::make_shared<std::vector<std::string>>(std::move(lines));
  auto next = std::make_shared<size_t>(0);
  return [shared, next] {
    if (*next >= shared->size()) throw platform::RuntimeError(62, "past the end");
    return (*shared)[(*next)++];
  };
}

TEST(ParseUniverseConfig, ReadsDoorDirectoryCountAndUniverses) {
  // Read in order: the door's directory, the count N, then N universe lines. With N = 3 the sixth
  // line is left unread, and text after a comma is dropped from a directory.
  const universe::UniverseConfig config = universe::ParseUniverseConfig(
      LinesOf({" C:\\BBS\\TW\\ ", "3", "D:\\TW\\UNIV1\\", "D:\\TW\\UNIV2\\,spare",
               "D:\\TW\\UNIV3\\", "D:\\NOT\\READ\\"}));
  EXPECT_EQ(config.DoorDirectory, "C:\\BBS\\TW\\");
  EXPECT_EQ(config.Universes.N, 3);
  EXPECT_EQ(config.Universes.Directories,
            (std::vector<std::string>{"D:\\TW\\UNIV1\\", "D:\\TW\\UNIV2\\", "D:\\TW\\UNIV3\\"}));
  // Universes are numbered from 1, so 2 is the second line. Both 0 and N + 1 raise error 9 rather
  // than reaching outside the list.
  EXPECT_EQ(config.Universes.Directory(2), "D:\\TW\\UNIV2\\");
  EXPECT_EQ(ErrorNumberOf([&] { config.Universes.Directory(4); }), 9);
  EXPECT_EQ(ErrorNumberOf([&] { config.Universes.Directory(0); }), 9);
}

TEST(ParseUniverseConfig, FailuresCarryTheirNumbers) {
  struct Case {
    std::vector<std::string> lines;
    int error;
  };
  // Two kinds of failure: a count that is zero, negative or not a number is refused with 5, while
  // a count larger than the lines present runs into the reader's own 62. The file with no count
  // line also ends in 62.
  const std::vector<Case> cases = {
      {{"C:\\D\\", "3", "C:\\U1\\", "C:\\U2\\"}, 62},  // fewer universe lines than N
      {{"C:\\D\\"}, 62},
      {{"C:\\D\\", "0", "C:\\U1\\"}, 5},
      {{"C:\\D\\", "-2", "C:\\U1\\"}, 5},
      {{"C:\\D\\", "none", "C:\\U1\\"}, 5},
      {{"C:\\D\\", "99999", "C:\\U1\\"}, 62},  // saturates at 32767 lines, not an overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorNumberOf([&] { universe::ParseUniverseConfig(LinesOf(c.lines)); }), c.error)
        << c.lines.size() << " lines";
  }
}

// The file read on its own (nexstat, nexaverse) skips the kit's lines as the kit reads them.
TEST(ReadUniverseConfigFile, TheDoorsLinesStartWhereTheKitStopsReading) {
  TempDir dir;
  // Maps drive C: onto the temporary folder, so `C:\NEXA.CFG` is the file written below.
  const platform::DosFiles files({{"LINTEL_DRIVE_C", dir.path().string()}});
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    int error;  // -1 when the door's lines are read
  };
  // The file named on the first line decides how many lines are skipped: four for DOOR.SYS, six
  // for GTUSER.BBS, whose name is recognised in lower case and with trailing blanks. If only four
  // were skipped there, the "2" would be taken for the door's directory. With the port alone the
  // end comes before the node has been read, hence 62.
  const Case cases[] = {
      {"four kit lines",
       {"C:\\BBS\\DOOR.SYS", "BBS", "First", "Last", "C:\\TW\\", "1", "D:\\U1\\"},
       -1},
      {"GTUSER.BBS's port and node",
       {"c:\\bbs\\gtuser.bbs  ", "BBS", "First", "Last", "2", "5", "C:\\TW\\", "1", "D:\\U1\\"},
       -1},
      {"GTUSER.BBS with the port alone", {"C:\\GTUSER.BBS", "BBS", "First", "Last", "2"}, 62},
      {"fewer lines than the kit's", {"C:\\BBS\\DOOR.SYS", "BBS", "First"}, 62},
  };
  for (const Case& c : cases) {
    WriteLines(dir.path() / "NEXA.CFG", c.lines);
    universe::UniverseConfig config;
    EXPECT_EQ(
        ErrorNumberOf([&] { config = universe::ReadUniverseConfigFile(files, "C:\\NEXA.CFG"); }),
        c.error)
        << c.name;
    // After a failure `config` still holds its defaults, so there is nothing to compare.
    if (c.error != -1) continue;
    EXPECT_EQ(config.DoorDirectory, "C:\\TW\\") << c.name;
    EXPECT_EQ(config.Universes.Directories, std::vector<std::string>{"D:\\U1\\"}) << c.name;
  }
  // A missing file has its own number, 53, apart from the 62 of a file that is too short.
  EXPECT_EQ(ErrorNumberOf([&] { universe::ReadUniverseConfigFile(files, "C:\\NONE.CFG"); }), 53);
}

// ---- activity log

TEST(ActivityLog, EntriesByteForByte) {
  // A time with one-digit hour and second values, so the expected texts also pin the zero padding:
  // 3:20:05 must appear as 03:20:05. The doubled blanks and the number of stars belong to the
  // format as well.
  const platform::LocalTime now{1993, 12, 20, 3, 20, 5};
  EXPECT_EQ(universe::EntryLogLines("Kirk", 2, false, now),
            (std::vector<std::string>{"Kirk Entered Universe #  2  at 03:20:05, 12-20-1993",
                                      std::string(71, '*')}));
  EXPECT_EQ(universe::EntryLogLines("New One", 1, true, now),
            (std::vector<std::string>{"*****     New Player     *****",
                                      "New One Entered Universe #  1  at 03:20:05, 12-20-1993",
                                      std::string(71, '*')}));
  EXPECT_EQ(universe::WormholeLogLines("Kirk", 2, 3, now),
            (std::vector<std::string>{"Kirk", "Was in universe  2  and is now in universe  3 ",
                                      "12-20-1993    03:20:05", std::string(54, '*')}));
}

TEST(ActivityLog, AppendsEachEntryWithCrLfAndCreatesTheFile) {
  DoorFixture fixture;
  UniverseTree tree(fixture.root(), 1);
  tree.WriteConfig();
  lintel::Door& door = fixture.MakeDoor("");
  universe::UniverseConfig config;
  // The log's place comes from the door's directory alone, so the universe table can stay empty.
  config.DoorDirectory = tree.door_dir;
  universe::AppendLogEntry(door.files(), config, {"one", "two"});
  universe::AppendLogEntry(door.files(), config, {"three"});
  // The second call must add to the first entry, not replace it, and the last line gets its CR LF
  // too, so that the next entry starts on a line of its own.
  EXPECT_EQ(ReadBytes(tree.DoorFile("nexlog.dat")), "one\r\ntwo\r\nthree\r\n");
}

// ---- universe files

class UniverseFiles : public ::testing::Test {
 protected:
  UniverseFiles() : tree(fixture.root(), 3) {
    tree.WriteConfig();
    door = &fixture.MakeDoor("");
    table.N = 3;
    table.Directories = tree.universe_dirs;
  }
  const platform::DosFiles& files() { return door->files(); }
  // The universes' files as a fresh run opens them.
  universe::UniverseFiles Game() { return universe::UniverseFiles(files(), table); }

  // The order of these members matters: `tree` is built from `fixture.root()`, so the fixture must
  // be constructed before it and destroyed after it.
  DoorFixture fixture;
  UniverseTree tree;
  lintel::Door* door = nullptr;
  // `Game()` builds its files from this table on each call, so a test can change a directory here
  // and have the next `Game()` use it.
  universe::UniverseTable table;
};

TEST_F(UniverseFiles, FindPlayerMatchesOwnerByteForByte) {
  // Gives record n the owner "Other n", the neighbours among which the search has to pick the
  // right one.
  tree.FillUniverses(30);
  tree.PlacePlayer(17, "Kirk", "Captain Kirk", {1001, 418, 1001});
  PutPlayer(tree.Players(1), 1, MakePlayer("Spock", "game record", 0));  // never a player
  PutPlayer(tree.Players(1), 153, MakePlayer("Spock", "past the slots", 0));
  PutPlayer(tree.Players(1), 20, MakePlayer("", "nobody", 0));
  struct Case {
    const char* name;
    int record;
  };
  // "Other 3" and "Other 30" show that a common beginning is no match, and "Kirk " that a trailing
  // blank counts. "Spock" stands only in records 1 and 153, so finding him would mean that the
  // search had left the player slots.
  for (const Case& c : {Case{"Kirk", 17}, Case{"kirk", -1}, Case{"Kirk ", -1}, Case{"Other 3", 3},
                        Case{"Other 30", 30}, Case{"Spock", -1},
                        // An empty name (an empty or garbage drop file) is no one's, though
                        // record 20's owner is empty too.
                        Case{"", -1}}) {
    EXPECT_EQ(Game().FindPlayer(c.name), c.record) << c.name;
  }
}

TEST_F(UniverseFiles, FindPlayerWithMissingOrShortFiles) {
  // No universe file exists yet: that means "not found", not an error.
  EXPECT_EQ(Game().FindPlayer("Kirk"), -1);
  EXPECT_FALSE(std::filesystem::exists(tree.Players(1)));  // nothing created
  tree.PlacePlayer(17, "Kirk", "Captain Kirk", {418});
  // Leaves 125 of record 17's 126 bytes. The name at its front is intact, yet a record that is not
  // whole gives no match.
  std::filesystem::resize_file(tree.Players(1), 17 * 126 - 1);  // record 17 is cut short
  EXPECT_EQ(Game().FindPlayer("Kirk"), -1);
  // A missing folder is a wrong path, reported.
  table.Directories[0] = "C:\\NO\\SUCH\\";
  EXPECT_EQ(ErrorNumberOf([&] { Game().FindPlayer("Kirk"); }), 76);
}

TEST_F(UniverseFiles, LocateTakesTheFirstPresentCopy) {
  struct Case {
    std::vector<int16_t> sectors;
    int universe;
  };
  // Only 1001 means absent: 0, -5, 1500 and 2418 all count as present. The search stops at the
  // first such copy, so {1001, 1500, 7} gives 2 although universe 3 holds the player too. When all
  // are mirrors the result is 0.
  const std::vector<Case> cases = {
      {{418, 1001, 1001}, 1},  {{1001, 1001, 7}, 3}, {{1001, 1500, 7}, 2},
      {{1001, 1001, 1001}, 0}, {{1001, 0, 1001}, 2}, {{1001, -5, 1001}, 2},
      {{1001, 2418, 1001}, 2},
  };
  for (const Case& c : cases) {
    tree.PlacePlayer(17, "Kirk", "Captain Kirk", c.sectors);
    const universe::PlayerLocation location = Game().Locate(17);
    EXPECT_EQ(location.universe, c.universe) << c.sectors[0] << c.sectors[1] << c.sectors[2];
    ASSERT_TRUE(location.record);
    // With the player nowhere, the record handed back is the last one read, that of universe 3.
    const int read_last = c.universe == 0 ? 3 : c.universe;
    EXPECT_EQ(location.record->Sector(), c.sectors[read_last - 1]);
  }
}

TEST_F(UniverseFiles, RecordsBeyondTheEndDoNotCountAsTheLocation) {
  tree.PlacePlayer(17, "Kirk", "Captain Kirk", {1001, 1001, 500});
  // Record 17 keeps 50 bytes here, which ends before its sector at bytes 92 and 93, so this copy
  // cannot say whether the player is present and the search goes on to universe 3.
  std::filesystem::resize_file(tree.Players(2), 16 * 126 + 50);  // a short last record
  std::filesystem::remove(tree.Players(1));
  universe::PlayerLocation location = Game().Locate(17);
  EXPECT_EQ(location.universe, 3);
  // Now the file ends after record 10, so record 17 is missing entirely and no universe is left
  // that could hold the player.
  std::filesystem::resize_file(tree.Players(3), 10 * 126);
  location = Game().Locate(17);
  EXPECT_EQ(location.universe, 0);
  EXPECT_FALSE(location.record);  // universe N's copy is not whole
  EXPECT_FALSE(std::filesystem::exists(tree.Players(1)));
}

// A record the file ends inside (a torn write by the game) is no mirror: when its Sector
// bytes are there and say present, the player is there, and the record is not whole.
TEST_F(UniverseFiles, ATornRecordWithItsSectorCountsAsTheLocation) {
  struct Case {
    const char* what;
    int16_t sector_in_2;
    uintmax_t length_of_2;
    int universe;
  };
  // The sector's bytes are 92 and 93, so 94 bytes of the record are just enough to read it and 93
  // are one too few. A torn copy that reads 1001 does not hold the player, and the search goes on
  // to universe 3, where sector 500 is found.
  const std::vector<Case> cases = {
      {"sector bytes there, present", 418, 16 * 126 + 94, 2},
      {"most of it there, present", 418, 16 * 126 + 125, 2},
      {"sector bytes there, a mirror", 1001, 16 * 126 + 100, 3},
      {"sector bytes cut off", 418, 16 * 126 + 93, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree.PlacePlayer(17, "Kirk", "Captain Kirk", {1001, c.sector_in_2, 500});
    std::filesystem::resize_file(tree.Players(2), c.length_of_2);
    const universe::PlayerLocation location = Game().Locate(17);
    EXPECT_EQ(location.universe, c.universe);
    // Universe 2 is reported as torn even when the player turns up in universe 3.
    // `CheckNoTornRecord` then refuses record 17 with 62 on a fresh set of files, without a
    // `Locate` before it, while record 16, which is whole in the same file, passes.
    EXPECT_EQ(location.torn, std::vector<int>{2});
    EXPECT_EQ(location.record.has_value(), c.universe == 3) << "only a whole record is handed back";
    EXPECT_EQ(ErrorNumberOf([&] { Game().CheckNoTornRecord(17); }), 62);
    EXPECT_EQ(ErrorNumberOf([&] { Game().CheckNoTornRecord(16); }), -1);
  }
}

TEST_F(UniverseFiles, WriteRewritesOneRecordInPlace) {
  tree.FillUniverses(20);
  const std::string before = ReadBytes(tree.Ships(2));
  const universe::ShipRecord ship = MakeShip(99);
  Game().Write(2, universe::GameFile::kShips, 17, ship.bytes);
  const std::string after = ReadBytes(tree.Ships(2));
  ASSERT_EQ(after.size(), before.size());
  // Ship records are 115 bytes, so record 17 covers bytes 1840 to 1954; what lies before and after
  // must stay as it was.
  EXPECT_EQ(after.substr(0, 16 * 115), before.substr(0, 16 * 115));
  EXPECT_EQ(after.substr(17 * 115), before.substr(17 * 115));
  EXPECT_EQ(Game().ReadShip(2, 17), ship);
  // A missing file is created, under the doors' spelling.
  const PlayerRecord player = MakePlayer("Kirk", "Captain Kirk", 418);
  std::filesystem::remove_all(tree.Host(tree.universe_dirs[2]));
  // The folder is made again empty, since only the file may be missing for a write to create it.
  std::filesystem::create_directories(tree.Host(tree.universe_dirs[2]));
  Game().Write(3, universe::GameFile::kPlayers, 4, player.bytes);
  // Writing record 4 first makes the file 504 bytes long, with room for records 1 to 3 before it.
  EXPECT_EQ(std::filesystem::file_size(tree.Host(tree.universe_dirs[2] + "TWDATA.DAT")), 4 * 126);
  EXPECT_EQ(Game().ReadPlayer(3, 4), player);
  // Reading past the end of a file, or from a file that does not exist, gives an empty result and
  // no error.
  EXPECT_FALSE(Game().ReadPlayer(3, 5));
  EXPECT_FALSE(Game().ReadShip(3, 1));
}

TEST_F(UniverseFiles, WritableCheckFindsAFileThatCannotBeWritten) {
  tree.FillUniverses(5);
  Game().CheckWritable();
  std::filesystem::remove(tree.Ships(3));
  // A folder under the file's name cannot be opened for writing even by root, so the test does not
  // depend on the user it runs as.
  std::filesystem::create_directory(tree.Ships(3));
  EXPECT_EQ(ErrorNumberOf([&] { Game().CheckWritable(); }), 75);
}

TEST_F(UniverseFiles, WritableCheckCreatesNothing) {
  tree.FillUniverses(5);
  std::filesystem::remove(tree.Ships(2));
  Game().CheckWritable();  // a missing file may still be created
  EXPECT_FALSE(std::filesystem::exists(tree.Ships(2)));
  // A missing file is acceptable because a write can create it, but a missing folder is not, and
  // is reported as 76.
  std::filesystem::remove_all(tree.Host(tree.universe_dirs[2]));
  EXPECT_EQ(ErrorNumberOf([&] { Game().CheckWritable(); }), 76);
  EXPECT_FALSE(std::filesystem::exists(tree.Ships(2)));
}

// Descriptors this process holds, from the kernel's own table.
size_t OpenDescriptors() {
  // Walking the folder takes a descriptor itself, which is counted too. That happens in each call
  // alike, so comparing two counts stays correct.
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// A run's files serve the lookup, the checks and the writes until Close lets every one go;
// a file missing when first looked for is looked for again. (How many a run holds is
// universe_bench's "files open".)
TEST_F(UniverseFiles, ARunKeepsItsFilesUntilClose) {
  tree.PlacePlayer(17, "Kirk", "Captain Kirk", {1001, 1001, 418});
  std::filesystem::remove(tree.Ships(2));
  // Taken before the files are built, as the count that `Close` must bring back.
  const size_t before = OpenDescriptors();
  universe::UniverseFiles game(files(), table, platform::RecordAccess::kWriteIfAllowed);
  EXPECT_EQ(game.FindPlayer("Kirk"), 17);
  EXPECT_EQ(game.Locate(17).universe, 3);
  // The absence must not be remembered: the same object has to find the ship once the file
  // appears.
  EXPECT_FALSE(game.ReadShip(2, 17));
  PutShip(tree.Ships(2), 17, MakeShip(5));  // another program creates it meanwhile
  EXPECT_EQ(game.ReadShip(2, 17), MakeShip(5));
  game.CheckWritable();
  game.CheckNoTornRecord(17);
  const PlayerRecord mirror = universe::MirrorOf(*game.ReadPlayer(3, 17));
  // Writes through the files that the lookup has already opened, the case in which the access mode
  // chosen above matters.
  for (int i = 1; i <= 2; ++i) game.Write(i, universe::GameFile::kPlayers, 17, mirror.bytes);
  EXPECT_GT(OpenDescriptors(), before);
  game.Close();
  EXPECT_EQ(OpenDescriptors(), before);
  // Read back from the host's files directly, not through `game`, so the bytes are shown to have
  // reached them.
  EXPECT_EQ(GetPlayer(tree.Players(1), 17), mirror);
  EXPECT_EQ(GetPlayer(tree.Players(2), 17), mirror);
}

// Two refreshes of record 17's ship in every universe under a descriptor limit of 64;
// the exit code says whether every universe holds the second one.
int RefreshUnderALowLimit(const platform::DosFiles& drive, const universe::UniverseTable& wide,
                          const UniverseTree& tree) {
  // Sets the soft and the hard limit together, which the process cannot undo without privileges,
  // so this may only run in a child process. A result of 2 means that the limit could not be set,
  // and 1 that some universe lacks the second ship.
  const struct rlimit low = {64, 64};
  if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return 2;
  universe::UniverseFiles game(drive, wide, platform::RecordAccess::kWriteIfAllowed);
  // The second round has to use files again that were let go during the first. It writes
  // `MakeShip(41)` over `MakeShip(40)`, so a universe that missed only the last write is noticed.
  for (int round = 0; round < 2; ++round) {
    game.Locate(17);
    game.CheckWritable();
    game.CheckNoTornRecord(17);
    const universe::ShipRecord ship = MakeShip(static_cast<uint8_t>(40 + round));
    for (int i = 1; i <= wide.N; ++i) game.Write(i, universe::GameFile::kShips, 17, ship.bytes);
  }
  // Frees the descriptors before the check below opens the ship files by itself under the same low
  // limit.
  game.Close();
  for (int i = 1; i <= wide.N; ++i) {
    if (GetShip(tree.Ships(i), 17) != MakeShip(41)) return 1;
  }
  return 0;
}

// Under a descriptor limit far below two files a universe, the files opened longest ago
// are let go and opened again when next used: a big refresh still completes, every byte in
// place. Run in a child, as the hard limit cannot be raised again.
TEST_F(UniverseFiles, ARefreshPastTheDescriptorLimitCompletes) {
  // 60 universes with two files each make 120 files, nearly twice the limit of 64.
  constexpr int kUniverses = 60;
  UniverseTree big(fixture.root() / "big", kUniverses);
  big.WriteConfig();
  // With mirrors everywhere, `Locate` finds no copy to stop at and has to read all 60 player
  // files.
  big.PlacePlayer(17, "Kirk", "Captain Kirk", std::vector<int16_t>(kUniverses, 1001));
  universe::UniverseTable wide;
  wide.N = kUniverses;
  wide.Directories = big.universe_dirs;
  const platform::DosFiles drive({{"LINTEL_DRIVE_C", (fixture.root() / "big").string()}});
  // `_Exit` ends the child without exit handlers or static destructors, so it cleans up nothing
  // that the parent still uses.
  EXPECT_EXIT(std::_Exit(RefreshUnderALowLimit(drive, wide, big)), ::testing::ExitedWithCode(0),
              "");
}

// ---- the refresh

// A refresh's writes as a sink sees them: "P3" the player's own record into universe 3,
// "M1" the mirror into universe 1, "S1" the ship; each write's bytes checked as it comes.
class WrittenWrites final : public universe::RecordSink {
 public:
  // Keeps a reference, so the refresh must outlive the sink.
  explicit WrittenWrites(const universe::Refresh& refresh) : refresh_(refresh) {}
  void WriteRecord(int universe, universe::GameFile file, int record,
                   std::span<const uint8_t> bytes) override {
    EXPECT_EQ(record, refresh_.record);
    const std::vector<uint8_t> got(bytes.begin(), bytes.end());
    // The mirror is compared before the player's own record. The two differ only in the sector, so
    // a refresh whose player stood at 1001 would have its own write noted as "M"; the cases use
    // 418.
    const PlayerRecord mirror = universe::MirrorOf(refresh_.player);
    // Stays "?" when the bytes are none of the expected ones, so a wrong record shows up in the
    // compared string.
    std::string kind = "?";
    if (file == universe::GameFile::kShips) {
      if (got == std::vector<uint8_t>(refresh_.ship.bytes.begin(), refresh_.ship.bytes.end()))
        kind = "S";
    } else if (got == std::vector<uint8_t>(mirror.bytes.begin(), mirror.bytes.end())) {
      kind = "M";
    } else if (got ==
               std::vector<uint8_t>(refresh_.player.bytes.begin(), refresh_.player.bytes.end())) {
      kind = "P";
    }
    writes += (writes.empty() ? "" : " ") + kind + std::to_string(universe);
  }
  std::string writes;

 private:
  const universe::Refresh& refresh_;
};

TEST(WriteRefresh, WhichRecordGoesWhereOncePerFolder) {
  struct Case {
    const char* what;
    std::vector<uint64_t> folders;  // each line's folder
    int own;
    bool own_written;
    const char* writes;
  };
  const Case cases[] = {
      {"no wormhole", {1, 2, 3}, 2, false, "M1 S1 M3 S3"},
      {"a wormhole's landing", {1, 2, 3}, 3, true, "P3 S3 M1 S1 M2 S2"},
      {"a landing in universe 1", {1, 2, 3}, 1, true, "P1 S1 M2 S2 M3 S3"},
      {"a single universe", {1}, 1, false, ""},
      {"the player's folder named again by line 4", {1, 2, 3, 2}, 2, false, "M1 S1 M3 S3"},
      {"a landing on line 4, the folder of line 2", {1, 2, 3, 2}, 4, true, "P4 S4 M1 S1 M3 S3"},
      {"lines 1 and 3 one folder: written once, by line 1", {1, 2, 1}, 2, false, "M1 S1"},
  };
  for (const Case& c : cases) {
    std::vector<platform::FolderId> folders;
    // The device is the same for all, so here the inode alone tells folders apart.
    for (const uint64_t inode : c.folders) folders.push_back({.device = 8, .inode = inode});
    const universe::Refresh refresh = {.record = 17,
                                       .own = c.own,
                                       .own_written = c.own_written,
                                       .player = MakePlayer("Kirk", "Captain Kirk", 418, 9),
                                       .ship = MakeShip(9)};
    WrittenWrites sink(refresh);
    universe::WriteRefresh(folders, refresh, sink);
    EXPECT_EQ(sink.writes, c.writes) << c.what;
  }
}

// ---- random draws

TEST(RandomSource, SeedRepeatsAndDrawsStayInRange) {
  universe::SeededRandom a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 200; ++i) {
    const int value = a.Draw(6);
    EXPECT_EQ(value, b.Draw(6));
    EXPECT_GE(value, 0);
    EXPECT_LT(value, 6);
    // `|=` does not short-circuit, so `c` draws in each round and stays in step with the others
    // even after a difference has been seen.
    differs |= value != c.Draw(6);
  }
  EXPECT_TRUE(differs);
  // A range of 1 leaves only 0, and a range of 0 leaves no value at all, hence error 5.
  EXPECT_EQ(a.Draw(1), 0);
  EXPECT_EQ(ErrorNumberOf([&] { a.Draw(0); }), 5);
}

TEST(RandomSource, SeedComesFromTheEnvironment) {
  auto seeded = universe::MakeRandomSource({{"NEXAVERSE_SEED", "1234"}});
  // A numeric setting must give the same draws as passing that number directly; a text such as
  // "demo" needs only to repeat itself.
  universe::SeededRandom same(1234);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(seeded->Draw(1000), same.Draw(1000));
  auto text_a = universe::MakeRandomSource({{"NEXAVERSE_SEED", "demo"}});
  auto text_b = universe::MakeRandomSource({{"NEXAVERSE_SEED", "demo"}});
  for (int i = 0; i < 20; ++i) EXPECT_EQ(text_a->Draw(1000), text_b->Draw(1000));
  auto entropy_a = universe::MakeRandomSource({});
  auto entropy_b = universe::MakeRandomSource({});
  bool differs = false;
  // With 20 draws out of 2^30 values each, two independent sources agreeing throughout is
  // practically impossible, so this does not fail by chance.
  for (int i = 0; i < 20; ++i) differs |= entropy_a->Draw(1 << 30) != entropy_b->Draw(1 << 30);
  EXPECT_TRUE(differs);
}

// A script that exports the setting empty has given no seed: the draws must not repeat.
TEST(RandomSource, AnEmptySeedSettingIsNoSeed) {
  auto empty_a = universe::MakeRandomSource({{"NEXAVERSE_SEED", ""}});
  auto empty_b = universe::MakeRandomSource({{"NEXAVERSE_SEED", ""}});
  bool differs = false;
  for (int i = 0; i < 20; ++i) differs |= empty_a->Draw(1 << 30) != empty_b->Draw(1 << 30);
  EXPECT_TRUE(differs);
}

// ---- the wormhole roll

TEST(WormholeRoll, OnlyASixHitsAndThenTargetAndDigitsAreDrawn) {
  // The script supplies the draws and `ranges` records what was asked for. A 4 is no hit, and a
  // miss must end after that one draw.
  ScriptedRandom miss{4};
  EXPECT_FALSE(nexout::RollWormhole(miss, 500, 3).hit);
  EXPECT_EQ(miss.ranges, std::vector<int>{6});

  // The 5 hits, the 2 selects universe 2 + 1 = 3, and the digits 4, 1, 7 give 417 + 1 = sector
  // 418.
  ScriptedRandom hit{5, 2, 4, 1, 7};
  const nexout::WormholeRoll roll = nexout::RollWormhole(hit, 500, 3);
  EXPECT_TRUE(roll.hit);
  EXPECT_EQ(roll.target, 3);
  EXPECT_EQ(roll.sector, 418);
  EXPECT_EQ(hit.ranges, (std::vector<int>{6, 3, 10, 10, 10}));

  // From a sector above 2000 the landing stays above 2000: digits 9, 9, 9 give 2000 + 999 + 1 =
  // 3000, and three zeros give 2001.
  ScriptedRandom cloaked{5, 0, 9, 9, 9};
  const nexout::WormholeRoll cloak = nexout::RollWormhole(cloaked, 2500, 3);
  EXPECT_EQ(cloak.target, 1);
  EXPECT_EQ(cloak.sector, 3000);
  ScriptedRandom lowest{5, 0, 0, 0, 0};
  EXPECT_EQ(nexout::RollWormhole(lowest, 2001, 1).sector, 2001);
}

// Sectors 1001 to 2000 do not roll; 1000 and 2001 are the nearest ones that do. Zero and negative
// sectors roll as well.
TEST(WormholeRoll, RollsOutsideTheAbsentAndPresentBand) {
  for (int16_t sector : {int16_t{-32768}, int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{1000},
                         int16_t{2001}, int16_t{32767}}) {
    EXPECT_TRUE(nexout::RollsForWormhole(sector)) << sector;
  }
  for (int16_t sector : {int16_t{1001}, int16_t{1002}, int16_t{1500}, int16_t{2000}}) {
    EXPECT_FALSE(nexout::RollsForWormhole(sector)) << sector;
  }
}

double ChiSquare(const std::vector<double>& observed, double expected_each) {
  double sum = 0;
  for (double count : observed)
    sum += (count - expected_each) * (count - expected_each) / expected_each;
  return sum;
}

// Pearson's test of independence on a table of counts.
double IndependenceChiSquare(const std::vector<std::vector<double>>& table) {
  // The table must have at least one row, rows of equal length, and a count in each row and
  // column; an empty one would make an expected value 0 and the sum NaN.
  const size_t rows = table.size(), columns = table[0].size();
  std::vector<double> row_sum(rows), column_sum(columns);
  double total = 0;
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < columns; ++c) {
      row_sum[r] += table[r][c];
      column_sum[c] += table[r][c];
      total += table[r][c];
    }
  }
  double sum = 0;
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < columns; ++c) {
      // If rows and columns are independent, a cell's share is its row's share times its column's
      // share of the total.
      const double expected = row_sum[r] * column_sum[c] / total;
      sum += (table[r][c] - expected) * (table[r][c] - expected) / expected;
    }
  }
  return sum;
}

// Seeded, so the figures are the same on every run; the bounds lie far beyond what a
// uniform, independent source gives (p well below 0.0001) and far below what a skewed or
// coupled one gives.
TEST(WormholeRoll, DrawsAreUniformAndIndependent) {
  constexpr int kUniverses = 5;
  constexpr long kRolls = 120000;
  universe::SeededRandom random(20261220);
  double hits = 0;
  std::vector<double> targets(kUniverses), hundreds(10), tens(10), units(10);
  std::vector<std::vector<double>> target_by_hundreds(kUniverses, std::vector<double>(10));
  std::vector<std::vector<double>> hundreds_by_tens(10, std::vector<double>(10));
  std::vector<std::vector<double>> tens_by_units(10, std::vector<double>(10));
  std::vector<std::vector<double>> hit_after_hit(2, std::vector<double>(2));
  bool last_hit = false;
  for (long i = 0; i < kRolls; ++i) {
    const nexout::WormholeRoll roll = nexout::RollWormhole(random, 500, kUniverses);
    // Counted before misses are skipped, since this table pairs each roll with the one before it.
    // The first roll has no predecessor and is paired with a miss.
    hit_after_hit[last_hit][roll.hit]++;
    last_hit = roll.hit;
    if (!roll.hit) continue;
    ++hits;
    // Undoes the + 1 of the roll to get the digits back: 418 becomes 417, then 4, 1 and 7.
    // Starting from sector 500 keeps the result within 1 to 1000, so `h` stays below 10.
    const int digits = roll.sector - 1;
    const int h = digits / 100, t = digits / 10 % 10, u = digits % 10;
    targets[roll.target - 1]++;
    hundreds[h]++;
    tens[t]++;
    units[u]++;
    target_by_hundreds[roll.target - 1][h]++;
    hundreds_by_tens[h][t]++;
    tens_by_units[t][u]++;
  }
  // One in six: 20000 expected, standard deviation about 129.
  EXPECT_NEAR(hits, kRolls / 6.0, 700);
  // The expected counts come from the hits actually made, not from a sixth of the rolls, so a
  // deviation in the hit rate does not disturb these figures. The degrees of freedom are cells
  // less one, here 5 - 1 = 4.
  EXPECT_LT(ChiSquare(targets, hits / kUniverses), 30.0);  // 4 degrees of freedom
  EXPECT_LT(ChiSquare(hundreds, hits / 10.0), 40.0);       // 9
  EXPECT_LT(ChiSquare(tens, hits / 10.0), 40.0);
  EXPECT_LT(ChiSquare(units, hits / 10.0), 40.0);
  // For a table they are (rows - 1) * (columns - 1): 4 * 9 = 36 here, then 9 * 9 = 81, and 1 for
  // the table of two by two.
  EXPECT_LT(IndependenceChiSquare(target_by_hundreds), 90.0);  // 36
  EXPECT_LT(IndependenceChiSquare(hundreds_by_tens), 150.0);   // 81
  EXPECT_LT(IndependenceChiSquare(tens_by_units), 150.0);
  EXPECT_LT(IndependenceChiSquare(hit_after_hit), 20.0);  // 1
}

}  // namespace
