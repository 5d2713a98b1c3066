// NEXOUT killed at every one of its write positions (the journal, each record, the log
// entry, the journal's removal), with and without a wormhole, then `nexstat --repair`: the
// universes consistent, the player in exactly one universe (the move's target once the
// journal was written, the old universe before), and `--undo` giving back exactly the
// bytes the repair changed. A kill is a stop after the k-th write: nothing after it runs,
// which is all a SIGKILL leaves on the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "nexout/wormhole_door.h"
#include "nexstat/status.h"
#include "platform/base/clock.h"
#include "tests/support/door_fixture.h"
#include "tests/support/scripted_random.h"
#include "tests/support/universe_tree.h"
#include "universe/records.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

constexpr int kRecord = kKirkRecord;

struct Killed {};

struct Shape {
  const char* what;
  std::vector<int16_t> sectors;  // record 17 in each universe before the run
  int played;                    // the universe holding the played copies
  std::vector<int> draws;
  int lands_in;  // 0: present in no universe, which only the sysop can settle (exit 1)
};

const std::vector<Shape> kShapes = {
    {"no wormhole", {1001, 333, 1001}, 2, {4}, 2},
    {"a wormhole from 2 to 3", {1001, 333, 1001}, 2, {5, 2, 4, 1, 7}, 3},
    {"a wormhole from 2 to 1", {1001, 333, 1001}, 2, {5, 0, 4, 1, 7}, 1},
    {"a wormhole within universe 2", {1001, 333, 1001}, 2, {5, 1, 0, 0, 0}, 2},
    {"a mirror everywhere", {1001, 1001, 1001}, 3, {}, 0},
};

struct Universes {
  Universes() : tree(fixture.root(), 3) {
    fixture.line.AnswerProbe();
    tree.WriteDoorSys("James Kirk", "Kirk");
    tree.WriteConfig();
    tree.FillUniverses(20);
  }
  void Place(const Shape& shape) { tree.PlaceAfterGame(shape.sectors, shape.played); }
  // NEXOUT stopped after its `kill_after`-th write (never, when it has fewer); the
  // number of writes it made.
  int Nexout(const Shape& shape, int kill_after) {
    ScriptedRandom random(shape.draws);
    fixture.MakeDoor(tree.config_dos);
    int writes = 0;
    try {
      fixture.Run([&](lintel::Door& door) {
        nexout::RunWormholeDoor(door, random, [&] {
          if (++writes == kill_after) throw Killed{};
        });
      });
    } catch (const Killed&) {
    }
    return writes;
  }
  int Nexstat(const std::vector<std::string>& arguments, std::string* said = nullptr) {
    std::ostringstream out, err;
    const platform::DosFiles files({{"LINTEL_DRIVE_C", fixture.root().string()}});
    platform::FakeClock clock({2026, 12, 21, 1, 2, 3});
    const int code = nexstat::RunNexstat(arguments, files, clock, out, err);
    if (said) *said = out.str() + err.str();
    return code;
  }
  std::vector<fs::path> UndoFiles() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(tree.Host(tree.door_dir))) {
      if (entry.path().filename().string().starts_with("nexundo-")) found.push_back(entry.path());
    }
    return found;
  }

  DoorFixture fixture;
  UniverseTree tree;
};

// The universe record 17 is present in; 0 for none, -1 for more than one.
int PresentIn(const Universes& run) {
  int in = 0;
  for (int u = 1; u <= 3; ++u) {
    if (GetPlayer(run.tree.Players(u), kRecord)->Sector() == 1001) continue;
    in = in == 0 ? u : -1;
  }
  return in;
}

TEST(KillAndRepair, EveryWritePositionOfNexout) {
  int tried = 0;
  for (const Shape& shape : kShapes) {
    // The whole run: how many writes, and what it leaves once repaired (the all-mirror
    // rule leaves universe 1's record for the repair to bring in line).
    Universes whole;
    whole.Place(shape);
    const int writes = whole.Nexout(shape, -1);
    ASSERT_GT(writes, 3) << shape.what;
    const std::string log = ReadBytes(whole.tree.DoorFile("nexlog.dat"));
    ASSERT_NE(whole.Nexstat({"--repair", whole.tree.config_dos}), 2) << shape.what;
    const std::string moved = whole.tree.GameFileBytes();
    // No run at all: what the repair makes of the universes as the game left them.
    Universes none;
    none.Place(shape);
    const int repaired = shape.lands_in == 0 ? 1 : 0;
    ASSERT_EQ(none.Nexstat({"--repair", none.tree.config_dos}), repaired) << shape.what;
    const std::string stayed = none.tree.GameFileBytes();

    for (int k = 0; k <= writes; ++k) {
      SCOPED_TRACE(std::string(shape.what) + ", killed after write " + std::to_string(k) + " of " +
                   std::to_string(writes));
      ++tried;
      Universes run;
      run.Place(shape);
      if (k > 0) {
        EXPECT_EQ(run.Nexout(shape, k), k);
      }
      const std::string killed = run.tree.GameFileBytes();

      std::string said;
      EXPECT_EQ(run.Nexstat({"--repair", run.tree.config_dos}, &said), repaired) << said;
      EXPECT_EQ(run.Nexstat({run.tree.config_dos}, &said), repaired) << said;
      if (repaired != 0) {
        // Every copy alike, and no universe holds the player.
        EXPECT_EQ(said.find("differs"), std::string::npos) << said;
        EXPECT_NE(said.find("present in no universe"), std::string::npos) << said;
      }
      EXPECT_FALSE(fs::exists(run.tree.DoorFile("nexmove.17")));
      // Once the journal is written the move is finished as the whole run makes it; before,
      // the player stays where the game left them.
      EXPECT_TRUE(run.tree.GameFileBytes() == (k >= 1 ? moved : stayed)) << said;
      EXPECT_EQ(PresentIn(run), shape.lands_in == 0 ? 0
                                : k >= 1            ? shape.lands_in
                                                    : shape.played)
          << "the player in exactly one universe";
      // The move's entry, once.
      EXPECT_EQ(ReadBytes(run.tree.DoorFile("nexlog.dat")), k >= 1 ? log : std::string()) << said;

      // --undo gives back exactly what the repair changed.
      const std::vector<fs::path> undo = run.UndoFiles();
      ASSERT_LE(undo.size(), 1u);
      EXPECT_EQ(undo.empty(), run.tree.GameFileBytes() == killed)
          << "an undo file for every change";
      if (undo.empty()) continue;
      const std::string dos_undo = run.tree.door_dir + undo.front().filename().string();
      EXPECT_EQ(run.Nexstat({"--undo", dos_undo, run.tree.config_dos}, &said), 0) << said;
      EXPECT_TRUE(run.tree.GameFileBytes() == killed) << said;
    }
  }
  std::cout << "kill positions tried: " << tried << "\n";
  ::testing::Test::RecordProperty("kill_positions", tried);
}

}  // namespace
