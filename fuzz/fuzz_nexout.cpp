// NEXOUT's record handling on generated universe trees: one to four universes whose files
// hold other players (consistent) and the caller's copies with any sectors, game bytes and
// ships, now and then a file cut short, missing or replaced by a folder; the draws come
// from the input too. The whole door runs in-process. It ends orderly (0) or reported (1);
// a reported end leaves every universe byte as it was, and an orderly end on an undamaged
// tree leaves it consistent for nexstat.
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/universe_bytes.h"
#include "lintel/errors.h"
#include "nexout/wormhole_door.h"
#include "nexstat/status.h"
#include "tests/support/door_fixture.h"
#include "tests/support/universe_tree.h"

namespace {

using fuzzing::UniverseBytes;
using testing_support::UniverseTree;

std::string RecordBytes(const uint8_t* bytes, size_t length) {
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

enum class Damage { kNone, kCutShort, kFolder, kMissing };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  testing_support::DoorFixture fixture;
  const int universes = 1 + input.Below(4);
  UniverseTree tree(fixture.root(), universes);
  tree.WriteConfig();
  tree.WriteDoorSys("James Kirk", "Kirk");
  if (input.Byte() & 1) fixture.line.AnswerProbe();

  const int records = universe::kFirstPlayerRecord + input.Below(12);
  const int kirk = universe::kFirstPlayerRecord + input.Below(records - 2);
  bool all_mirrors = true;
  for (int u = 1; u <= universes; ++u) {
    std::string players, ships;
    const int16_t sector = input.Byte() & 1 ? universe::kAbsentSector : input.Int16();
    if (sector != universe::kAbsentSector) all_mirrors = false;
    const uint8_t seed = input.Byte();
    for (int r = 1; r <= records; ++r) {
      universe::PlayerRecord player;
      universe::ShipRecord ship;
      if (r == kirk) {
        player = testing_support::MakePlayer("Kirk", "Captain Kirk", sector, seed);
        ship = testing_support::MakeShip(seed);
      } else {
        const std::string owner =
            r < universe::kFirstPlayerRecord ? "" : "Other " + std::to_string(r);
        const auto other = static_cast<int16_t>(u == 1 ? 1 + r : universe::kAbsentSector);
        player = testing_support::MakePlayer(owner, "Pilot", other, static_cast<uint8_t>(r));
        ship = testing_support::MakeShip(static_cast<uint8_t>(r));
      }
      players += RecordBytes(player.bytes.data(), player.bytes.size());
      ships += RecordBytes(ship.bytes.data(), ship.bytes.size());
    }
    testing_support::WriteBytes(tree.Players(u), players);
    testing_support::WriteBytes(tree.Ships(u), ships);
  }

  const auto damage = static_cast<Damage>(input.Below(8) % 4 == 0 ? 1 + input.Below(3) : 0);
  if (damage != Damage::kNone) {
    const int u = 1 + input.Below(universes);
    const std::filesystem::path file = input.Byte() & 1 ? tree.Players(u) : tree.Ships(u);
    if (damage == Damage::kCutShort) {
      std::filesystem::resize_file(file, static_cast<uintmax_t>(input.Int16() & 0x7ff));
    } else {
      std::filesystem::remove(file);
      if (damage == Damage::kFolder) std::filesystem::create_directory(file);
    }
  }

  const std::string before = UniverseBytes(tree);
  fuzzing::InputRandom random(input);
  fixture.MakeDoor(tree.config_dos);
  const int code = fixture.Run([&](lintel::Door& door) { nexout::RunWormholeDoor(door, random); });
  if (code == lintel::kExitReported) {
    if (UniverseBytes(tree) != before) std::abort();
  } else if (code != lintel::kExitOrderly) {
    std::abort();
  } else if (damage == Damage::kNone && !all_mirrors) {
    std::ostringstream out, err;
    const platform::DosFiles files({{"LINTEL_DRIVE_C", fixture.root().string()}});
    if (nexstat::RunNexstat({tree.config_dos}, files, out, err) != nexstat::kExitConsistent) {
      std::fputs(out.str().c_str(), stderr);
      std::abort();
    }
  }
  return 0;
}
