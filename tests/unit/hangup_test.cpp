// A caller who hangs up at any byte: whole NEXIN and NEXOUT runs (with and without a
// wormhole) repeated with the carrier dropped after each byte the caller would receive.
// Every run ends through the carrier-lost path with exit 0 and the drop file written back.
// NEXIN leaves the game files untouched and nexlog.dat with whole entries only; NEXOUT
// does all of its file work whenever the caller hangs up, as the whole run does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lintel/errors.h"
#include "nexin/batch_file.h"
#include "nexin/entry_door.h"
#include "nexout/wormhole_door.h"
#include "tests/support/door_fixture.h"
#include "tests/support/door_sys_sample.h"
#include "tests/support/scripted_random.h"
#include "tests/support/universe_tree.h"

namespace {

using namespace testing_support;

constexpr int kRecord = 17;

// NEXAVERSE_HANGUP_STEP=n tries every n-th byte only (1, every byte, by default).
size_t Step() {
  const char* step = std::getenv("NEXAVERSE_HANGUP_STEP");
  return step && std::atoi(step) > 0 ? static_cast<size_t>(std::atoi(step)) : 1;
}

// What one run left behind.
struct Outcome {
  int exit_code = -1;
  bool carrier_lost = false;
  size_t sent = 0;
  std::string drop, log, batch, universes;
  std::filesystem::path journal;
};

// The log without its date and time lines (NEXOUT's third line), which follow the clock.
std::string WithoutTimes(const std::string& log) {
  std::string kept;
  for (const std::string& line : SplitCrLf(log)) {
    if (line.size() == 22 && line[2] == '-' && line[5] == '-') continue;
    kept += line + "\r\n";
  }
  return kept;
}

class HangUp {
 public:
  enum class Door { kEntry, kWormhole };

  HangUp(Door door, std::vector<int> draws) : door_(door), draws_(std::move(draws)) {}

  // One whole run; `drop_after` bytes reach the caller before the carrier drops.
  Outcome Run(std::optional<size_t> drop_after) const {
    DoorFixture fixture;
    UniverseTree tree(fixture.root(), 3);
    tree.WriteConfig();
    tree.FillUniverses(20);
    for (int u = 1; u <= 3; ++u) {
      const uint8_t seed = u == 2 ? 201 : 200;  // the played copies in universe 2
      PutPlayer(tree.Players(u), kRecord,
                MakePlayer("Kirk", "Captain Kirk", u == 2 ? 333 : 1001, seed));
      PutShip(tree.Ships(u), kRecord, MakeShip(seed));
    }
    WriteLines(tree.Host(tree.drop_dos), DoorSysWith({{10, "James Kirk"}, {36, "Kirk"}}), "\n");
    WriteBytes(tree.DoorFile("nexlog.dat"), kOldLog);
    fixture.line.AnswerProbe();
    if (drop_after) fixture.line.DropCarrierAfter(*drop_after);

    ScriptedRandom random(draws_);
    fixture.MakeDoor(tree.config_dos);
    Outcome outcome;
    outcome.exit_code = fixture.Run([&](lintel::Door& door) {
      if (door_ == Door::kEntry) {
        nexin::RunEntryDoor(door);
      } else {
        nexout::RunWormholeDoor(door, random);
      }
    });
    for (const std::string& note : fixture.sysop_notes) {
      outcome.carrier_lost = outcome.carrier_lost || note == "carrier lost";
    }
    outcome.sent = fixture.line.sent().size();
    outcome.drop = ReadBytes(tree.Host(tree.drop_dos));
    outcome.log = ReadBytes(tree.DoorFile("nexlog.dat"));
    outcome.batch = ReadBytes(tree.DoorFile("tw2002.bat"));
    outcome.journal = tree.DoorFile("nexmove." + std::to_string(kRecord));
    outcome.universes = tree.GameFileBytes();
    return outcome;
  }

  static constexpr const char* kOldLog = "an older entry\r\n";

 private:
  Door door_;
  std::vector<int> draws_;
};

// Runs once to count the bytes and learn the whole run's files, then once per byte.
void HangUpAtEveryByte(HangUp::Door door, const std::vector<int>& draws) {
  const HangUp runs(door, draws);
  const Outcome untouched = [&] {
    Outcome start = runs.Run(0);  // hung up before the first byte
    EXPECT_EQ(start.sent, 0u);
    return start;
  }();
  const Outcome whole = runs.Run(std::nullopt);
  ASSERT_EQ(whole.exit_code, lintel::kExitOrderly);
  ASSERT_GT(whole.sent, 0u);
  size_t runs_done = 0;
  for (size_t n = 0; n <= whole.sent; n += Step()) {
    SCOPED_TRACE("carrier dropped after " + std::to_string(n) + " of " +
                 std::to_string(whole.sent) + " bytes");
    const Outcome o = runs.Run(n);
    ++runs_done;
    ASSERT_EQ(o.exit_code, lintel::kExitOrderly);
    EXPECT_TRUE(o.carrier_lost) << "ended through the carrier-lost path";
    EXPECT_EQ(o.sent, n);
    // The drop file is written back whole, with the minutes of this run.
    EXPECT_EQ(SplitCrLf(o.drop).size(), 52u);
    EXPECT_EQ(o.drop, whole.drop);
    if (door == HangUp::Door::kWormhole) {
      // NEXOUT's file work does not depend on the caller: every run refreshes the
      // universes and logs the move as the whole run does (at the time of this run).
      EXPECT_EQ(o.universes, whole.universes) << "the refresh done whatever the carrier";
      EXPECT_EQ(WithoutTimes(o.log), WithoutTimes(whole.log)) << o.log;
      EXPECT_FALSE(std::filesystem::exists(o.journal)) << "the journal removed";
    } else {
      // The universes as the game left them; the log entry is written before the batch
      // file, and whole.
      EXPECT_EQ(o.universes, untouched.universes);
      EXPECT_TRUE(o.log == HangUp::kOldLog || o.log == whole.log) << o.log;
      // tw2002.bat: not written yet, or whole (the door's exit 0 lets the BBS run it).
      EXPECT_TRUE(o.batch.empty() || o.batch == whole.batch) << o.batch;
      EXPECT_EQ(o.batch.empty(), o.log == HangUp::kOldLog) << "the batch file follows the entry";
    }
  }
  EXPECT_GT(runs_done, 1u);
}

TEST(HangUp, EntryDoorAtEveryByte) {
  HangUpAtEveryByte(HangUp::Door::kEntry, {});
}

TEST(HangUp, WormholeDoorWithoutAWormholeAtEveryByte) {
  HangUpAtEveryByte(HangUp::Door::kWormhole, {4});
}

TEST(HangUp, WormholeDoorWithAWormholeAtEveryByte) {
  HangUpAtEveryByte(HangUp::Door::kWormhole, {5, 2, 4, 1, 7});
}

}  // namespace
