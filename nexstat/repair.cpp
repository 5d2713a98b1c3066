#include "nexstat/repair.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "nexstat/status.h"
#include "platform/base/runtime_error.h"
#include "platform/dos/dos_disk.h"
#include "universe/activity_log.h"
#include "universe/game_files.h"
#include "universe/hex_text.h"
#include "universe/move.h"
#include "universe/records.h"
#include "universe/shared_files.h"

namespace nexstat {

namespace {

using universe::FoundRecord;
using universe::GameFile;
using universe::RecordState;

// The undo file: a title, one "file" line for every file the repair writes (its length
// before and after), one "record" line for every record it overwrites (the old bytes, as
// much of the record as the file held), one "shared" line for every shared game file it
// copies back to the door directory (the name of the old copy it kept beside, "-" when
// there was none, and the new copy's length and modification time in whole seconds), and
// an end line, so that a cut-off file is no undo file.
constexpr std::string_view kUndoTitle = "Nexaverse undo";
constexpr std::string_view kUndoFile = "file";
constexpr std::string_view kUndoRecord = "record";
constexpr std::string_view kUndoShared = "shared";
constexpr std::string_view kNoOldCopy = "-";
constexpr std::string_view kUndoEnd = "end";
constexpr std::string_view kUndoPrefix = "nexundo-";
constexpr std::string_view kUndoSuffix = ".txt";

constexpr GameFile kFiles[] = {GameFile::kPlayers, GameFile::kShips};

std::string FileName(GameFile file) {
  return std::string(universe::GameFileName(file));
}

struct Change {
  int universe;  // the first line naming the folder
  GameFile file;
  int record;
  FoundRecord old;
  std::vector<uint8_t> bytes;
  std::string why;
};

// One slot as the folders hold it: each folder once, by its first line.
struct Slot {
  int record = 0;
  std::string owner;
  std::map<int, FoundRecord> players, ships;  // by the folder's first line
};

// A move finished from its journal: its log entry and the journal's removal come after
// every record write of the repair.
struct MoveEnd {
  universe::Move move;
  universe::LogEntry log_entry;
};

struct Plan {
  std::vector<Change> changes;
  std::vector<MoveEnd> ends;
  std::vector<std::string> undecided;
};

// Where the universe lines lead: each line's folder, and for each line the first line that
// names its folder (the one a slot keeps the folder's copies under).
struct Lines {
  std::vector<platform::FolderId> folders;
  std::vector<int> first_line_of;
  int N() const { return static_cast<int>(folders.size()); }
};

std::string UniverseList(const std::vector<int>& universes) {
  std::string list;
  for (int u : universes) list += (list.empty() ? "" : ", ") + std::to_string(u);
  return list;
}

// Records `bytes` as the slot's wanted content of `file` in `universe`. A record wanted
// twice (a journal finished, then the all-mirror rule) keeps the old bytes of the first
// change, which are the ones the undo file must give back.
void Want(Plan& plan, Slot& slot, int universe, GameFile file, int record,
          std::span<const uint8_t> bytes, const std::string& why) {
  FoundRecord& now = (file == GameFile::kPlayers ? slot.players : slot.ships).at(universe);
  if (now.state == RecordState::kWhole && std::equal(bytes.begin(), bytes.end(), now.bytes.begin()))
    return;
  const auto same = [&](const Change& change) {
    return change.universe == universe && change.file == file && change.record == record;
  };
  const auto earlier = std::find_if(plan.changes.begin(), plan.changes.end(), same);
  if (earlier == plan.changes.end()) {
    plan.changes.push_back(
        {universe, file, record, now, std::vector<uint8_t>(bytes.begin(), bytes.end()), why});
  } else {
    earlier->bytes.assign(bytes.begin(), bytes.end());
    earlier->why += ", then " + why;
  }
  now.state = RecordState::kWhole;
  now.bytes.assign(bytes.begin(), bytes.end());
}

// The universe library's refresh and move rules, planned for one slot: each record they
// write becomes a wanted change (a dry run prints the same plan a repair carries out), and
// a move's end waits until the records are written.
class SlotPlan final : public universe::MoveSink {
 public:
  SlotPlan(Plan& plan, Slot& slot, const Lines& lines) : plan_(plan), slot_(slot), lines_(lines) {}
  // What the changes to come say they are, the same for both files or one each.
  void Because(const std::string& why) { Because(why, why); }
  void Because(const std::string& player_why, const std::string& ship_why) {
    player_why_ = player_why;
    ship_why_ = ship_why;
  }
  void WriteRecord(int universe, GameFile file, int record,
                   std::span<const uint8_t> bytes) override {
    Want(plan_, slot_, lines_.first_line_of[universe - 1], file, record, bytes,
         file == GameFile::kPlayers ? player_why_ : ship_why_);
  }
  void EndMove(const universe::Move& move, universe::LogEntry log_entry) override {
    plan_.ends.push_back({move, log_entry});
  }

