/*
 * Reads and writes the few named fields of a player record directly in its byte array, so
 * untouched bytes survive a copy or a write. The name readers share one bounded helper. The sector
 * lives in two bytes, which MirrorOf overwrites in a copy and SameOutsideSector skips.
 */
#include "universe/records.h"

#include <algorithm>

#include "platform/base/runtime_error.h"

namespace universe {

namespace {

// A text field is its length byte and that many bytes; a length reaching past the record
// gives what the record holds, as MID$ of the record would.
std::string TextField(const PlayerRecord& record, size_t length_offset, size_t text_offset) {
  const size_t length = record.bytes[length_offset];
  // Clamping keeps the read inside the array: a length byte of 200 for the owner name at offset 43
  // gives 126 - 43 = 83 bytes.
  const size_t available = std::min(length, kPlayerRecordLength - text_offset);
  return std::string(reinterpret_cast<const char*>(record.bytes.data() + text_offset), available);
}

}  // namespace

std::string PlayerRecord::PlayerName() const {
  return TextField(*this, kPlayerNameLengthOffset, kPlayerNameOffset);
}

std::string PlayerRecord::OwnerName() const {
  return TextField(*this, kOwnerNameLengthOffset, kOwnerNameOffset);
}

int16_t PlayerRecord::Sector() const {
  const uint16_t raw =
      static_cast<uint16_t>(bytes[kSectorLowOffset] + 256 * bytes[kSectorHighOffset]);
  return static_cast<int16_t>(raw);
}

void PlayerRecord::SetSector(int16_t sector) {
  // Must come before the split: division truncates toward zero, so -1 would give high 0 and low
  // -1, stored as 255.
  if (sector < 0)
    throw platform::RuntimeError(platform::error::kIllegalFunctionCall,
                                 "SetSector of a negative sector");
  // Sector 1001 splits into high 3 and low 1001 - 768 = 233.
  const int high = sector / 256;
  const int low = sector - 256 * high;
  bytes[kSectorLowOffset] = static_cast<uint8_t>(low);
  bytes[kSectorHighOffset] = static_cast<uint8_t>(high);
}

void RecordLengthFault() {
  throw platform::RuntimeError(platform::error::kIllegalFunctionCall, "record length");
}

PlayerRecord MirrorOf(const PlayerRecord& player) {
  PlayerRecord mirror = player;
  mirror.SetSector(kAbsentSector);
  return mirror;
}

bool SameOutsideSector(const PlayerRecord& a, const PlayerRecord& b) {
  for (size_t i = 0; i < kPlayerRecordLength; ++i) {
    if (i == kSectorLowOffset || i == kSectorHighOffset) continue;
    if (a.bytes[i] != b.bytes[i]) return false;
  }
  return true;
}

}  // namespace universe
