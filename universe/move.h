// A player's move through NEXOUT's refresh, and its journal. Before the first write the
// move is written (synced) to a journal in the door directory; it is removed after the log
// entry. A run cut off in between (a kill, a power cut, a full disk) leaves the journal,
// from which the next door run or `nexstat --repair` finishes the move as it was meant:
// the player ends in exactly one universe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dos/dos_disk.h"
#include "platform/dos/dos_files.h"
#include "universe/config.h"
#include "universe/game_files.h"
#include "universe/records.h"

namespace universe {

struct Move {
  int record = 0;       // the player's record number
  int from = 0;         // the universe the player leaves
  int to = 0;           // the universe the player is in afterwards (`from` without a wormhole)
  bool moved = false;   // a wormhole hit: `to` receives the player record, sector included
  PlayerRecord player;  // the player's record with the sector it goes to
  ShipRecord ship;
  std::vector<std::string> log_lines;  // the NEXOUT entry, fixed when the move is decided

  bool operator==(const Move&) const = default;
};

// The journal of a move of record `record`: one per player slot, so that two nodes moving
// two players never share one.
std::string JournalPath(const UniverseConfig& config, int record);

// Called after each write of a move (the journal, each record, the log entry, the
// journal's removal); tests stop a run there as a kill would.
using AfterWrite = std::function<void()>;

// Where the record writes of a refresh go: the universes' files at once (the doors), or a
// plan that nexstat --repair carries out once its undo file is on the disk.
class RecordSink {
 public:
  virtual void WriteRecord(int universe, GameFile file, int record,
                           std::span<const uint8_t> bytes) = 0;

 protected:
  ~RecordSink() = default;
};

// What a refresh spreads from the player's universe.
struct Refresh {
  int record = 0;
  int own = 0;               // the universe the player is in
  bool own_written = false;  // `own` receives the player's record and ship too
  PlayerRecord player;       // the player's record, its sector included
  ShipRecord ship;
};

// The record writes of a refresh, in order: the player's record and ship into `own` when
// `own_written`, then the mirror of the player's record and the ship into each other
// universe. A universe whose folder is `own`'s is not written (its record is the player's
// own); a folder named by two lines is written once, by the first. `folders` holds each
// line's folder, as UniverseFiles::Folders gives them.
void WriteRefresh(const std::vector<platform::FolderId>& folders, const Refresh& refresh,
                  RecordSink& sink);

// Writes the journal, synced, beside its target and renamed over it.
void WriteJournal(const platform::DosFiles& files, const UniverseConfig& config, const Move& move);
// The journal of record `record`; nothing when there is none. A journal that cannot be
// read as one is error 62.
std::optional<Move> ReadJournal(const platform::DosFiles& files, const UniverseConfig& config,
                                int record);

// Whether the log entry may already be there (a journal being finished: the cut-off run
// may have appended it just before it ended).
enum class LogEntry { kAppend, kAppendUnlessLast };

// Where a move's steps go: its records, then its end (the log entry and the journal's
// removal), which must follow every record.
class MoveSink : public RecordSink {
 public:
  virtual void EndMove(const Move& move, LogEntry log_entry) = 0;

 protected:
  ~MoveSink() = default;
};

// A move's end on the disk: the log entry (unless `log_entry` allows for one already
// last in the log), then the journal removed.
void LogMoveAndRemoveJournal(const platform::DosFiles& files, const UniverseConfig& config,
                             const Move& move, LogEntry log_entry,
                             const AfterWrite& after_write = {});

// Finishes a journalled move as its cut-off run meant it: every record write again
// (rewriting what that run already wrote changes nothing), then the end, its log entry
// appended unless the log already ends with it. A door's start and nexstat --repair both
// finish a journal here.
void FinishMove(const std::vector<platform::FolderId>& folders, const Move& move, MoveSink& sink);

// NEXOUT's move on the universes' files: the journal, every record write, the log entry,
// the journal removed.
void MakeMove(UniverseFiles& game, const UniverseConfig& config, const Move& move,
              const AfterWrite& after_write = {});

// A door's start: finishes the journalled move of record `record` on the universes' files,
// if any, once they are known to be writable; true when there was one.
bool FinishJournalledMove(UniverseFiles& game, const UniverseConfig& config, int record);

}  // namespace universe