 private:
  Plan& plan_;
  Slot& slot_;
  const Lines& lines_;
  std::string player_why_, ship_why_;
};

void Decide(Plan& plan, Slot& slot, const Lines& lines, const RepairOptions& options) {
  const std::string who = "record " + std::to_string(slot.record) + " (" + slot.owner + ")";
  SlotPlan sink(plan, slot, lines);
  std::vector<int> present;
  for (const auto& [u, found] : slot.players) {
    if (universe::HoldsThePlayer(found)) present.push_back(u);
  }
  int source = 0;
  if (present.size() == 1) {
    source = present.front();
  } else if (present.size() > 1) {
    const int kept = options.from ? lines.first_line_of[*options.from - 1] : 0;
    if (std::find(present.begin(), present.end(), kept) == present.end()) {
      plan.undecided.push_back(
          who + ": present in universes " + UniverseList(present) +
          (options.from ? "; --from " + std::to_string(*options.from) + " is not one of them"
                        : "; --from N names the universe to keep"));
      return;
    }
    source = kept;
  }
  if (source != 0) {
    const auto player = universe::WholeRecord<universe::PlayerRecord>(slot.players.at(source));
    const auto ship = universe::WholeRecord<universe::ShipRecord>(slot.ships.at(source));
    if (!player || !ship) {
      plan.undecided.push_back(who + ": universe " + std::to_string(source) +
                               " holds the player, but its " + (player ? "ship" : "record") +
                               " is not whole");
      return;
    }
    // NEXOUT's refresh from the player's universe.
    sink.Because("the mirror of universe " + std::to_string(source) + "'s");
    universe::WriteRefresh(lines.folders,
                           {.record = slot.record, .own = source, .player = *player, .ship = *ship},
                           sink);
    return;
  }
  // Every copy a mirror: NEXOUT counts the player in universe 1 and spreads universe N's
  // record and universe 1's ship; universe 1's copy is written too, so that all are alike.
  // Which universe and sector the player should be in is left to the sysop.
  plan.undecided.push_back(who + ": present in no universe (a mirror everywhere)");
  const int universe_n = lines.N();
  const int last = lines.first_line_of[universe_n - 1];
  const auto player = universe::WholeRecord<universe::PlayerRecord>(slot.players.at(last));
  const auto ship = universe::WholeRecord<universe::ShipRecord>(slot.ships.at(1));
  if (!player || !ship) {
    bool differ = false;
    for (const auto& [u, found] : slot.players) {
      differ = differ || found.state != slot.players.at(1).state ||
               found.bytes != slot.players.at(1).bytes ||
               slot.ships.at(u).bytes != slot.ships.at(1).bytes;
    }
    if (differ) {
      plan.undecided.push_back(who + ": the copies differ, and universe " +
                               std::to_string(player ? 1 : universe_n) + "'s " +
                               (player ? "ship" : "record") + " is not whole");
    }
    return;
  }
  sink.Because("universe " + std::to_string(universe_n) + "'s copy (a mirror everywhere)",
               "universe 1's ship (a mirror everywhere)");
  universe::WriteRefresh(
      lines.folders,
      {.record = slot.record, .own = 1, .own_written = true, .player = *player, .ship = *ship},
      sink);
}

// A journalled move finished as the door's start finishes one.
void FinishFromJournal(Plan& plan, Slot& slot, const Lines& lines, const universe::Move& move) {
  SlotPlan sink(plan, slot, lines);
  sink.Because("finishing the move from universe " + std::to_string(move.from) + " to " +
               std::to_string(move.to));
  universe::FinishMove(lines.folders, move, sink);
}

std::string Dated(const platform::LocalTime& now) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  return text;
}

// The undo file's name: dated, and never one that is already there.
std::string UndoPath(const platform::DosFiles& files, const universe::UniverseConfig& config,
                     platform::Clock& clock) {
  const std::string base = config.DoorDirectory + std::string(kUndoPrefix) + Dated(clock.Now());
  std::string path = base + std::string(kUndoSuffix);
  for (int n = 2; platform::FileLength(files, path) >= 0; ++n) {
    path = base + "-" + std::to_string(n) + std::string(kUndoSuffix);
  }
  return path;
}

// A shared game file copied back: where its old door directory copy went, and what the new
// copy is, so that an undo leaves a door copy alone that has changed since.
struct SharedUndo {
  std::string name;
  std::string kept = std::string(kNoOldCopy);  // the old copy's name in the door directory
  int64_t length = 0;
  int64_t modified_seconds = 0;
};

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

// The old copy of a shared file kept beside the undo file, named after it:
// nexundo-20261221-010203.twgame.log for nexundo-20261221-010203.txt.
std::string KeptName(const universe::UniverseConfig& config, const std::string& undo_path,
                     std::string_view name) {
  std::string kept = undo_path.substr(config.DoorDirectory.size());
  kept.resize(kept.size() - kUndoSuffix.size());
  return kept + "." + std::string(name);
}

std::string CopyBackText(const universe::StaleSharedFile& file) {
  const universe::SharedCopy& newest = file.Newest();
  std::string text = std::string(file.name) + " back to the door directory from universe " +
                     std::to_string(newest.universe) + " (" + newest.folder + ")";
  if (file.newer.size() > 1) {
    std::vector<int> universes;
    for (const universe::SharedCopy& copy : file.newer) universes.push_back(copy.universe);
    text += ", the newest of universes " + UniverseList(universes);
  }
  return text;
}

struct FileSpan {
  int64_t before = -1;
  int64_t after = -1;
};

std::map<std::pair<int, GameFile>, FileSpan> Lengths(const platform::DosFiles& files,
                                                     const universe::UniverseTable& universes,
                                                     const std::vector<Change>& changes) {
  std::map<std::pair<int, GameFile>, FileSpan> lengths;
  for (const Change& change : changes) {
    const auto key = std::make_pair(change.universe, change.file);
    auto [entry, added] = lengths.try_emplace(key);
    if (added) {
      entry->second.before =
          platform::FileLength(files, universe::GameFilePath(universes, key.first, key.second));
      entry->second.after = entry->second.before;
    }
    const int64_t end =
        int64_t{change.record} * static_cast<int64_t>(universe::GameFileRecordLength(change.file));
    entry->second.after = std::max(entry->second.after, end);
  }
  return lengths;
}

void WriteUndo(const platform::DosFiles& files, const universe::UniverseTable& universes,
               const std::vector<Change>& changes, const std::vector<SharedUndo>& shared,
               const std::string& path) {
  std::vector<std::string> lines = {std::string(kUndoTitle)};
  for (const auto& [key, span] : Lengths(files, universes, changes)) {
    lines.push_back(std::string(kUndoFile) + " " + std::to_string(key.first) + " " +
                    FileName(key.second) + " " + std::to_string(span.before) + " " +
                    std::to_string(span.after));
  }
  for (const Change& change : changes) {
    if (change.old.state == RecordState::kAbsent) continue;  // cut away by the length
    lines.push_back(std::string(kUndoRecord) + " " + std::to_string(change.universe) + " " +
                    FileName(change.file) + " " + std::to_string(change.record) + " " +
                    universe::HexText(change.old.bytes));
  }
  for (const SharedUndo& copied : shared) {
    lines.push_back(std::string(kUndoShared) + " " + copied.name + " " + copied.kept + " " +
                    std::to_string(copied.length) + " " + std::to_string(copied.modified_seconds));
  }
  lines.emplace_back(kUndoEnd);
  // ReplaceText syncs the file before its rename and the folder after it.
  files.ReplaceText(path, lines);
}

std::string Describe(const Change& change) {
  const char* was = change.old.state == RecordState::kWhole  ? ""
                    : change.old.state == RecordState::kTorn ? " (was torn)"
                                                             : " (was missing)";
  return "universe " + std::to_string(change.universe) + " " + FileName(change.file) + " record " +
         std::to_string(change.record) + ": " + change.why + was;
}

}  // namespace

