/*
 * Carries a player's move through as a fixed run of steps: the journal, the player and ship into
 * the target when a wormhole hit, the mirrors into the other folders, the log entry, the journal's
 * removal. MakeMove starts the run, and FinishJournalledMove replays it from a journal left
 * behind. Both reach CarryOutMove, which hands the steps after the journal to a MoveSink: the
 * order is set in one place, while the sink decides how a step is done. No record may be written
 * before the journal or after its removal, since a cut-off move is finished from it.
 */
#include "universe/move.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/base/runtime_error.h"
#include "platform/dos/dos_disk.h"
#include "universe/activity_log.h"
#include "universe/hex_text.h"

namespace universe {

namespace {

// The journal is a DOS text file of one field a line, each line a key and its value.
constexpr std::string_view kJournalTitle = "Nexaverse move";
constexpr std::string_view kJournalPrefix = "nexmove.";
// Value drops the last character of a key when it names a missing line, so each key must end in a
// space.
constexpr std::string_view kRecordKey = "record ";
constexpr std::string_view kFromKey = "from ";
constexpr std::string_view kToKey = "to ";
constexpr std::string_view kSectorKey = "sector ";
constexpr std::string_view kMovedKey = "moved ";
constexpr std::string_view kPlayerKey = "player ";
constexpr std::string_view kShipKey = "ship ";
constexpr std::string_view kLogKey = "log ";
constexpr std::string_view kEndLine = "end";

[[noreturn]] void BadJournal(const std::string& path, std::string_view why) {
  throw platform::RuntimeError(platform::error::kInputPastEnd,
                               "move journal " + path + ": " + std::string(why));
}

template <typename Record>
Record FromHex(std::string_view text, const std::string& path) {
  const std::optional<std::vector<uint8_t>> read = HexBytes(text);
  if (!read) BadJournal(path, "not hex");
  // The length is checked as well as the digits, so a hex line cut at an even digit is refused
  // too.
  if (read->size() != Record().bytes.size()) BadJournal(path, "record length");
  return RecordFromBytes<Record>(*read);
}

// The whole text must be the number: an empty value, "12x" or one beyond int's range is refused.
// "-1" passes here, and the checks at the end of ReadJournal deal with it.
int Number(std::string_view text, const std::string& path) {
  int value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size()) BadJournal(path, "number");
  return value;
}

// The line's value when it starts with `key`.
std::string_view Value(const std::vector<std::string>& lines, size_t index, std::string_view key,
                       const std::string& path) {
  if (index >= lines.size() || !lines[index].starts_with(key)) {
    BadJournal(path, "no \"" + std::string(key.substr(0, key.size() - 1)) + "\" line");
  }
  return std::string_view(lines[index]).substr(key.size());
}

}  // namespace

std::string JournalPath(const UniverseConfig& config, int record) {
  return config.DoorDirectory + std::string(kJournalPrefix) + std::to_string(record);
}

void WriteRefresh(const std::vector<platform::FolderId>& folders, const Refresh& refresh,
                  RecordSink& sink) {
  const platform::FolderId& own = folders[refresh.own - 1];
  // Before the mirrors, so that a move cut off in between leaves the player in two universes
  // rather than in none.
  if (refresh.own_written) {
    sink.WriteRecord(refresh.own, GameFile::kPlayers, refresh.record, refresh.player.bytes);
    sink.WriteRecord(refresh.own, GameFile::kShips, refresh.record, refresh.ship.bytes);
  }
  const PlayerRecord mirror = MirrorOf(refresh.player);
  std::vector<platform::FolderId> written;
  for (int i = 1; i <= static_cast<int>(folders.size()); ++i) {
    const platform::FolderId& folder = folders[i - 1];
    if (i == refresh.own || folder == own) continue;
    if (std::find(written.begin(), written.end(), folder) != written.end()) continue;
    written.push_back(folder);
    sink.WriteRecord(i, GameFile::kPlayers, refresh.record, mirror.bytes);
    sink.WriteRecord(i, GameFile::kShips, refresh.record, refresh.ship.bytes);
  }
}

// ReadJournal finds the first eight lines by position, so their order here and its indexes must
// change together. The sector is also within the player's bytes; it gets a line of its own, and
// the reader compares the two.
void WriteJournal(const platform::DosFiles& files, const UniverseConfig& config, const Move& move) {
  std::vector<std::string> lines = {
      std::string(kJournalTitle),
      std::string(kRecordKey) + std::to_string(move.record),
      std::string(kFromKey) + std::to_string(move.from),
      std::string(kToKey) + std::to_string(move.to),
      std::string(kSectorKey) + std::to_string(move.player.Sector()),
      std::string(kMovedKey) + (move.moved ? "1" : "0"),
      std::string(kPlayerKey) + HexText(move.player.bytes),
      std::string(kShipKey) + HexText(move.ship.bytes),
  };
  for (const std::string& line : move.log_lines) lines.push_back(std::string(kLogKey) + line);
  lines.emplace_back(kEndLine);
  const std::string path = JournalPath(config, move.record);
  // ReplaceText syncs the file before its rename and the folder after it.
  files.ReplaceText(path, lines);
}

