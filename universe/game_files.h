// The universes' TWDATA.DAT and SHIPFILE.DAT. Every transfer opens the file, moves one
// record (or, for the player lookup, one block of records) and closes it again: other
// records of the same file may belong to a caller on another node.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_disk.h"
#include "platform/dos_files.h"
#include "universe/config.h"
#include "universe/records.h"

namespace universe {

enum class GameFile { kPlayers, kShips };

// The spelling a file is created under and its record length.
std::string_view GameFileName(GameFile file);
size_t GameFileRecordLength(GameFile file);

// How much of a record its file holds: none (missing file, or the file ends before it),
// part of it (the file ends inside it: a torn write), or all of it.
enum class RecordState { kAbsent, kTorn, kWhole };
struct FoundRecord {
  RecordState state = RecordState::kAbsent;
  std::vector<uint8_t> bytes;  // what the file holds of the record
};
FoundRecord FindUniverseRecord(const platform::DosFiles& files, const UniverseTable& universes,
                               int universe, GameFile file, int record);

// Record `record` of the universe's file, or nothing when the file is missing or the
// record lies (even partly) beyond its end. Reading never creates a file.
std::optional<std::vector<uint8_t>> ReadUniverseRecord(const platform::DosFiles& files,
                                                       const UniverseTable& universes, int universe,
                                                       GameFile file, int record);
std::optional<PlayerRecord> ReadPlayerRecord(const platform::DosFiles& files,
                                             const UniverseTable& universes, int universe,
                                             int record);
std::optional<ShipRecord> ReadShipRecord(const platform::DosFiles& files,
                                         const UniverseTable& universes, int universe, int record);

// Writes one whole record in place (the file is created when missing).
void WriteUniverseRecord(const platform::DosFiles& files, const UniverseTable& universes,
                         int universe, GameFile file, int record, std::span<const uint8_t> bytes);

// Opens both files of every universe for writing and closes them again, so that a writer
// learns before its first write whether it can finish.
void CheckUniversesWritable(const platform::DosFiles& files, const UniverseTable& universes);

// Error 62 when record `record` of either file of any universe is only partly there: a
// whole record written over it would pass off the torn one as a copy.
void CheckNoTornRecord(const platform::DosFiles& files, const UniverseTable& universes, int record);

// Where each universe line really leads: lines naming one folder (in other letter case,
// through a symlink) get the same identity.
std::vector<platform::FolderId> UniverseFolders(const platform::DosFiles& files,
                                                const UniverseTable& universes);

// The record number (3..152) whose OwnerName equals `name` byte for byte in universe 1's
// TWDATA.DAT, or -1. The 150 slots are read in one read. An empty name is no one's: it
// would match the first unused slot.
int FindPlayerRecord(const platform::DosFiles& files, const UniverseTable& universes,
                     std::string_view name);

struct PlayerLocation {
  int universe = 0;  // 0: every copy is a mirror (the caller then counts universe 1)
  // The copy read last: the player's own when a universe qualified, else universe N's
  // (nothing when that record is missing).
  std::optional<PlayerRecord> record;
  // Universes whose record was only partly there, in the order read.
  std::vector<int> torn;
};

// The first universe, 1 to N, whose record `record` holds its Sector bytes and a Sector
// other than 1001. A torn record whose Sector is there counts (the player is there, the
// record is not whole: `record` is then empty).
PlayerLocation LocatePlayerUniverse(const platform::DosFiles& files, const UniverseTable& universes,
                                    int record);

}  // namespace universe