int Repair(const platform::DosFiles& files, const universe::UniverseConfig& config,
           const RepairOptions& options, platform::Clock& clock, std::ostream& out) {
  const universe::UniverseTable& universes = config.Universes;
  if (options.from && (*options.from < 1 || *options.from > universes.N)) {
    throw platform::RuntimeError(platform::error::kSubscriptOutOfRange,
                                 "--from " + std::to_string(*options.from) + ": no such universe");
  }
  universe::UniverseFiles game(
      files, universes,
      options.dry_run ? platform::RecordAccess::kRead : platform::RecordAccess::kWriteIfAllowed);
  // Lines naming one folder are one universe, by the first line that names it.
  Lines lines{game.Folders(), {}};
  for (int i = 1; i <= universes.N; ++i) {
    int first = i;
    for (int j = 1; j < i; ++j) {
      if (lines.folders[j - 1] == lines.folders[i - 1]) {
        first = j;
        break;
      }
    }
    lines.first_line_of.push_back(first);
  }

  Plan plan;
  for (int record = universe::kFirstPlayerRecord; record <= universe::kLastPlayerRecord; ++record) {
    const std::optional<universe::Move> journal = universe::ReadJournal(files, config, record);
    const std::optional<universe::PlayerRecord> listed = game.ReadPlayer(1, record);
    if (!journal && (!listed || listed->OwnerName().empty())) continue;
    Slot slot;
    slot.record = record;
    slot.owner = listed ? listed->OwnerName() : std::string("?");
    for (int i = 1; i <= universes.N; ++i) {
      if (lines.first_line_of[i - 1] != i) continue;
      slot.players[i] = game.Find(i, GameFile::kPlayers, record);
      slot.ships[i] = game.Find(i, GameFile::kShips, record);
    }
    // A journal is finished first; what it leaves is then judged like any other slot (a
    // move of a player with a mirror everywhere leaves universe 1's record behind).
    if (journal) FinishFromJournal(plan, slot, lines, *journal);
    Decide(plan, slot, lines, options);
  }

  // A game the emulator lost before its copy-back left its change in the universe alone.
  const std::vector<universe::StaleSharedFile> stale =
      universe::FindStaleSharedFiles(files, config);

  const char* verb = options.dry_run ? "would write " : "writes ";
  for (const MoveEnd& end : plan.ends) {
    const universe::Move& move = end.move;
    out << (options.dry_run ? "would finish " : "finishes ") << "the move of record " << move.record
        << " from universe " << move.from << " to " << move.to << " ("
        << universe::JournalPath(config, move.record) << ")\n";
  }
  for (const Change& change : plan.changes) out << verb << Describe(change) << "\n";
  for (const universe::StaleSharedFile& file : stale) {
    out << (options.dry_run ? "would copy " : "copies ") << CopyBackText(file) << "\n";
  }
  for (const std::string& left : plan.undecided) out << "  ? left undecided: " << left << "\n";
  if (plan.changes.empty() && plan.ends.empty() && stale.empty()) out << "nothing to repair\n";
  if (options.dry_run) return plan.undecided.empty() ? kExitConsistent : kExitInconsistent;

  // The records and the door directory's shared files go back only through the undo file,
  // so it is on the disk before them.
  if (!plan.changes.empty() || !stale.empty()) {
    if (!plan.changes.empty()) game.CheckWritable();
    for (const universe::StaleSharedFile& file : stale) {
      files.CheckWritable(config.DoorDirectory + std::string(file.name));
    }
    const std::string undo = UndoPath(files, config, clock);
    // The old door copies are kept beside first (with their own times): the undo file
    // names them.
    std::vector<SharedUndo> shared;
    for (const universe::StaleSharedFile& file : stale) {
      SharedUndo copied{std::string(file.name)};
      if (file.home) {
        copied.kept = KeptName(config, undo, file.name);
        files.CopyFile(config.DoorDirectory + copied.name, config.DoorDirectory + copied.kept);
      }
      // CopyFile gives the door copy the newest copy's time.
      copied.length = file.Newest().facts.length;
      copied.modified_seconds = file.Newest().facts.modified_ns / kNanosecondsPerSecond;
      shared.push_back(std::move(copied));
    }
    WriteUndo(files, universes, plan.changes, shared, undo);
    out << "saved what it overwrites in " << undo << "\n";
    for (const SharedUndo& copied : shared) {
      if (copied.kept != kNoOldCopy) {
        out << "kept the door directory's old " << copied.name << " as " << config.DoorDirectory
            << copied.kept << "\n";
      }
    }
    for (const Change& change : plan.changes) {
      game.Write(change.universe, change.file, change.record, change.bytes);
    }
    for (const universe::StaleSharedFile& file : stale) {
      const universe::SharedCopy& newest = file.Newest();
      files.CopyFile(newest.Path(file.name), config.DoorDirectory + std::string(file.name));
    }
  }
  game.Close();
  for (const MoveEnd& end : plan.ends) {
    universe::LogMoveAndRemoveJournal(files, config, end.move, end.log_entry);
  }
  out << "\n";
  const int after = ReportUniverses(files, config, out);
  return plan.undecided.empty() ? after : kExitInconsistent;
}

