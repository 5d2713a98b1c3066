// A player's move through NEXOUT's refresh, and its journal. Before the first write the
// move is written (synced) to a journal in the door directory; it is removed after the log
// entry. A run cut off in between (a kill, a power cut, a full disk) leaves the journal,
// from which the next door run or `nexstat --repair` finishes the move as it was meant:
// the player ends in exactly one universe.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_files.h"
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

// The records a move writes, in order: the player and ship into `to` when moved, then the
// mirror and ship into each other universe. A universe whose folder is `to`'s is not
// written (its record is the player's own); a folder named by two lines is written once.
struct RecordWrite {
  int universe;
  bool player_record;  // the player's own record, not the mirror
};
std::vector<RecordWrite> RefreshOrder(const UniverseFiles& game, const Move& move);

// Writes the journal, synced, beside its target and renamed over it.
void WriteJournal(const platform::DosFiles& files, const UniverseConfig& config, const Move& move);
// The journal of record `record`; nothing when there is none. A journal that cannot be
// read as one is error 62.
std::optional<Move> ReadJournal(const platform::DosFiles& files, const UniverseConfig& config,
                                int record);

// Whether the log entry may already be there (a journal being finished: the cut-off run
// may have appended it just before it ended).
enum class LogEntry { kAppend, kAppendUnlessLast };

// Every record write of the move, the log entry, then the journal removed. Rewriting what
// an earlier, cut-off run already wrote changes nothing, so this also finishes a journal.
void CarryOutMove(UniverseFiles& game, const UniverseConfig& config, const Move& move,
                  LogEntry log_entry, const AfterWrite& after_write = {});

// NEXOUT's move: the journal, then CarryOutMove.
void MakeMove(UniverseFiles& game, const UniverseConfig& config, const Move& move,
              const AfterWrite& after_write = {});

// Finishes the journalled move of record `record`, if any; true when there was one.
bool FinishJournalledMove(UniverseFiles& game, const UniverseConfig& config, int record);

}  // namespace universe
