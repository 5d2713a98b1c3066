/*
 * Checks every player slot that universe 1 holds against the copies in all universes and prints
 * what disagrees; the same entry point hands off to repair and undo. RunNexstat parses the words,
 * reads the configuration, takes the door lock and then dispatches while still holding it.
 * ReportUniverses collects one Copy per universe for a slot and Examine turns them into a
 * SlotReport, whose breaks decide the verdict. Folder, game file and shared file checks feed the
 * same verdict, while cut-off moves are only counted beside it.
 */
#include "nexstat/status.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "nexaverse_version.h"
#include "nexstat/repair.h"
#include "platform/base/runtime_error.h"
#include "platform/dos/dos_disk.h"
#include "universe/door_lock.h"
#include "universe/game_files.h"
#include "universe/move.h"
#include "universe/records.h"
#include "universe/shared_files.h"

namespace nexstat {

namespace {

// Printed to out with exit code 0 for --help, and to err with exit code 2 when the command line
// cannot be parsed.
constexpr const char* kUsage =
    "usage: nexstat CONFIG\n"
    "       nexstat --repair [--from N] [--dry-run] CONFIG\n"
    "       nexstat --undo FILE CONFIG\n"
    "Shows, for every player in universe 1, the universe the player is in and every\n"
    "copy that breaks the mirror invariant, and every shared game file (twgame.log,\n"
    "twcorp.dat, fedbount.dat) that a universe holds newer than the door directory does.\n"
    "Exit code 0 consistent, 1 inconsistent, 2 when the files cannot be read.\n"
    "--repair finishes cut-off moves and refreshes the copies where the player's universe\n"
    "is clear (--from N keeps universe N's where several hold the player) and copies the\n"
    "newest such shared file back, saving what it overwrites to a dated undo file in the\n"
    "door directory (and the old shared file beside it); --undo FILE puts that back.\n";

// One universe's records for one slot. An empty record with its torn flag clear means the record
// is missing; Examine tests the flag first, so a torn record is reported once and not as missing
// too.
struct Copy {
  std::optional<universe::PlayerRecord> player;
  std::optional<universe::ShipRecord> ship;
  bool player_torn = false;  // the file ends inside the record
  bool ship_torn = false;
};

// The outcome for one slot: an empty breaks list is what makes the slot consistent.
struct SlotReport {
  std::string where;  // "2 @ 418", "none", "2,3"
  std::vector<std::string> breaks;
};

// Names come from the data files and may hold control bytes, so each such byte becomes one '?' and
// the length stays the same for Column. The cast matters because isprint is undefined for a
// negative char.
std::string Printable(const std::string& text) {
  std::string shown;
  for (char c : text) shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  return shown;
}

// Works in two passes: the first notes torn or missing records and gathers the universes where the
// player is, the second compares every other copy with one reference. Needs at least one copy, and
// universe i is at copies[i - 1]. With three universes and the player in 2 and 3, the reference is
// 2, so universes 1 and 3 are compared with it.
SlotReport Examine(const std::vector<Copy>& copies) {
  SlotReport report;
  const int n = static_cast<int>(copies.size());
  std::vector<int> present;
  for (int i = 1; i <= n; ++i) {
    const Copy& copy = copies[i - 1];
    if (copy.player_torn) {
      report.breaks.push_back("universe " + std::to_string(i) +
                              ": player record only partly there (TWDATA.DAT torn)");
    } else if (!copy.player) {
      report.breaks.push_back("universe " + std::to_string(i) + ": player record missing");
    } else if (copy.player->Sector() != universe::kAbsentSector) {
      // Only a universe with a whole player record gets here, which is why the sector can later be
      // read from the reference copy without another test.
      present.push_back(i);
    }
    if (copy.ship_torn) {
      report.breaks.push_back("universe " + std::to_string(i) +
                              ": ship record only partly there (SHIPFILE.DAT torn)");
    } else if (!copy.ship) {
      report.breaks.push_back("universe " + std::to_string(i) + ": ship record missing");
    }
  }
  // The copy NEXOUT would spread: the player's own, else universe N's.
  const int reference = present.empty() ? n : present.front();
  if (present.empty()) {
    report.where = "none";
    report.breaks.push_back("present in no universe");
  } else {
    const int16_t sector = copies[reference - 1].player->Sector();
    // When several universes hold the player, the lowest-numbered one is shown here and the
    // complete list goes into breaks.
    report.where = std::to_string(reference) + " @ " + std::to_string(sector);
    if (present.size() > 1) {
      std::string list;
      for (int i : present) list += (list.empty() ? "" : ", ") + std::to_string(i);
      report.breaks.push_back("present in more than one universe: " + list);
    }
  }
  // With the player present nowhere this is universe N's copy, which may itself lack a record; the
  // comparisons below then drop out for that record.
  const Copy& model = copies[reference - 1];
  for (int i = 1; i <= n; ++i) {
    if (i == reference) continue;
    const Copy& copy = copies[i - 1];
    // A missing or torn copy was already reported in the first pass, so only pairs of whole
    // records are compared. The sector is left out because a mirror holds the absent value there
    // while the player's own record holds a real one.
    if (model.player && copy.player && !universe::SameOutsideSector(*model.player, *copy.player)) {
      report.breaks.push_back("universe " + std::to_string(i) +
                              ": player record differs from universe " + std::to_string(reference) +
                              "'s outside the sector");
    }
    if (model.ship && copy.ship && !(*model.ship == *copy.ship)) {
      report.breaks.push_back("universe " + std::to_string(i) + ": ship differs from universe " +
                              std::to_string(reference) + "'s");
    }
  }
  return report;
}

// Each line's folder on the disk; nothing for a folder that is not there (its files
// then hold no records, which the table shows).
std::vector<std::optional<platform::FolderId>> Folders(const platform::DosFiles& files,
                                                       const universe::UniverseTable& universes) {
  std::vector<std::optional<platform::FolderId>> folders;
  for (int i = 1; i <= universes.N; ++i) {
    try {
      folders.push_back(platform::FolderIdentity(files, universes.Directory(i)));
    } catch (const platform::RuntimeError& failure) {
      // Only a missing folder becomes an empty entry, which keeps folders[i - 1] lined up with
      // universe i. Any other failure is passed on and ends the run with exit code 2.
      if (failure.number() != platform::error::kPathNotFound) throw;
      folders.push_back(std::nullopt);
    }
  }
  return folders;
}

std::string UniverseListOf(const std::vector<universe::SharedCopy>& copies) {
  std::string list;
  for (const universe::SharedCopy& copy : copies)
    list += (list.empty() ? "" : ", ") + std::to_string(copy.universe);
  return list;
}

// Pads or cuts to exactly width characters, so a long name cannot shift the columns after it:
// "Rec" at width 5 gets two trailing spaces, and a 30-character name at width 26 loses its last
// four.
std::string Column(const std::string& text, size_t width) {
  std::string cell = text.substr(0, width);
  cell.resize(width, ' ');
  return cell;
}

// The report's line for a shared file whose door directory copy is stale: the file, the
// universe and folder of the copy to carry back, and the mend.
std::string SharedFileBreak(const universe::StaleSharedFile& file) {
  // The wording turns on two questions: whether the door directory has the file at all (home), and
  // whether more than one universe holds a newer copy. With several, the newest is named first and
  // all the holders are listed after it.
  const universe::SharedCopy& newest = file.Newest();
  const std::string copy =
      "universe " + std::to_string(newest.universe) + "'s copy (" + newest.folder + ")";
  const bool several = file.newer.size() > 1;
  std::string text = std::string(file.name) + ": ";
  if (!file.home) {
    text += "missing from the door directory; ";
    text += several
                ? copy + " is the newest (universes " + UniverseListOf(file.newer) + " have it)"
                : "universe " + std::to_string(newest.universe) + " has it (" + newest.folder + ")";
  } else {
    text += several ? copy + " is the newest of the copies newer than the door directory's (" +
                          "universes " + UniverseListOf(file.newer) + ")"
                    : copy + " is newer than the door directory's";
  }
  return text + ": nexstat --repair copies it back";
}

}  // namespace

// Prints the folders, then the checks that concern whole universes, then one row per used slot,
// then journals and shared files, and last the summary. Any break clears consistent, and nothing
// sets it again.
int ReportUniverses(const platform::DosFiles& files, const universe::UniverseConfig& config,
                    std::ostream& out) {
  const universe::UniverseTable& universes = config.Universes;
  out << "Universes: " << universes.N << "\n";
  for (int i = 1; i <= universes.N; ++i) out << "  " << i << "  " << universes.Directory(i) << "\n";
  out << "\n"
      << Column("Rec", 5) << Column("Owner", 26) << Column("Player", 26) << "Universe @ Sector\n";
  bool consistent = true;
  // Two lines naming one folder make every NEXOUT refresh overwrite the player's own
  // record with its mirror: the player then lives in no universe.
  const std::vector<std::optional<platform::FolderId>> folders = Folders(files, universes);
  for (int i = 1; i <= universes.N; ++i) {
    for (int j = i + 1; j <= universes.N; ++j) {
      // The first test is needed because two empty optionals compare equal: without it, two
      // folders that are both missing would be reported as the same folder.
      if (folders[i - 1] && folders[i - 1] == folders[j - 1]) {
        out << "  ! universes " << i << " and " << j << " are the same folder\n";
        consistent = false;
      }
    }
  }
  // A universe without its game files takes every caller as a new player (or leaves the
  // players there without ships), whether or not anybody has played yet.
  for (int i = 1; i <= universes.N; ++i) {
    for (const universe::GameFile file :
         {universe::GameFile::kPlayers, universe::GameFile::kShips}) {
      // A negative length stands for a file that is not there; an empty file has length 0 and
      // passes.
      if (platform::FileLength(files, universe::GameFilePath(universes, i, file)) >= 0) continue;
      out << "  ! universe " << i << ": " << universe::MissingGameFileText(universes, i, file)
          << "\n";
      consistent = false;
    }
  }
  int players = 0;
  int cut_off = 0;
  universe::UniverseFiles game(files, universes);
  for (int record = universe::kFirstPlayerRecord; record <= universe::kLastPlayerRecord; ++record) {
    // Universe 1 decides which slots are listed: the loop ends at the first record it cannot
    // supply, and a slot with no owner name there is skipped whatever the other universes hold.
    const std::optional<universe::PlayerRecord> slot = game.ReadPlayer(1, record);
    if (!slot) break;                         // universe 1 holds no more slots
    if (slot->OwnerName().empty()) continue;  // an unused slot
    ++players;
    std::vector<Copy> copies;
    for (int i = 1; i <= universes.N; ++i) {
      // Find is used here, and not ReadPlayer, because its state tells a torn record from one that
      // is missing.
      const universe::FoundRecord player = game.Find(i, universe::GameFile::kPlayers, record);
      const universe::FoundRecord ship = game.Find(i, universe::GameFile::kShips, record);
      copies.push_back({universe::WholeRecord<universe::PlayerRecord>(player),
                        universe::WholeRecord<universe::ShipRecord>(ship),
                        player.state == universe::RecordState::kTorn,
                        ship.state == universe::RecordState::kTorn});
    }
    const SlotReport report = Examine(copies);
    out << Column(std::to_string(record), 5) << Column(Printable(slot->OwnerName()), 26)
        << Column(Printable(slot->PlayerName()), 26) << report.where << "\n";
    for (const std::string& problem : report.breaks) out << "     ! " << problem << "\n";
    if (!report.breaks.empty()) consistent = false;
  }
  game.Close();
  // A journal left in the door directory: a NEXOUT run was cut off in that move.
  for (int record = universe::kFirstPlayerRecord; record <= universe::kLastPlayerRecord; ++record) {
    // Every possible record number is tried, not just the slots in the table, so a journal shows
    // up even for a slot that was skipped above.
    const std::string journal = universe::JournalPath(config, record);
    if (!files.FileExists(journal)) continue;
    out << "  * record " << record << ": a move was cut off (" << journal
        << "): nexstat --repair or the player's next call finishes it\n";
    // Counted for the summary only: consistent is left alone, so a cut-off move by itself does not
    // change the exit code.
    ++cut_off;
  }
  const std::vector<universe::StaleSharedFile> stale =
      universe::FindStaleSharedFiles(files, config);
  for (const universe::StaleSharedFile& file : stale)
    out << "  ! " << SharedFileBreak(file) << "\n";
  if (!stale.empty()) consistent = false;
  // A full summary reads like "3 players: INCONSISTENT, 1 shared file not copied back, 2 moves cut
  // off".
  out << "\n"
      << players << " player" << (players == 1 ? "" : "s") << ": "
      << (consistent ? "consistent" : "INCONSISTENT");
  if (!stale.empty()) {
    out << ", " << stale.size() << " shared file" << (stale.size() == 1 ? "" : "s")
        << " not copied back";
  }
  // The universes may already agree; the move's log entry is still to be written.
  if (cut_off > 0) out << ", " << cut_off << " move" << (cut_off == 1 ? "" : "s") << " cut off";
  out << "\n";
  return consistent ? kExitConsistent : kExitInconsistent;
}

namespace {

// What the command line asks for.
struct Command {
  enum class Kind { kReport, kRepair, kUndo } kind = Kind::kReport;
  std::string config;
  std::string undo_file;
  RepairOptions repair;
};

// Gives nothing for any command line it does not accept. Options may stand in any order around the
// one configuration path. A second --repair or --undo, or an option whose value is missing, fails
// its own test and falls through to the "--" branch, which refuses it.
std::optional<Command> ParseCommand(const std::vector<std::string>& arguments) {
  Command command;
  std::vector<std::string> rest;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--repair" && command.kind == Command::Kind::kReport) {
      command.kind = Command::Kind::kRepair;
    } else if (word == "--undo" && command.kind == Command::Kind::kReport &&
               i + 1 < arguments.size()) {
      command.kind = Command::Kind::kUndo;
      command.undo_file = arguments[++i];
    } else if (word == "--dry-run") {
      command.repair.dry_run = true;
    } else if (word == "--from" && i + 1 < arguments.size()) {
      const std::string& value = arguments[++i];
      int number = 0;
      const auto [end, failure] =
          std::from_chars(value.data(), value.data() + value.size(), number);
      // The whole word must be a number: for "2x" the parse stops at the x, so end falls short,
      // and a number too large for int sets failure. Whether such a universe exists is not checked
      // here.
      if (failure != std::errc() || end != value.data() + value.size()) return std::nullopt;
      command.repair.from = number;
    } else if (word.starts_with("--")) {
      return std::nullopt;
    } else {
      rest.push_back(word);
    }
  }
  // Tested after the loop so that "--dry-run --repair" works as well as the other order. For
  // --from it is the presence of a value that counts, so "--from 0" is still an option given.
  const bool repair_options = command.repair.dry_run || command.repair.from;
  if (rest.size() != 1 || (repair_options && command.kind != Command::Kind::kRepair)) {
    return std::nullopt;
  }
  command.config = rest.front();
  return command;
}