int Undo(const platform::DosFiles& files, const universe::UniverseConfig& config,
         const std::string& undo_path, std::ostream& out) {
  const universe::UniverseTable& universes = config.Universes;
  std::vector<std::string> lines;
  {
    const std::unique_ptr<platform::TextReader> reader = files.OpenText(undo_path);
    while (std::optional<std::string> line = reader->ReadLine()) lines.push_back(std::move(*line));
  }
  auto bad = [&](const std::string& why) {
    throw platform::RuntimeError(platform::error::kInputPastEnd,
                                 "undo file " + undo_path + ": " + why);
  };
  if (lines.size() < 2 || lines.front() != kUndoTitle || lines.back() != kUndoEnd) {
    bad("not a whole undo file");
  }
  auto number = [&](std::string_view text) {
    int64_t value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size()) bad("a number");
    return value;
  };
  auto file_of = [&](std::string_view name) {
    for (const GameFile file : kFiles) {
      if (name == universe::GameFileName(file)) return file;
    }
    bad("a file name");
    return GameFile::kPlayers;
  };
  auto universe_of = [&](std::string_view text) {
    const int64_t u = number(text);
    if (u < 1 || u > universes.N) bad("a universe this configuration does not have");
    return static_cast<int>(u);
  };

  struct Record {
    int universe;
    GameFile file;
    int record;
    std::vector<uint8_t> bytes;
  };
  std::map<std::pair<int, GameFile>, FileSpan> spans;
  std::vector<Record> records;
  std::vector<SharedUndo> shared;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    std::vector<std::string_view> fields;
    std::string_view rest = lines[i];
    while (!rest.empty()) {
      const size_t blank = rest.find(' ');
      fields.push_back(rest.substr(0, blank));
      rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    if (fields.size() == 5 && fields[0] == kUndoFile) {
      spans[{universe_of(fields[1]), file_of(fields[2])}] = {number(fields[3]), number(fields[4])};
    } else if (fields.size() == 5 && fields[0] == kUndoRecord) {
      Record saved{universe_of(fields[1]), file_of(fields[2]), 0, {}};
      const int64_t record = number(fields[3]);
      const std::optional<std::vector<uint8_t>> bytes = universe::HexBytes(fields[4]);
      if (!bytes || bytes->empty() || bytes->size() > universe::GameFileRecordLength(saved.file) ||
          record < 1 || record > std::numeric_limits<int>::max()) {
        bad("a record");
      }
      saved.record = static_cast<int>(record);
      saved.bytes = *bytes;
      records.push_back(std::move(saved));
    } else if (fields.size() == 5 && fields[0] == kUndoShared) {
      // Only a shared game file, and only an old copy a repair keeps beside its undo file.
      const std::string_view kept = fields[2];
      if (!universe::IsSharedGameFile(fields[1]) ||
          (kept != kNoOldCopy &&
           (!kept.starts_with(kUndoPrefix) || kept.find_first_of("\\/:") != std::string::npos))) {
        bad("a shared file");
      }
      shared.push_back(
          {std::string(fields[1]), std::string(kept), number(fields[3]), number(fields[4])});
    } else {
      bad("line " + std::to_string(i + 1));
    }
  }
  // A record goes back only into a file the undo file lists and within the length the
  // repair left it: anywhere else it would change a file beyond what the repair did.
  for (const Record& saved : records) {
    const auto span = spans.find({saved.universe, saved.file});
    if (span == spans.end()) bad("a record of a file it does not list");
    const int64_t end =
        int64_t{saved.record} * static_cast<int64_t>(universe::GameFileRecordLength(saved.file));
    if (end > span->second.after) bad("a record beyond the length the repair left");
  }

  // A file that has changed length since the repair (a new player, another run) is left
  // as it is: putting old records into it would undo more than the repair did.
  int left = 0;
  std::map<std::pair<int, GameFile>, bool> usable;
  for (const auto& [key, span] : spans) {
    const int64_t now =
        platform::FileLength(files, universe::GameFilePath(universes, key.first, key.second));
    usable[key] = now == span.after;
    if (!usable[key]) {
      ++left;
      out << "  ? left as it is: universe " << key.first << " " << FileName(key.second) << " is "
          << now << " bytes long, the repair left " << span.after << "\n";
    }
  }
  universe::UniverseFiles game(files, universes, platform::RecordAccess::kWriteIfAllowed);
  game.CheckWritable();
  for (const Record& saved : records) {
    if (!usable.at({saved.universe, saved.file})) continue;
    // A record the file held only part of is written whole and cut back below.
    std::vector<uint8_t> whole = saved.bytes;
    whole.resize(universe::GameFileRecordLength(saved.file), 0);
    game.Write(saved.universe, saved.file, saved.record, whole);
    out << "put back universe " << saved.universe << " " << FileName(saved.file) << " record "
        << saved.record << "\n";
  }
  // The files are let go before any is removed or cut back.
  game.Close();
  for (const auto& [key, span] : spans) {
    if (!usable[key]) continue;
    const std::string path = universe::GameFilePath(universes, key.first, key.second);
    if (span.before < 0) {
      platform::RemoveFile(files, path);
      out << "removed universe " << key.first << " " << FileName(key.second) << "\n";
    } else if (span.before < span.after) {
      platform::CutFile(files, path, span.before);
      out << "cut universe " << key.first << " " << FileName(key.second) << " back to "
          << span.before << " bytes\n";
    }
  }
  // The door directory's shared files as they were, unless a game has changed them since.
  for (const SharedUndo& copied : shared) {
    const std::string path = config.DoorDirectory + copied.name;
    const std::optional<platform::FileFacts> now = platform::FileFactsOf(files, path);
    if (!now || now->length != copied.length ||
        now->modified_ns / kNanosecondsPerSecond != copied.modified_seconds) {
      ++left;
      out << "  ? left as it is: the door directory's " << copied.name
          << " has changed since the repair\n";
    } else if (copied.kept == kNoOldCopy) {
      platform::RemoveFile(files, path);
      out << "removed the door directory's " << copied.name << " (the repair made it)\n";
    } else {
      files.CopyFile(config.DoorDirectory + copied.kept, path);
      out << "put back the door directory's " << copied.name << " from " << copied.kept << "\n";
    }
  }
  return left == 0 ? kExitConsistent : kExitInconsistent;
}

}  // namespace nexstat
