// The move journal nexmove.17 as a door's start and nexstat --repair read it. It lies in
// the door directory, which the DOS game can write, so its text is anything. Either it
// reads as a move that fits the configuration, or it is error 62 and nothing is written.
// A move read is written again and reads back the same. Finished the door's way, the
// journal is gone, the move's entry is last in the log, the target's folder holds the
// player when the move was a wormhole's and every other folder the mirror and the ship;
// finished by the repair, the journal is gone and the repair's undo file gives every
// universe byte back.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/universe_bytes.h"
#include "nexstat/status.h"
#include "platform/base/clock.h"
#include "platform/base/runtime_error.h"
#include "tests/support/door_fixture.h"
#include "tests/support/universe_tree.h"
#include "universe/activity_log.h"
#include "universe/config.h"
#include "universe/game_files.h"
#include "universe/move.h"

namespace {

using testing_support::GetPlayer;
using testing_support::GetShip;
using testing_support::UniverseTree;

constexpr int kRecord = 17;

void Check(bool holds) {
  if (!holds) std::abort();
}

// The journal read, or nothing when there is none or it is refused (always error 62).
std::optional<universe::Move> Read(const platform::DosFiles& files,
                                   const universe::UniverseConfig& config) {
  try {
    return universe::ReadJournal(files, config, kRecord);
  } catch (const platform::RuntimeError& failure) {
    Check(failure.number() == platform::error::kInputPastEnd);
    return std::nullopt;
  }
}

// Each line's folder as the disk knows it.
std::vector<std::filesystem::path> Folders(const UniverseTree& tree) {
  std::vector<std::filesystem::path> folders;
  for (const std::string& dir : tree.universe_dirs) {
    folders.push_back(std::filesystem::canonical(tree.Host(dir)));
  }
  return folders;
}

// The door's way: every folder as the move leaves it.
void FinishedByTheDoor(const UniverseTree& tree, const platform::DosFiles& files,
                       const universe::UniverseConfig& config, const universe::Move& move) {
  const std::vector<std::filesystem::path> folders = Folders(tree);
  const auto own_player = GetPlayer(tree.Players(move.to), kRecord);
  const auto own_ship = GetShip(tree.Ships(move.to), kRecord);
  universe::UniverseFiles game(files, config.Universes, platform::RecordAccess::kWriteIfAllowed);
  Check(universe::FinishJournalledMove(game, config, kRecord));
  game.Close();
  Check(!files.FileExists(universe::JournalPath(config, kRecord)));
  Check(move.log_lines.empty() || universe::LogEndsWith(files, config, move.log_lines));
  const universe::PlayerRecord mirror = universe::MirrorOf(move.player);
  for (size_t i = 0; i < folders.size(); ++i) {
    const int line = static_cast<int>(i) + 1;
    const bool own = folders[i] == folders[move.to - 1];
    const auto player = GetPlayer(tree.Players(line), kRecord);
    const auto ship = GetShip(tree.Ships(line), kRecord);
    if (own && !move.moved) {
      Check(player == own_player && ship == own_ship);
    } else {
      Check(player == (own ? move.player : mirror));
      Check(ship == move.ship);
    }
  }
}

// The repair's way: the journal gone, and its undo file puts back what it changed.
void FinishedByTheRepair(const UniverseTree& tree, const platform::DosFiles& files,
                         const universe::UniverseConfig& config, const universe::Move& move) {
  const std::string before = fuzzing::UniverseBytes(tree);
  platform::FakeClock clock({2026, 12, 21, 1, 2, 3});
  std::ostringstream out, err;
  const int code = nexstat::RunNexstat({"--repair", tree.config_dos}, files, clock, out, err);
  if (code == nexstat::kExitUnreadable) {
    std::fputs(err.str().c_str(), stderr);
    std::abort();
  }
  Check(!files.FileExists(universe::JournalPath(config, kRecord)));
  Check(move.log_lines.empty() || universe::LogEndsWith(files, config, move.log_lines));
  const std::string undo = tree.door_dir + "nexundo-20261221-010203.txt";
  if (!files.FileExists(undo)) {
    Check(fuzzing::UniverseBytes(tree) == before);
    return;
  }
  std::ostringstream undone, undo_err;
  Check(nexstat::RunNexstat({"--undo", undo, tree.config_dos}, files, clock, undone, undo_err) ==
        nexstat::kExitConsistent);
  Check(fuzzing::UniverseBytes(tree) == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  const int universes = 1 + input.Below(4);
  const bool linked = input.Byte() & 1;  // a last line naming universe 1's folder again
  const bool by_repair = input.Byte() & 1;
  testing_support::TempDir dir;
  UniverseTree tree(dir.path(), universes);
  tree.WriteConfig();
  tree.FillUniverses(20);
  std::vector<int16_t> sectors;
  for (int u = 1; u <= universes; ++u) {
    sectors.push_back(input.Byte() & 1 ? universe::kAbsentSector : static_cast<int16_t>(400 + u));
  }
  tree.PlacePlayer(kRecord, "Kirk", "Captain Kirk", sectors);
  if (linked) {
    std::filesystem::create_directory_symlink(tree.Host(tree.universe_dirs[0]),
                                              dir.path() / "TW" / "LINK1");
    tree.universe_dirs.push_back("C:\\TW\\LINK1\\");
    tree.WriteConfig();
  }
  testing_support::WriteBytes(tree.DoorFile("nexmove.17"), input.Rest());

  // Under a parent's hold, as a door that nexaverse runs: no lock file of its own.
  const platform::DosFiles files(
      {{"LINTEL_DRIVE_C", dir.path().string()}, {"NEXAVERSE_LOCK_HELD", "1"}});
  const universe::UniverseConfig config = universe::ReadUniverseConfigFile(files, tree.config_dos);
  const std::string before = fuzzing::UniverseBytes(tree);
  const std::optional<universe::Move> move = Read(files, config);
  if (!move) {
    // Refused by the door's start and by the repair alike, with nothing written.
    universe::UniverseFiles game(files, config.Universes, platform::RecordAccess::kWriteIfAllowed);
    fuzzing::DefinedFailuresOnly([&] { universe::FinishJournalledMove(game, config, kRecord); });
    game.Close();
    std::ostringstream out, err;
    platform::FakeClock clock({2026, 12, 21, 1, 2, 3});
    Check(nexstat::RunNexstat({"--repair", tree.config_dos}, files, clock, out, err) ==
          nexstat::kExitUnreadable);
    Check(fuzzing::UniverseBytes(tree) == before);
    return 0;
  }
  Check(move->record == kRecord && move->from >= 1 && move->from <= config.Universes.N &&
        move->to >= 1 && move->to <= config.Universes.N);

  // Written again as a door writes it, it reads back the same.
  universe::WriteJournal(files, config, *move);
  Check(Read(files, config) == move);

  if (by_repair) {
    FinishedByTheRepair(tree, files, config, *move);
  } else {
    FinishedByTheDoor(tree, files, config, *move);
  }
  return 0;
}