// Repair and undo write the universes: no call may be in the game meanwhile, so they wait
// for the door directory's lock alone, as NEXOUT does.
constexpr int kLockWaitMs = 10'000;

}  // namespace

int RunNexstat(const std::vector<std::string>& arguments, const platform::DosFiles& files,
               std::ostream& out, std::ostream& err) {
  platform::SystemClock clock;
  return RunNexstat(arguments, files, clock, out, err);
}

int RunNexstat(const std::vector<std::string>& arguments, const platform::DosFiles& files,
               platform::Clock& clock, std::ostream& out, std::ostream& err) {
  // Both of these work only as the sole argument and need neither configuration nor lock; beside
  // other words they reach ParseCommand, which refuses them.
  if (arguments.size() == 1 && arguments[0] == "--version") {
    out << "nexstat (Nexaverse) " NEXAVERSE_VERSION "\n";
    return kExitConsistent;
  }
  if (arguments.size() == 1 && arguments[0] == "--help") {
    out << kUsage;
    return kExitConsistent;
  }
  const std::optional<Command> command = ParseCommand(arguments);
  if (!command) {
    err << kUsage;
    return kExitUnreadable;
  }
  try {
    const universe::UniverseConfig config =
        universe::ReadUniverseConfigFile(files, command->config);
    // Universe 1's player file drives the table, so its absence stops every command before the
    // lock is tried. The name is appended directly, so Directory has to end in a separator.
    if (!files.FileExists(config.Universes.Directory(1) + "TWDATA.DAT")) {
      err << "nexstat: cannot read " << config.Universes.Directory(1) << "TWDATA.DAT\n";
      return kExitUnreadable;
    }
    const bool report = command->kind == Command::Kind::kReport;
    // Readers share the lock, so that none sees a universe half refreshed by a nexout.
    std::unique_ptr<universe::DoorLock> lock;
    // If a parent process already holds the lock, none is taken and lock stays empty. Otherwise it
    // is held until the try block is left, by return or by exception, and so covers all the work
    // below.
    if (!universe::LockHeldByParent(files.environment())) {
      // A dry run writes nothing, so it can share the lock like a report; a real repair or an undo
      // needs it alone.
      const universe::LockMode mode = report || command->repair.dry_run
                                          ? universe::LockMode::kShared
                                          : universe::LockMode::kExclusive;
      auto taken = universe::TakeDoorLock(files.HostPath(config.DoorDirectory), mode, kLockWaitMs);
      // Two outcomes are kept apart: an empty taken means the lock could not be attempted and
      // carries the reason, while a null pointer inside it means somebody else still held the
      // lock. The second stops even a report.
      if (!taken) {
        err << "nexstat: cannot lock the door directory: " << taken.failure().text() << "\n";
        // A report only reads: shown all the same, as a door run shows its screens.
        if (!report) return kExitUnreadable;
      } else if (!*taken) {
        err << "nexstat: a call is in the game (" << universe::kDoorLockName
            << " is held): try again when it has ended\n";
        return kExitUnreadable;
      } else {
        lock = std::move(*taken);
      }
    }
    if (report) return ReportUniverses(files, config, out);
    if (command->kind == Command::Kind::kUndo) return Undo(files, config, command->undo_file, out);
    return Repair(files, config, command->repair, clock, out);
  } catch (const platform::RuntimeError& failure) {
    // Failures thrown while reading the configuration or during the work end here as one line on
    // err and exit code 2.
    err << "nexstat: " << failure.what() << "\n";
    return kExitUnreadable;
  }
}

}  // namespace nexstat