std::optional<Move> ReadJournal(const platform::DosFiles& files, const UniverseConfig& config,
                                int record) {
  const std::string path = JournalPath(config, record);
  if (!files.FileExists(path)) return std::nullopt;
  std::vector<std::string> lines;
  const std::unique_ptr<platform::TextReader> reader = files.OpenText(path);
  // A journal holds a dozen short lines; anything much longer is not one.
  constexpr size_t kMostLines = 64;
  while (std::optional<std::string> line = reader->ReadLine()) {
    if (lines.size() == kMostLines) BadJournal(path, "too long");
    lines.push_back(std::move(*line));
  }
  if (lines.empty() || lines.front() != kJournalTitle) BadJournal(path, "no title line");
  // The end line is written last, so a journal without it is not complete.
  if (lines.back() != kEndLine) BadJournal(path, "no end line");
  Move move;
  move.record = Number(Value(lines, 1, kRecordKey, path), path);
  move.from = Number(Value(lines, 2, kFromKey, path), path);
  move.to = Number(Value(lines, 3, kToKey, path), path);
  const int sector = Number(Value(lines, 4, kSectorKey, path), path);
  const int moved = Number(Value(lines, 5, kMovedKey, path), path);
  move.player = FromHex<PlayerRecord>(Value(lines, 6, kPlayerKey, path), path);
  move.ship = FromHex<ShipRecord>(Value(lines, 7, kShipKey, path), path);
  // Stops short of the end line: with nine lines no log line is read, with ten the one at index 8
  // is.
  for (size_t i = 8; i + 1 < lines.size(); ++i) {
    move.log_lines.emplace_back(Value(lines, i, kLogKey, path));
  }
  const int universes = config.Universes.N;
  // The record must match the one in the file's name. The universe range keeps WriteRefresh's
  // index into `folders` within bounds, so a journal naming universe 5 is refused once the
  // configuration has only 4.
  if (move.record != record || move.from < 1 || move.from > universes || move.to < 1 ||
      move.to > universes || (moved != 0 && moved != 1) || sector != move.player.Sector()) {
    BadJournal(path, "values that do not fit this configuration");
  }
  move.moved = moved == 1;
  return move;
}

void LogMoveAndRemoveJournal(const platform::DosFiles& files, const UniverseConfig& config,
                             const Move& move, LogEntry log_entry, const AfterWrite& after_write) {
  // An empty std::function throws when called, so the hook is tested first.
  const auto written = [&after_write] {
    if (after_write) after_write();
  };
  // A fresh move appends without looking at the log, where an equal last entry would belong to an
  // earlier move.
  if (log_entry == LogEntry::kAppend || !LogEndsWith(files, config, move.log_lines)) {
    AppendLogEntry(files, config, move.log_lines);
    written();
  }
  // Removed last: without the journal, a log entry not yet written could no longer be made up.
  platform::RemoveFile(files, JournalPath(config, move.record));
  written();
}

namespace {

// A move's refresh: the target receives the player when a wormhole hit.
Refresh RefreshOf(const Move& move) {
  // Without a wormhole `to` equals `from` and `moved` is false, so the player's own files are left
  // alone and only the mirrors are refreshed.
  return {.record = move.record,
          .own = move.to,
          .own_written = move.moved,
          .player = move.player,
          .ship = move.ship};
}

// Every step of a move to `sink`: the refresh, then the end.
void CarryOutMove(const std::vector<platform::FolderId>& folders, const Move& move,
                  LogEntry log_entry, MoveSink& sink) {
  WriteRefresh(folders, RefreshOf(move), sink);
  sink.EndMove(move, log_entry);
}

// A door's move carried out at once on the universes' files.
class OnTheDisk final : public MoveSink {
 public:
  OnTheDisk(UniverseFiles& game, const UniverseConfig& config, AfterWrite after_write)
      : game_(game), config_(config), after_write_(std::move(after_write)) {}
  void WriteRecord(int universe, GameFile file, int record,
                   std::span<const uint8_t> bytes) override {
    game_.Write(universe, file, record, bytes);
    if (after_write_) after_write_();
  }
  void EndMove(const Move& move, LogEntry log_entry) override {
    LogMoveAndRemoveJournal(game_.files(), config_, move, log_entry, after_write_);
  }

 private:
  UniverseFiles& game_;
  const UniverseConfig& config_;
  AfterWrite after_write_;
};

}  // namespace

void FinishMove(const std::vector<platform::FolderId>& folders, const Move& move, MoveSink& sink) {
  CarryOutMove(folders, move, LogEntry::kAppendUnlessLast, sink);
}

void MakeMove(UniverseFiles& game, const UniverseConfig& config, const Move& move,
              const AfterWrite& after_write) {
  WriteJournal(game.files(), config, move);
  if (after_write) after_write();
  OnTheDisk sink(game, config, after_write);
  CarryOutMove(game.Folders(), move, LogEntry::kAppend, sink);
}

bool FinishJournalledMove(UniverseFiles& game, const UniverseConfig& config, int record) {
  const std::optional<Move> move = ReadJournal(game.files(), config, record);
  if (!move) return false;
  // Comes before any record is rewritten; a failure here leaves the journal in place for the next
  // attempt.
  game.CheckWritable();
  OnTheDisk sink(game, config, {});
  FinishMove(game.Folders(), *move, sink);
  return true;
}

}  // namespace universe
