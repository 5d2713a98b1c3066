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

#include "platform/dos_files.h"
#include "universe/config.h"
#include "universe/records.h"

namespace universe {

enum class GameFile { kPlayers, kShips };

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

// The record number (3..152) whose OwnerName equals `name` byte for byte in universe 1's
// TWDATA.DAT, or -1. The 150 slots are read in one read.
int FindPlayerRecord(const platform::DosFiles& files, const UniverseTable& universes,
                     std::string_view name);

struct PlayerLocation {
  int universe = 0;  // 0: every copy is a mirror (the caller then counts universe 1)
  // The copy read last: the player's own when a universe qualified, else universe N's
  // (nothing when that record is missing).
  std::optional<PlayerRecord> record;
};

// The first universe, 1 to N, whose record `record` is whole and has a Sector other
// than 1001.
PlayerLocation LocatePlayerUniverse(const platform::DosFiles& files, const UniverseTable& universes,
                                    int record);

}  // namespace universe
