#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "nexout/wormhole_door.h"
#include "nexstat/status.h"
#include "tests/support/door_fixture.h"
#include "tests/support/door_sys_sample.h"
#include "tests/support/faults.h"
#include "tests/support/scripted_random.h"
#include "tests/support/universe_tree.h"
#include "universe/random.h"

namespace {

using namespace testing_support;
using universe::PlayerRecord;
using universe::ShipRecord;

constexpr int kRecord = kKirkRecord;
constexpr uint8_t kPlayed = kPlayedSeed;
constexpr uint8_t kStale = kStaleSeed;

class WormholeDoor : public ::testing::Test {
 protected:
  WormholeDoor() : tree(fixture.root(), 3) {
    fixture.line.AnswerProbe();
    tree.WriteDoorSys("James Kirk", "Kirk");
  }

  // Record 17 of every universe at the given sectors with stale copies, and the played
  // record and ship in universe `played` (0: none).
  void Place(const std::vector<int16_t>& sectors, int played) {
    tree.FillUniverses(20);
    tree.PlaceAfterGame(sectors, played);
  }

  int Run(const std::vector<int>& draws) {
    tree.WriteConfig();
    return RunAsIs(draws);
  }
  int RunAsIs(const std::vector<int>& draws) {
    random = std::make_unique<ScriptedRandom>(draws);
    fixture.MakeDoor(tree.config_dos);
    const int code =
        fixture.Run([this](lintel::Door& door) { nexout::RunWormholeDoor(door, *random); });
    EXPECT_EQ(random->left(), 0u) << "scripted draws left over";
    return code;
  }

  PlayerRecord Player(int u) { return GetPlayer(tree.Players(u), kRecord).value(); }
  ShipRecord Ship(int u) { return GetShip(tree.Ships(u), kRecord).value(); }
  std::vector<std::string> Log() { return SplitCrLf(ReadBytes(tree.DoorFile("nexlog.dat"))); }
  std::string ErrorLog() { return ReadBytes(fixture.Path("LINTEL.ERR")); }
  // The run ends through the error trap with `error` at location 0, every universe file as
  // `spoil` left it.
  void ExpectStoppedBeforeWriting(const std::function<void()>& spoil, int error) {
    spoil();
    const std::string before = tree.GameFileBytes();
    EXPECT_EQ(RunAsIs({}), 1);
    EXPECT_NE(ErrorLog().find("ERROR #  " + std::to_string(error) + "  in Line 0 "),
              std::string::npos)
        << ErrorLog();
    EXPECT_EQ(tree.GameFileBytes(), before);
  }
  int Nexstat(std::string* table = nullptr) {
    std::ostringstream out, err;
    const platform::DosFiles files({{"LINTEL_DRIVE_C", fixture.root().string()}});
    const int code = nexstat::RunNexstat({tree.config_dos}, files, out, err);
    if (table) *table = out.str();
    return code;
  }
  bool Sent(const std::string& text) { return fixture.line.sent().find(text) != std::string::npos; }

  DoorFixture fixture;
  UniverseTree tree;
  std::unique_ptr<ScriptedRandom> random;
};

void ExpectMoveLogged(const std::vector<std::string>& log, int from, int to) {
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "Kirk");
  EXPECT_EQ(log[1], "Was in universe  " + std::to_string(from) + "  and is now in universe  " +
                        std::to_string(to) + " ");
  EXPECT_TRUE(std::regex_match(log[2], std::regex("12-20-1993    03:2\\d:\\d\\d"))) << log[2];
  EXPECT_EQ(log[3], std::string(54, '*'));
}

