#include "nexout/wormhole_door.h"

#include <array>
#include <string>
#include <string_view>

#include "doors/door_start.h"
#include "lintel/boxit.h"
#include "lintel/display.h"
#include "lintel/lintel.h"
#include "nexout/wormhole.h"
#include "universe/activity_log.h"
#include "universe/game_files.h"

namespace nexout {

namespace {

using lintel::TextSettings;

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

constexpr int16_t kScreenSeconds = 3;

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

// Nothing is written unless the player's record and ship are whole; error 62 names the
// file and the record, as for a torn copy in another universe.
template <typename Record>
const Record& Whole(const std::optional<Record>& record, universe::UniverseFiles& game,
                    const universe::UniverseTable& universes, int in, universe::GameFile file,
                    int number) {
  if (record) return *record;
  const bool torn = game.Find(in, file, number).state == universe::RecordState::kTorn;
  throw universe::NotWholeError(universes, in, file, number, torn);
}

// What the door decides before it writes anything: the move, or nothing for a caller who
// has no player in universe 1.
std::optional<universe::Move> DecideMove(lintel::Door& door, const universe::UniverseConfig& config,
                                         universe::UniverseFiles& game,
                                         universe::RandomSource& random) {
  const universe::UniverseTable& universes = config.Universes;
  const std::string& name = door.call.UserAlias;
  const int record = game.FindPlayer(name);
  if (record == -1) {
    // A new player who left the game before making a character: an everyday end.
    door.host.sysop_note("no player for " + name + " in universe 1: nothing to refresh");
    return std::nullopt;
  }
  // A move an earlier run was cut off in is finished before this one is decided.
  universe::FinishJournalledMove(game, config, record);

  const universe::PlayerLocation location = game.Locate(record);
  universe::Move move;
  move.record = record;
  move.from = location.universe == 0 ? 1 : location.universe;
  move.to = move.from;
  move.player =
      Whole(location.record, game, universes, move.from, universe::GameFile::kPlayers, record);
  move.ship = Whole(game.ReadShip(move.from, record), game, universes, move.from,
                    universe::GameFile::kShips, record);
  game.CheckWritable();
  game.CheckNoTornRecord(record);
  door.files().CheckWritable(config.DoorDirectory + std::string(universe::kActivityLogName));

  const int16_t sector = move.player.Sector();
  if (RollsForWormhole(sector)) {
    const WormholeRoll roll = RollWormhole(random, sector, universes.N);
    if (roll.hit) {
      move.to = roll.target;
      move.moved = true;
      move.player.SetSector(roll.sector);
    }
  }
  move.log_lines = universe::WormholeLogLines(name, move.from, move.to, door.clock().Now());
  return move;
}

}  // namespace

void RunWormholeDoor(lintel::Door& door, universe::RandomSource& random,
                     const universe::AfterWrite& after_write) {
  universe::UniverseConfig config =
      doors::StartUniverseDoor(door, kVersion, doors::DoorKind::kWormhole);
  doors::DoorTrapped([&] {
    universe::UniverseFiles game(door.files(), config.Universes,
                                 platform::RecordAccess::kWriteIfAllowed);
    const std::optional<universe::Move> move = DecideMove(door, config, game, random);
    if (move) universe::MakeMove(game, config, *move, after_write);
    game.Close();
    // The universes are done with: another node need not wait out this caller's screens.
    config.Lock.reset();
    // The screens come after every write: the caller sees what was done, and a caller who
    // has hung up (before or during the game) still has the move made.
    doors::WatchCarrierAgain(door);
    if (move && move->moved) {
      lintel::ClearScreen(door, 0);
      ShowWormhole(door, move->player);
    } else {
      ShowFarewell(door);
    }
    // Long enough to be read, or until the caller goes on with a key; a hang-up ends the
    // call at once.
    lintel::HoldScreen(door, kScreenSeconds, lintel::HoldEnd::kCarrierLostOrKey);
    lintel::ClearScreen(door, 0);
  });
  lintel::ExitDoor(door, "n");
}

}  // namespace nexout
