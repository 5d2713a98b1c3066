// TW2002's player and ship records as the doors see them. Only the fields named here are
// read or written; every other byte belongs to the game and is carried unchanged.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace universe {

inline constexpr size_t kPlayerRecordLength = 126;  // TWDATA.DAT
inline constexpr size_t kShipRecordLength = 115;    // SHIPFILE.DAT

// Offsets inside a PlayerRecord.
inline constexpr size_t kPlayerNameLengthOffset = 0;
inline constexpr size_t kPlayerNameOffset = 1;
inline constexpr size_t kOwnerNameLengthOffset = 42;
inline constexpr size_t kOwnerNameOffset = 43;
inline constexpr size_t kSectorLowOffset = 92;
inline constexpr size_t kSectorHighOffset = 93;

// Sector values with a meaning to the doors.
inline constexpr int16_t kAbsentSector = 1001;  // a mirror copy: the player is elsewhere
inline constexpr int16_t kCloakOffset = 2000;
inline constexpr int16_t kHighestDrawnSector = 1000;

// Records 1 and 2 are the game's own; players live in the 150 slots after them.
inline constexpr int kFirstPlayerRecord = 3;
inline constexpr int kLastPlayerRecord = 152;
inline constexpr int kPlayerSlots = kLastPlayerRecord - kFirstPlayerRecord + 1;

struct PlayerRecord {
  std::array<uint8_t, kPlayerRecordLength> bytes{};

  std::string PlayerName() const;
  std::string OwnerName() const;
  // Low byte + 256 x high byte in 16-bit signed arithmetic: a high byte of 128 or more
  // reads as a negative sector, which still counts as present.
  int16_t Sector() const;
  // High byte = s / 256, low byte = s - 256 x high byte. The doors only ever write 1 to
  // 3000; a negative value has no such bytes and is error 5, as CHR$ of one would be.
  void SetSector(int16_t sector);

  bool operator==(const PlayerRecord&) const = default;
};
static_assert(sizeof(PlayerRecord) == kPlayerRecordLength);

struct ShipRecord {
  std::array<uint8_t, kShipRecordLength> bytes{};
  bool operator==(const ShipRecord&) const = default;
};
static_assert(sizeof(ShipRecord) == kShipRecordLength);

// Error 5: more bytes than a record holds.
[[noreturn]] void RecordLengthFault();

// Copies `bytes` into the front of `record`; more bytes than the record holds is error 5.
// Inline: the lookup builds one record a slot.
inline void CopyRecordBytes(std::span<const uint8_t> bytes, std::span<uint8_t> record) {
  if (bytes.size() > record.size()) RecordLengthFault();
  std::copy(bytes.begin(), bytes.end(), record.begin());
}

// A record built from the bytes a file or a text held of it. Fewer bytes than the record's
// length (a torn record) leave the rest zero: enough to read the fields that are there.
template <typename Record>
Record RecordFromBytes(std::span<const uint8_t> bytes) {
  Record record;
  CopyRecordBytes(bytes, record.bytes);
  return record;
}

// The player's record as the other universes carry it: the same bytes, Sector 1001.
PlayerRecord MirrorOf(const PlayerRecord& player);

// True when the two records differ only in their Sector bytes (or not at all).
bool SameOutsideSector(const PlayerRecord& a, const PlayerRecord& b);

}  // namespace universe