TEST_F(WormholeDoor, TheSystemsExampleAWormholeToUniverse3Sector418) {
  Place({1001, 333, 1001}, 2);
  const PlayerRecord played = Player(2);
  EXPECT_EQ(Run({5, 2, 4, 1, 7}), 0);
  EXPECT_EQ(random->ranges, (std::vector<int>{6, 3, 10, 10, 10}));
  EXPECT_EQ(Player(3).Sector(), 418);
  EXPECT_TRUE(universe::SameOutsideSector(Player(3), played));
  for (int u : {1, 2}) {
    EXPECT_EQ(Player(u), universe::MirrorOf(played)) << u;
  }
  for (int u : {1, 2, 3}) EXPECT_EQ(Ship(u), MakeShip(kPlayed)) << u;
  ExpectMoveLogged(Log(), 2, 3);
  EXPECT_TRUE(Sent("You have hit a Wormhole - ahead of you a glowing sign appears..."));
  EXPECT_TRUE(Sent("Welcome to the Intra-Universal Stardock Captain Kirk"));
  EXPECT_TRUE(Sent("It is not currently open for business but will be soon."));
  EXPECT_FALSE(Sent("Thank you for using Nexaverse."));
  std::string table;
  EXPECT_EQ(Nexstat(&table), 0) << table;
  EXPECT_NE(table.find("Captain Kirk"), std::string::npos);
  EXPECT_NE(table.find("3 @ 418"), std::string::npos) << table;
}

TEST_F(WormholeDoor, NoWormholeRefreshesTheOtherUniversesOnly) {
  Place({1001, 333, 1001}, 2);
  const std::string own = ReadBytes(tree.Players(2)) + ReadBytes(tree.Ships(2));
  EXPECT_EQ(Run({4}), 0);
  EXPECT_EQ(ReadBytes(tree.Players(2)) + ReadBytes(tree.Ships(2)), own);
  for (int u : {1, 3}) {
    EXPECT_EQ(Player(u), universe::MirrorOf(Player(2))) << u;
    EXPECT_EQ(Ship(u), MakeShip(kPlayed)) << u;
  }
  ExpectMoveLogged(Log(), 2, 2);
  EXPECT_TRUE(Sent("Thank you for using Nexaverse."));
  EXPECT_TRUE(Sent("Pardon the recent errors, and daily version changes but I've been"));
  EXPECT_TRUE(Sent("very busy squashing bugs."));
  EXPECT_TRUE(Sent("Regards: Quarrow"));
  EXPECT_FALSE(Sent("Wormhole"));
  EXPECT_EQ(Nexstat(), 0);
}

