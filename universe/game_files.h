// The universes' TWDATA.DAT and SHIPFILE.DAT. A run opens each file once, on first use, and
// keeps it open: a door reads, checks and writes the same record of every universe, and a
// lookup and an open per transfer were most of its work. Other records of the same files
// may belong to a caller on another node, so only whole records are moved, each write
// synced.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/runtime_error.h"
#include "platform/dos/dos_disk.h"
#include "platform/dos/dos_files.h"
#include "universe/config.h"
#include "universe/records.h"

namespace universe {

enum class GameFile { kPlayers, kShips };

// The name nexstat's reports and undo files give the file (DOS names know no case).
std::string_view GameFileName(GameFile file);
size_t GameFileRecordLength(GameFile file);
// The file's DOS path in the universe, spelt as the game writes it.
std::string GameFilePath(const UniverseTable& universes, int universe, GameFile file);
// What a universe without the file means, for the sysop: "no PATH: every caller would be a
// new player here" (or the ships' like).
std::string MissingGameFileText(const UniverseTable& universes, int universe, GameFile file);
// Error 62 for a record of the universe's file that is not whole: "PATH: record N only
// partly there" when the file ends inside it, "... beyond the end" when it ends before.
platform::RuntimeError NotWholeError(const UniverseTable& universes, int universe, GameFile file,
                                     int record, bool torn);

// How much of a record its file holds: none (missing file, or the file ends before it),
// part of it (the file ends inside it: a torn write), or all of it.
enum class RecordState { kAbsent, kTorn, kWhole };
struct FoundRecord {
  RecordState state = RecordState::kAbsent;
  std::vector<uint8_t> bytes;  // what the file holds of the record
};

// The record when its file holds all of it.
template <typename Record>
std::optional<Record> WholeRecord(const FoundRecord& found) {
  if (found.state != RecordState::kWhole) return std::nullopt;
  return RecordFromBytes<Record>(found.bytes);
}

// Whether a copy of a player record puts the player in its universe: its Sector bytes are
// there and read other than 1001. A torn record whose Sector is there counts.
bool HoldsThePlayer(const FoundRecord& player);

struct PlayerLocation {
  int universe = 0;  // 0: every copy is a mirror (the caller then counts universe 1)
  // The copy read last: the player's own when a universe qualified, else universe N's
  // (nothing when that record is missing).
  std::optional<PlayerRecord> record;
  // Universes whose record was only partly there, in the order read.
  std::vector<int> torn;
};

class UniverseFiles {
 public:
  // `access` is how files are opened for reading: kRead for a program that only reads,
  // kWriteIfAllowed for one that goes on to write (a write reopens a file opened read-only).
  UniverseFiles(const platform::DosFiles& files, const UniverseTable& universes,
                platform::RecordAccess access = platform::RecordAccess::kRead);
  UniverseFiles(const UniverseFiles&) = delete;
  UniverseFiles& operator=(const UniverseFiles&) = delete;
  ~UniverseFiles();

  const platform::DosFiles& files() const { return files_; }
  const UniverseTable& universes() const { return universes_; }

  FoundRecord Find(int universe, GameFile file, int record);
  // Record `record` of the universe's file, or nothing when the file is missing or the
  // record lies (even partly) beyond its end. Reading never creates a file.
  std::optional<PlayerRecord> ReadPlayer(int universe, int record);
  std::optional<ShipRecord> ReadShip(int universe, int record);

  // Writes one whole record in place (the file is created when missing). Should the write
  // stop part way, the bytes this object last read or wrote there are put back.
  void Write(int universe, GameFile file, int record, std::span<const uint8_t> bytes);

  // Opens both files of every universe for writing, so that a writer learns before its
  // first write whether it can finish; a missing file passes when its folder takes it.
  void CheckWritable();

  // Error 62 when record `record` of either file of any universe is only partly there: a
  // whole record written over it would pass off the torn one as a copy.
  void CheckNoTornRecord(int record);

  // Where each universe line really leads: lines naming one folder (in other letter case,
  // through a symlink) get the same identity.
  std::vector<platform::FolderId> Folders() const;

  // The record number (3..152) whose OwnerName equals `name` byte for byte in universe 1's
  // TWDATA.DAT, or -1. The 150 slots are read in one read. An empty name is no one's: it
  // would match the first unused slot.
  int FindPlayer(std::string_view name);

  // The first universe, 1 to N, whose record `record` holds its Sector bytes and a Sector
  // other than 1001. A torn record whose Sector is there counts (the player is there, the
  // record is not whole: `record` is then empty).
  PlayerLocation Locate(int record);

  // Closes every file, reporting a failure (the destructor closes quietly, on the way out
  // of a failure already being reported).
  void Close();

 private:
  struct Slot;
  Slot& SlotOf(int universe, GameFile file);
  // The slot's file opened (a missing one is looked for again), nullptr while missing.
  platform::RecordFile* Opened(Slot& slot, platform::RecordAccess access);

  const platform::DosFiles& files_;
  const UniverseTable& universes_;
  platform::RecordAccess access_;
  std::vector<Slot> slots_;        // two a universe, opened as they are first used
  std::deque<size_t> open_order_;  // the slots given a descriptor, oldest first
  size_t most_open_;               // descriptors this object may hold at once
};

}  // namespace universe
