#include "nexout/wormhole_door.h"

#include <array>
#include <string>
#include <string_view>

#include "lintel/boxit.h"
#include "lintel/display.h"
#include "lintel/lintel.h"
#include "nexout/wormhole.h"
#include "universe/activity_log.h"
#include "universe/door_start.h"
#include "universe/game_files.h"

namespace nexout {

namespace {

using lintel::TextSettings;
using universe::GameFile;

struct ScreenText {
  std::string_view text;
  TextSettings settings;
};

constexpr TextSettings Centred(int16_t row, int16_t line_after) {
  return {.foreground = 0, .background = 7, .row = row, .line_after = line_after, .centre = 1};
}

constexpr std::string_view kWormholeOpening =
    "You have hit a Wormhole - ahead of you a glowing sign appears...";
constexpr std::string_view kWormholeWelcome = "Welcome to the Intra-Universal Stardock ";
constexpr std::string_view kWormholeClosing =
    "It is not currently open for business but will be soon.";

constexpr std::array<ScreenText, 4> kFarewell = {{
    {"Thank you for using Nexaverse.", Centred(7, 1)},
    {"Pardon the recent errors, and daily version changes but I've been", Centred(9, 0)},
    {"very busy squashing bugs.", Centred(11, 1)},
    {"Regards: Quarrow",
     {.foreground = 4, .background = 7, .bell = 1, .row = 13, .line_after = 1, .centre = 1}},
}};

constexpr std::string_view kFailureSuffix = " program failure XEX";
constexpr std::string_view kFailureMail = "Please E-Mail Quarrow at once";

void ShowWormhole(lintel::Door& door, const universe::PlayerRecord& player) {
  lintel::DetectAnsi(door);
  lintel::ClearScreen(door, 7);
  lintel::DisplayText(door, kWormholeOpening, Centred(7, 1));
  lintel::DisplayText(door, std::string(kWormholeWelcome) + player.PlayerName(), Centred(9, 0));
  lintel::DisplayText(door, kWormholeClosing, Centred(11, 1));
}

void ShowFarewell(lintel::Door& door) {
  lintel::ClearScreen(door, 7);
  for (const ScreenText& line : kFarewell) lintel::DisplayText(door, line.text, line.settings);
}

// The caller has no player in universe 1: the sysop must look into it.
[[noreturn]] void ShowFailure(lintel::Door& door) {
  lintel::DrawBox(door, universe::NoticeBox(8, 10, 14, 70));
  lintel::DisplayText(door, door.call.UserAlias + std::string(kFailureSuffix), Centred(10, 0));
  lintel::DisplayText(door, kFailureMail, Centred(12, 1));
  lintel::DelaySeconds(door, 1);
  lintel::ReportError(door, 0, lintel::location::kApplication);
}

// Nothing is written unless the player's record and ship are whole.
template <typename Record>
const Record& Whole(const std::optional<Record>& record, const char* what) {
  if (!record) throw platform::RuntimeError(platform::error::kInputPastEnd, what);
  return *record;
}

void WriteRecords(const platform::DosFiles& files, const universe::UniverseTable& universes,
                  int into, int record, const universe::PlayerRecord& player,
                  const universe::ShipRecord& ship) {
  universe::WriteUniverseRecord(files, universes, into, GameFile::kPlayers, record, player.bytes);
  universe::WriteUniverseRecord(files, universes, into, GameFile::kShips, record, ship.bytes);
}

}  // namespace

void RunWormholeDoor(lintel::Door& door, universe::RandomSource& random) {
  const universe::UniverseConfig config =
      universe::StartUniverseDoor(door, kVersion, universe::DoorKind::kWormhole);
  const universe::UniverseTable& universes = config.Universes;
  const platform::DosFiles& files = door.files();
  const std::string& name = door.call.UserAlias;
  universe::DoorTrapped([&] {
    bool moved = false;
    const int record = universe::FindPlayerRecord(files, universes, name);
    if (record == -1) ShowFailure(door);

    const universe::PlayerLocation location =
        universe::LocatePlayerUniverse(files, universes, record);
    int now_in = location.universe == 0 ? 1 : location.universe;
    universe::PlayerRecord player = Whole(location.record, "player record beyond the end");
    const universe::ShipRecord ship = Whole(
        universe::ReadShipRecord(files, universes, now_in, record), "ship record beyond the end");
    const int was_in = now_in;
    const universe::PlayerRecord mirror = universe::MirrorOf(player);
    universe::CheckUniversesWritable(files, universes);

    const int16_t sector = player.Sector();
    if (RollsForWormhole(sector)) {
      const WormholeRoll roll = RollWormhole(random, sector, universes.N);
      if (roll.hit) {
        now_in = roll.target;
        moved = true;
        player.SetSector(roll.sector);
        WriteRecords(files, universes, now_in, record, player, ship);
      }
    }
    for (int i = 1; i <= universes.N; ++i) {
      if (i != now_in) WriteRecords(files, universes, i, record, mirror, ship);
    }
    universe::AppendLogEntry(files, config,
                             universe::WormholeLogLines(name, was_in, now_in, door.clock().Now()));
    // The screens come after every write: a caller who hangs up while the wormhole screen
    // is sent ends the door at once, which must not leave the player in two universes.
    if (moved) {
      lintel::ClearScreen(door, 0);
      ShowWormhole(door, player);
    } else {
      ShowFarewell(door);
    }
    lintel::ClearScreen(door, 0);
  });
  lintel::ExitDoor(door, "n");
}

}  // namespace nexout