TEST_F(WormholeDoor, WhichSectorsRollAndWhereTheyLand) {
  struct Case {
    const char* what;
    int16_t sector;
    std::vector<int> draws;
    int lands_in;
    int16_t lands_on;
    bool moved;
  };
  const std::vector<Case> cases = {
      {"same universe", 333, {5, 1, 0, 0, 0}, 2, 1, true},
      {"cloaked", 2333, {5, 0, 4, 1, 7}, 1, 2418, true},
      {"cloaked, highest", 2001, {5, 2, 9, 9, 9}, 3, 3000, true},
      {"sector 0", 0, {5, 2, 0, 0, 9}, 3, 10, true},
      {"negative", -7, {5, 0, 9, 9, 8}, 1, 999, true},
      {"no roll at 1002", 1002, {}, 2, 1002, false},
      {"no roll at 2000", 2000, {}, 2, 2000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(fixture.root() / "TW");
    std::filesystem::remove(tree.DoorFile("nexlog.dat"));
    fixture.line.ClearSent();
    Place({1001, c.sector, 1001}, 2);
    const PlayerRecord played = Player(2);
    EXPECT_EQ(Run(c.draws), 0);
    for (int u = 1; u <= 3; ++u) {
      const PlayerRecord now = Player(u);
      EXPECT_EQ(now.Sector(), u == c.lands_in ? c.lands_on : 1001) << u;
      EXPECT_TRUE(universe::SameOutsideSector(now, played)) << u;
      EXPECT_EQ(Ship(u), MakeShip(kPlayed)) << u;
    }
    ExpectMoveLogged(Log(), 2, c.lands_in);
    EXPECT_EQ(Sent("Wormhole"), c.moved);
    EXPECT_EQ(Sent("Regards: Quarrow"), !c.moved);
    EXPECT_EQ(Nexstat(), 0);
  }
}

// NEXOUT as the BBS runs it: the draws seeded by NEXAVERSE_SEED, one seed per run.
TEST_F(WormholeDoor, OverManySeededRunsHitsAreOneInSixAndUniversesEquallyLikely) {
  Place({1001, 333, 1001}, 2);
  tree.WriteConfig();
  constexpr int kRuns = 600;
  int hits = 0;
  std::vector<double> landed(3);
  for (int seed = 1; seed <= kRuns; ++seed) {
    fixture.SetEnv("NEXAVERSE_SEED", std::to_string(seed));
    fixture.line.ClearSent();
    fixture.MakeDoor(tree.config_dos);
    ASSERT_EQ(fixture.Run([](lintel::Door& door) {
      const auto seeded = universe::MakeRandomSource(door.files().environment());
      nexout::RunWormholeDoor(door, *seeded);
    }),
              0);
    if (!Sent("You have hit a Wormhole")) continue;
    ++hits;
    for (int u = 1; u <= 3; ++u) {
      if (Player(u).Sector() != 1001) landed[u - 1]++;
    }
  }
  // 100 expected, standard deviation about 9; the bounds are over four of them wide.
  EXPECT_NEAR(hits, kRuns / 6, 40);
  double chi_square = 0;
  for (double count : landed)
    chi_square += (count - hits / 3.0) * (count - hits / 3.0) / (hits / 3.0);
  EXPECT_LT(chi_square, 15.0) << hits << " hits: " << landed[0] << " " << landed[1] << " "
                              << landed[2];
}

TEST_F(WormholeDoor, ASingleUniverse) {
  tree = UniverseTree(fixture.root(), 1);
  Place({333}, 1);
  EXPECT_EQ(Run({5, 0, 0, 4, 1}), 0);
  EXPECT_EQ(random->ranges, (std::vector<int>{6, 1, 10, 10, 10}));
  EXPECT_EQ(Player(1).Sector(), 42);
  ExpectMoveLogged(Log(), 1, 1);
}

TEST_F(WormholeDoor, AMirrorInEveryUniverseSpreadsUniverseNsCopy) {
  Place({1001, 1001, 1001}, 3);
  const PlayerRecord last = Player(3);
  const std::string first = ReadBytes(tree.Players(1)) + ReadBytes(tree.Ships(1));
  EXPECT_EQ(Run({}), 0);  // 1001: no roll
  EXPECT_EQ(ReadBytes(tree.Players(1)) + ReadBytes(tree.Ships(1)), first);
  for (int u : {2, 3}) {
    EXPECT_EQ(Player(u), last) << u;
    EXPECT_EQ(Ship(u), MakeShip(kStale)) << u << ": universe 1's ship";
  }
  ExpectMoveLogged(Log(), 1, 1);
}

// A caller with no player to refresh (a new player who left TW2002 before making a
// character, or a drop file that gives no name) is an everyday end: the farewell, nothing
// written anywhere, a note for the sysop, the drop file written back and exit 0.
TEST_F(WormholeDoor, ACallerWithNoPlayerGetsTheFarewell) {
  struct Case {
    const char* what;
    std::string name, alias;
    const char* note;
  };
  const std::vector<Case> cases = {
      {"not in universe 1", "Nobody Known", "Stranger",
       "no player for Stranger in universe 1: nothing to refresh"},
      {"an empty name", "", "", "no player for  in universe 1: nothing to refresh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture.line.ClearSent();
    fixture.sysop_notes.clear();
    Place({1001, 333, 1001}, 2);
    // An unused slot's owner is as empty as the empty name.
    PutPlayer(tree.Players(1), 5, MakePlayer("", "unused", 1001));
    // A slashed date comes back with dashes, so the write-back shows.
    WriteLines(tree.Host(tree.drop_dos),
               DoorSysWith({{10, c.name}, {17, "12/19/93"}, {36, c.alias}}));
    const std::string drop = ReadBytes(tree.Host(tree.drop_dos));
    const std::string before = tree.GameFileBytes();
    EXPECT_EQ(Run({}), 0);
    EXPECT_TRUE(Sent("Thank you for using Nexaverse."));
    EXPECT_TRUE(Sent("Regards: Quarrow"));
    EXPECT_FALSE(Sent("program failure"));
    EXPECT_FALSE(std::filesystem::exists(fixture.Path("LINTEL.ERR")));
    EXPECT_EQ(tree.GameFileBytes(), before);
    EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexlog.dat")));
    EXPECT_NE(std::find(fixture.sysop_notes.begin(), fixture.sysop_notes.end(), c.note),
              fixture.sysop_notes.end());
    EXPECT_NE(ReadBytes(tree.Host(tree.drop_dos)), drop) << "written back";
  }
}

// A caller who hangs up in the game: NEXOUT starts with the carrier already gone. The
// file work does not depend on the caller, and nothing waits for them: no probe goes out,
// neither the title nor a screen is held (the fake clock never moves), the sysop is told
// once, the drop file is written back and the door ends through the carrier-lost path
// with 0.
TEST_F(WormholeDoor, TheCarrierGoneAtTheStartStillRefreshesEveryUniverse) {
  struct Case {
    const char* what;
    std::vector<int> draws;
    int lands_in;
  };
  for (const Case& c : {Case{"no wormhole", {4}, 2}, Case{"a wormhole", {5, 2, 4, 1, 7}, 3}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(tree.DoorFile("nexlog.dat"));
    fixture.sysop_notes.clear();
    fixture.line.ClearSent();
    Place({1001, 333, 1001}, 2);
    const PlayerRecord played = Player(2);
    fixture.line.DropCarrier();
    EXPECT_EQ(Run(c.draws), 0);
    EXPECT_EQ(fixture.line.sent(), "");
    for (int u = 1; u <= 3; ++u) {
      EXPECT_EQ(Player(u).Sector() != 1001, u == c.lands_in) << u;
      EXPECT_TRUE(universe::SameOutsideSector(Player(u), played)) << u;
      EXPECT_EQ(Ship(u), MakeShip(kPlayed)) << u;
    }
    ExpectMoveLogged(Log(), 2, c.lands_in);
    EXPECT_EQ(Nexstat(), 0);
    EXPECT_EQ(std::count(fixture.sysop_notes.begin(), fixture.sysop_notes.end(), "carrier lost"),
              1);
    EXPECT_EQ(fixture.clock.slept_ms(), 0) << "no wait for a caller who has gone";
    EXPECT_EQ(SplitCrLf(ReadBytes(tree.Host(tree.drop_dos))).size(), 52u) << "written back";
  }
}

// Two universe lines that lead to one folder (another letter case, a symlink): the
// player's own folder never receives the mirror, and another folder is written once.
TEST_F(WormholeDoor, OneFolderOneWrite) {
  struct Case {
    const char* what;
    std::vector<int> draws;
    int lands_in;  // a line number
    int record_writes;
  };
  const std::vector<Case> cases = {
      // Lines 2 and 4 are one folder (the player's), lines 1 and 5 another.
      {"no wormhole", {4}, 2, 4},
      {"a wormhole to line 5, line 1's folder", {5, 4, 4, 1, 7}, 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(fixture.root() / "TW");
    std::filesystem::remove(tree.DoorFile("nexlog.dat"));
    tree = UniverseTree(fixture.root(), 3);
    Place({1001, 333, 1001}, 2);
    std::filesystem::create_directory_symlink(tree.Host("C:\\TW\\UNIV1\\"),
                                              fixture.root() / "TW" / "LINK1");
    tree.WriteConfig({tree.door_dir, "5", "C:\\TW\\UNIV1\\", "C:\\TW\\UNIV2\\", "C:\\TW\\UNIV3\\",
                      "c:\\tw\\univ2\\", "C:\\TW\\LINK1\\"});
    random = std::make_unique<ScriptedRandom>(c.draws);
    fixture.MakeDoor(tree.config_dos);
    int writes = 0;
    EXPECT_EQ(fixture.Run([&](lintel::Door& door) {
      nexout::RunWormholeDoor(door, *random, [&] { ++writes; });
    }),
              0);
    // The journal, the records, the log entry and the journal's removal.
    EXPECT_EQ(writes, 1 + c.record_writes + 2);
    const PlayerRecord own = Player(c.lands_in == 5 ? 1 : c.lands_in);
    EXPECT_NE(own.Sector(), 1001) << "the player still has a sector";
    for (int u : {1, 2, 3}) {
      EXPECT_EQ(Player(u).Sector() != 1001, u == (c.lands_in == 5 ? 1 : c.lands_in)) << u;
      EXPECT_EQ(Ship(u), MakeShip(kPlayed)) << u;
    }
    std::string table;
    EXPECT_EQ(Nexstat(&table), 1) << "the configuration is still reported";
    EXPECT_NE(table.find("universes 2 and 4 are the same folder"), std::string::npos) << table;
    EXPECT_NE(table.find("universes 1 and 5 are the same folder"), std::string::npos) << table;
  }
}

// A record the file ends inside is never written over, and a log that cannot be appended
// stops the door before its first write too: nothing written, no journal left.
TEST_F(WormholeDoor, NothingIsWrittenOverATornRecordOrBeforeALogThatCannotTakeTheEntry) {
  struct Case {
    const char* what;
    std::function<void(UniverseTree&)> spoil;
    int error;
  };
  const std::vector<Case> cases = {
      {"universe 3's player record torn",
       [](UniverseTree& t) { std::filesystem::resize_file(t.Players(3), 16 * 126 + 100); }, 62},
      {"universe 1's ship torn",
       [](UniverseTree& t) { std::filesystem::resize_file(t.Ships(1), 16 * 115 + 3); }, 62},
      {"nexlog.dat a folder",
       [](UniverseTree& t) { std::filesystem::create_directories(t.DoorFile("nexlog.dat")); }, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(fixture.root() / "TW");
    std::filesystem::remove_all(tree.DoorFile("nexlog.dat"));
    std::filesystem::remove(fixture.Path("LINTEL.ERR"));
    Place({1001, 333, 1001}, 2);
    tree.WriteConfig();
    ExpectStoppedBeforeWriting([&] { c.spoil(tree); }, c.error);
    EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexmove.17")));
    EXPECT_FALSE(std::filesystem::is_regular_file(tree.DoorFile("nexlog.dat")));
  }
}

// One whole NEXOUT run on a fresh tree: the time it waited, the bytes it sent, the input
// it left unread and how often the sysop was told of a lost carrier.
struct Waited {
  int64_t slept_ms;
  std::string sent;
  size_t input_left = 0;
  long carrier_notes = 0;
};
Waited RunOnce(const std::vector<int>& draws, std::optional<size_t> carrier_for,
               const std::function<void(FakeLine&)>& caller = {}) {
  DoorFixture fixture;
  UniverseTree tree(fixture.root(), 3);
  fixture.line.AnswerProbe();
  if (carrier_for) fixture.line.DropCarrierAfter(*carrier_for);
  if (caller) caller(fixture.line);
  tree.WriteDoorSys("James Kirk", "Kirk");
  tree.WriteConfig();
  tree.FillUniverses(20);
  tree.PlacePlayer(kRecord, "Kirk", "Captain Kirk", {1001, 333, 1001});
  ScriptedRandom random(draws);
  fixture.MakeDoor(tree.config_dos);
  EXPECT_EQ(fixture.Run([&](lintel::Door& door) { nexout::RunWormholeDoor(door, random); }), 0);
  return {fixture.clock.slept_ms(), fixture.line.sent(),
          fixture.line.pending_input() + fixture.door().serial.received.size(),
          std::count(fixture.sysop_notes.begin(), fixture.sysop_notes.end(), "carrier lost")};
}

// The wormhole and farewell screens stay three seconds before the clear that ends them,
// for a caller who is still there; one who has gone is not waited for.
TEST_F(WormholeDoor, TheLastScreenStaysThreeSeconds) {
  const int64_t hold_ms = platform::TicksToMs(3 * 18);
  for (const std::vector<int>& draws : {std::vector<int>{4}, std::vector<int>{5, 2, 4, 1, 7}}) {
    const Waited whole = RunOnce(draws, std::nullopt);
    // The clear that ends the screen is the last one sent.
    const size_t last_clear = whole.sent.rfind("\x1b[2J");
    ASSERT_NE(last_clear, std::string::npos);
    const size_t clear_start = whole.sent.rfind('\x1b', last_clear - 1);
    ASSERT_NE(clear_start, std::string::npos);
    const Waited gone = RunOnce(draws, clear_start);
    EXPECT_EQ(gone.sent, whole.sent.substr(0, clear_start));
    EXPECT_EQ(gone.slept_ms, whole.slept_ms - hold_ms) << "no wait for a caller who has gone";
  }
}

// Or until the caller presses a key: the clear that ends the screen comes at once, and the
// key is read, so that it reaches nothing that runs after (the BBS's next prompt). A key
// pressed while the screen was still being drawn does not end it. A hang-up during the
// hold ends the call at once, through the carrier-lost path, without the clear.
TEST_F(WormholeDoor, AKeyOrAHangUpEndsTheLastScreensHold) {
  struct Case {
    const char* screen;
    std::vector<int> draws;
    std::string first_line, last_line;
  };
  const Case cases[] = {
      {"farewell", {4}, "Thank you for using Nexaverse.", "Regards: Quarrow"},
      {"wormhole",
       {5, 2, 4, 1, 7},
       "You have hit a Wormhole",
       "It is not currently open for business but will be soon."},
  };
  const int64_t hold_ms = platform::TicksToMs(3 * 18);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    const Waited whole = RunOnce(c.draws, std::nullopt);
    const size_t last_clear = whole.sent.rfind("\x1b[1;37;40m\x1b[2J");
    ASSERT_NE(last_clear, std::string::npos);
    ASSERT_NE(whole.sent.find(c.last_line), std::string::npos);

    const Waited keyed = RunOnce(c.draws, std::nullopt, [&](FakeLine& line) {
      line.ArriveAfterSent(c.last_line, "x", 500);
    });
    EXPECT_EQ(keyed.slept_ms, whole.slept_ms - hold_ms + 500);
    EXPECT_EQ(keyed.sent, whole.sent) << "the same screen and the clear that ends it";
    EXPECT_EQ(keyed.input_left, 0u) << "the key read";

    const Waited arrow = RunOnce(c.draws, std::nullopt, [&](FakeLine& line) {
      line.ArriveAfterSent(c.last_line, "\x1b[A", 200);
    });
    EXPECT_EQ(arrow.slept_ms, whole.slept_ms - hold_ms + 200);
    EXPECT_EQ(arrow.input_left, 0u) << "the whole key read, not just its first byte";

    const Waited early = RunOnce(
        c.draws, std::nullopt, [&](FakeLine& line) { line.ArriveAfterSent(c.first_line, "x", 0); });
    EXPECT_EQ(early.slept_ms, whole.slept_ms) << "a key before the screen was whole";
    EXPECT_EQ(early.sent, whole.sent);
    EXPECT_EQ(early.input_left, 0u);

    const Waited gone = RunOnce(c.draws, std::nullopt, [&](FakeLine& line) {
      line.DropCarrierAfterSent(c.last_line, 500);
    });
    EXPECT_EQ(gone.slept_ms, whole.slept_ms - hold_ms + 500);
    EXPECT_EQ(gone.sent, whole.sent.substr(0, last_clear));
    EXPECT_EQ(gone.carrier_notes, 1);
  }
}

TEST_F(WormholeDoor, NothingIsWrittenUnlessTheSourcesAreWhole) {
  struct Case {
    const char* what;
    std::vector<int16_t> sectors;
    std::function<void(UniverseTree&)> spoil;
    int error;
    const char* names = "";  // what the sysop's note names
  };
  const std::vector<Case> cases = {
      {"the ship beyond the end of its file",
       {1001, 333, 1001},
       [](UniverseTree& t) { std::filesystem::resize_file(t.Ships(2), 17 * 115 - 1); },
       62,
       "C:\\TW\\UNIV2\\SHIPFILE.DAT: record 17 only partly there"},
      {"the ship file missing",
       {1001, 333, 1001},
       [](UniverseTree& t) { std::filesystem::remove(t.Ships(2)); },
       62,
       "C:\\TW\\UNIV2\\SHIPFILE.DAT: record 17 beyond the end"},
      {"the player's own record torn",
       {1001, 333, 1001},
       [](UniverseTree& t) { std::filesystem::resize_file(t.Players(2), 16 * 126 + 100); },
       62,
       "C:\\TW\\UNIV2\\TWDATA.DAT: record 17 only partly there"},
      {"universe N's copy beyond the end",
       {1001, 1001, 1001},
       [](UniverseTree& t) { std::filesystem::resize_file(t.Players(3), 16 * 126); },
       62},
      {"a later universe's directory missing",
       {1001, 333, 1001},
       [](UniverseTree& t) { std::filesystem::remove_all(t.Host(t.universe_dirs[2])); },
       76},
      {"a ship file that is a folder",
       {1001, 333, 1001},
       [](UniverseTree& t) {
         std::filesystem::remove(t.Ships(3));
         std::filesystem::create_directory(t.Ships(3));
       },
       75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(fixture.root() / "TW");
    std::filesystem::remove(fixture.Path("LINTEL.ERR"));
    Place(c.sectors, 2);
    tree.WriteConfig();
    ExpectStoppedBeforeWriting([&] { c.spoil(tree); }, c.error);
    // The sysop's note names the file and record, as for a torn copy elsewhere.
    std::string notes;
    for (const std::string& note : fixture.sysop_notes) notes += note + "\n";
    EXPECT_NE(notes.find(c.names), std::string::npos) << notes;
    fixture.sysop_notes.clear();
    EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexlog.dat")));
  }
}

TEST_F(WormholeDoor, AFullDiskInTheMiddleOfTheRefreshLeavesWhatNexstatReports) {
  tree = UniverseTree(fixture.root(), 4);
  tree.WriteDoorSys("James Kirk", "Kirk");
  // Universe 3 lives on a small disk that is full; its empty player file must grow.
  const std::filesystem::path third = tree.Host(tree.universe_dirs[2]);
  std::filesystem::create_directories(third);
  const auto mount = ScopedMount::SmallTmpfs(third, 256 * 1024);
  if (!mount) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
  Place({1001, 333, 1001, 1001}, 2);
  std::filesystem::resize_file(tree.Players(3), 0);
  FillUp(third);
  const std::string fourth = ReadBytes(tree.Players(4)) + ReadBytes(tree.Ships(4));
  EXPECT_EQ(Run({4}), 1);
  EXPECT_NE(ErrorLog().find("ERROR #  61  in Line 0 "), std::string::npos) << ErrorLog();
  EXPECT_EQ(Player(1), universe::MirrorOf(Player(2)));  // before the failure: refreshed
  EXPECT_EQ(Ship(1), MakeShip(kPlayed));
  EXPECT_EQ(ReadBytes(tree.Players(4)) + ReadBytes(tree.Ships(4)), fourth);  // after: old
  EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexlog.dat")));
  std::string table;
  EXPECT_EQ(Nexstat(&table), 1);
  EXPECT_NE(table.find("universe 4: player record differs from universe 2's"), std::string::npos)
      << table;
  EXPECT_NE(table.find("universe 4: ship differs from universe 2's"), std::string::npos) << table;
}

TEST_F(WormholeDoor, FilesOfAUniverseMissing) {
  Place({1001, 333, 1001}, 2);
  std::filesystem::remove(tree.Players(3));
  std::filesystem::remove(tree.Ships(3));
  EXPECT_EQ(Run({4}), 0);
  // Created by the refresh, in upper case, as DOS and the game spell them.
  const std::string third = tree.universe_dirs[2];
  EXPECT_EQ(GetPlayer(tree.Host(third + "TWDATA.DAT"), kRecord), universe::MirrorOf(Player(2)));
  EXPECT_EQ(GetShip(tree.Host(third + "SHIPFILE.DAT"), kRecord), MakeShip(kPlayed));
}

TEST_F(WormholeDoor, ConfigurationFaults) {
  struct Case {
    std::vector<std::string> door_lines;
    int error;
  };
  for (const Case& c :
       {Case{{"C:\\BBS\\TW\\", "4", "C:\\TW\\UNIV1\\", "C:\\TW\\UNIV2\\", "C:\\TW\\UNIV3\\"}, 62},
        Case{{"C:\\BBS\\TW\\", "0"}, 5}}) {
    std::filesystem::remove(fixture.Path("LINTEL.ERR"));
    Place({1001, 333, 1001}, 2);
    const std::string before = tree.GameFileBytes();
    tree.WriteConfig(c.door_lines);
    EXPECT_EQ(RunAsIs({}), 1);
    EXPECT_NE(ErrorLog().find("ERROR #  " + std::to_string(c.error) + "  in Line 0 "),
              std::string::npos);
    EXPECT_EQ(tree.GameFileBytes(), before);
  }
}

}  // namespace
