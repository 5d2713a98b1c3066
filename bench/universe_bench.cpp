// The cost of the universe files as the universes grow: the player lookup, the location
// of the player, NEXOUT's refresh and whole door runs, for 3, 100 and 1000 universes.
// Counters give the read and write system calls per run (from /proc/self/io), so a
// constant cost per universe shows as a constant figure per universe, and the files a run
// holds open at its height (from /proc/self/fd, one run counted after the timed ones).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "nexin/entry_door.h"
#include "nexout/wormhole_door.h"
#include "tests/support/door_fixture.h"
#include "tests/support/universe_tree.h"
#include "universe/game_files.h"

namespace {

using namespace testing_support;

struct IoCalls {
  long reads = 0;
  long writes = 0;
};

IoCalls Calls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  IoCalls calls;
  while (io >> key >> value) {
    if (key == "syscr:") calls.reads = value;
    if (key == "syscw:") calls.writes = value;
  }
  return calls;
}

// Descriptors this process holds, from the kernel's own table.
double OpenDescriptors() {
  double count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// A world of `universes` universes, 152 slots in universe 1, the caller in the last one
// and present in the last universe (so the location reads every universe).
struct World {
  explicit World(int universes) : tree(fixture.root(), universes) {
    fixture.line.AnswerProbe();
    tree.WriteConfig();
    tree.WriteDoorSys("James Kirk", "Kirk");
    tree.FillUniverses(151);
    std::vector<int16_t> sectors(static_cast<size_t>(universes), universe::kAbsentSector);
    sectors.back() = 418;
    tree.PlacePlayer(152, "Kirk", "Captain Kirk", sectors);
    table.N = static_cast<int16_t>(universes);
    table.Directories = tree.universe_dirs;
    files = std::make_unique<platform::DosFiles>(
        platform::Environment{{"LINTEL_DRIVE_C", fixture.root().string()}},
        fixture.root().string());
  }
  DoorFixture fixture;
  UniverseTree tree;
  universe::UniverseTable table;
  std::unique_ptr<platform::DosFiles> files;
};

// Draws that never open a wormhole, so every run does the same work.
class NoWormhole final : public universe::RandomSource {
 public:
  int Draw(int) override { return 0; }
};

void PerRun(benchmark::State& state, const IoCalls& start, int universes) {
  const IoCalls end = Calls();
  const double runs = static_cast<double>(state.iterations());
  state.counters["reads/run"] = static_cast<double>(end.reads - start.reads) / runs;
  state.counters["writes/run"] = static_cast<double>(end.writes - start.writes) / runs;
  state.counters["universes"] = universes;
}

// The files one more run of `work` on a fresh UniverseFiles holds just before it closes.
template <typename Work>
void FilesOpen(benchmark::State& state, const World& world, const Work& work) {
  const double before = OpenDescriptors();
  universe::UniverseFiles game(*world.files, world.table, platform::RecordAccess::kWriteIfAllowed);
  work(game);
  state.counters["files open"] = OpenDescriptors() - before;
  game.Close();
}

void BM_FindPlayer(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  const auto find = [](universe::UniverseFiles& game) {
    benchmark::DoNotOptimize(game.FindPlayer("Kirk"));
  };
  const IoCalls start = Calls();
  for (auto _ : state) {
    universe::UniverseFiles game(*world.files, world.table);
    find(game);
  }
  PerRun(state, start, world.table.N);
  FilesOpen(state, world, find);
}

void BM_Locate(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  const auto locate = [](universe::UniverseFiles& game) {
    benchmark::DoNotOptimize(game.Locate(152));
  };
  const IoCalls start = Calls();
  for (auto _ : state) {
    universe::UniverseFiles game(*world.files, world.table);
    locate(game);
  }
  PerRun(state, start, world.table.N);
  FilesOpen(state, world, locate);
}

// NEXOUT's refresh: the mirror and the ship into every other universe.
void BM_Refresh(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  universe::UniverseFiles first(*world.files, world.table);
  const universe::PlayerRecord mirror = universe::MirrorOf(*first.ReadPlayer(1, 152));
  const universe::ShipRecord ship = *first.ReadShip(1, 152);
  const auto refresh = [&](universe::UniverseFiles& game) {
    for (int i = 1; i < world.table.N; ++i) {
      game.Write(i, universe::GameFile::kPlayers, 152, mirror.bytes);
      game.Write(i, universe::GameFile::kShips, 152, ship.bytes);
    }
  };
  const IoCalls start = Calls();
  for (auto _ : state) {
    universe::UniverseFiles game(*world.files, world.table);
    refresh(game);
  }
  PerRun(state, start, world.table.N);
  FilesOpen(state, world, refresh);
}

void BM_NexinRun(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  const IoCalls start = Calls();
  for (auto _ : state) {
    world.fixture.line.ClearSent();
    world.fixture.MakeDoor(world.tree.config_dos);
    if (world.fixture.Run(nexin::RunEntryDoor) != 0) state.SkipWithError("nexin failed");
  }
  PerRun(state, start, world.table.N);
}

void BM_NexoutRun(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  NoWormhole random;
  const auto run = [&](const universe::AfterWrite& after_write) {
    world.fixture.line.ClearSent();
    world.fixture.MakeDoor(world.tree.config_dos);
    return world.fixture.Run(
        [&](lintel::Door& door) { nexout::RunWormholeDoor(door, random, after_write); });
  };
  const IoCalls start = Calls();
  for (auto _ : state) {
    if (run({}) != 0) state.SkipWithError("nexout failed");
  }
  PerRun(state, start, world.table.N);
  // The most files the door holds after any of its writes (the journal, the records, the
  // log entry, the journal's removal), beyond what it held before it started.
  const double before = OpenDescriptors();
  double most = before;
  if (run([&] { most = std::max(most, OpenDescriptors()); }) != 0) {
    state.SkipWithError("nexout failed");
  }
  state.counters["files open"] = most - before;
}

}  // namespace

BENCHMARK(BM_FindPlayer)->Arg(3)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Locate)->Arg(3)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Refresh)->Arg(3)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NexinRun)->Arg(3)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NexoutRun)->Arg(3)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
