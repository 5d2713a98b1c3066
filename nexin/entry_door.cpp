#include "nexin/entry_door.h"

#include <cerrno>
#include <memory>

#include "doors/door_start.h"
#include "lintel/display.h"
#include "lintel/lintel.h"
#include "nexin/batch_file.h"
#include "platform/base/runtime_error.h"
#include "universe/activity_log.h"
#include "universe/door_lock.h"
#include "universe/game_files.h"
#include "universe/move.h"

namespace nexin {

namespace {

// The title stays alone on the caller's screen while the BBS runs the game.
constexpr lintel::TextSettings kClosingTitle = {
    .foreground = 0, .background = 7, .row = 9, .centre = 1};

}  // namespace

void RunEntryDoor(lintel::Door& door) {
  const universe::UniverseConfig config =
      doors::StartUniverseDoor(door, kVersion, doors::DoorKind::kEntry);
  doors::DoorTrapped([&] {
    const platform::DosFiles& files = door.files();
    const std::string& name = door.call.UserAlias;
    universe::UniverseFiles game(files, config.Universes);
    const int record = game.FindPlayer(name);
    const bool new_player = record == -1;
    int chosen = 1;
    if (!new_player) {
      // A move the last NEXOUT was cut off in is finished first: the game must start
      // where that move put the player. Finishing it writes, so a reader's shared hold on
      // the universes becomes an exclusive one for it.
      if (config.Lock && files.FileExists(universe::JournalPath(config, record)) &&
          !config.Lock->Upgrade(doors::kLockWaitMs)) {
        throw platform::RuntimeError(70, "flock " + std::string(universe::kDoorLockName),
                                     EWOULDBLOCK);
      }
      universe::FinishJournalledMove(game, config, record);
      const universe::PlayerLocation location = game.Locate(record);
      for (const int torn : location.torn) {
        door.host.sysop_note("universe " + std::to_string(torn) + ": record " +
                             std::to_string(record) + " of TWDATA.DAT only partly there");
      }
      chosen = location.universe == 0 ? 1 : location.universe;
    }
    game.Close();
    universe::AppendLogEntry(files, config,
                             universe::EntryLogLines(name, chosen, new_player, door.clock().Now()));

    const std::string& universe_dir = config.Universes.Directory(chosen);
    const std::string& door_dir = config.DoorDirectory;
    std::unique_ptr<platform::TextWriter> batch =
        files.CreateText(door_dir + std::string(kBatchFileName));
    auto write_line = [&](int number) {
      if (BatchLineWritten(number, universe_dir, door_dir)) {
        batch->WriteLine(BatchLine(number, universe_dir, door_dir));
      }
    };
    for (int number = 1; number <= kBatchLines; ++number) write_line(number);
    batch->Close();
    // The title goes out once the batch file is whole: a caller who hangs up while it is
    // sent ends the door with exit 0, and the BBS then runs tw2002.bat.
    lintel::DisplayText(door, door.call.DoorTitle, kClosingTitle);
  });
  lintel::ExitDoor(door, "n");
}

}  // namespace nexin
