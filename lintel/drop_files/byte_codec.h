// Fixed-layout binary records (the PCBoard files): little-endian two's-complement numbers
// and blank-padded text fields, read and written by byte arithmetic so that the layout never
// depends on the host's byte order or struct padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lintel::bytes {

// One field of a record: where it starts and how many bytes it takes.
struct Field {
  size_t offset;
  size_t width;
};

inline uint16_t LoadU16(std::span<const uint8_t> record, Field field) {
  return static_cast<uint16_t>(record[field.offset] | (record[field.offset + 1] << 8));
}

inline int16_t LoadS16(std::span<const uint8_t> record, Field field) {
  return static_cast<int16_t>(LoadU16(record, field));
}

inline int32_t LoadS32(std::span<const uint8_t> record, Field field) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = (value << 8) | record[field.offset + i];
  return static_cast<int32_t>(value);
}

inline void StoreU16(std::span<uint8_t> record, Field field, uint16_t value) {
  record[field.offset] = static_cast<uint8_t>(value & 0xFF);
  record[field.offset + 1] = static_cast<uint8_t>(value >> 8);
}

// The low 16 bits of `value`, as DOS stored a 16-bit integer.
inline void StoreLow16(std::span<uint8_t> record, Field field, int32_t value) {
  StoreU16(record, field, static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF));
}

inline void StoreS32(std::span<uint8_t> record, Field field, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i) {
    record[field.offset + i] = static_cast<uint8_t>(bits & 0xFF);
    bits >>= 8;
  }
}

// The field's bytes as they stand.
inline std::string LoadText(std::span<const uint8_t> record, Field field) {
  return std::string(record.begin() + static_cast<std::ptrdiff_t>(field.offset),
                     record.begin() + static_cast<std::ptrdiff_t>(field.offset + field.width));
}

// Blank-padded to the field's width, cut at it.
inline void StoreText(std::span<uint8_t> record, Field field, std::string_view text) {
  for (size_t i = 0; i < field.width; ++i) {
    record[field.offset + i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
  }
}

}  // namespace lintel::bytes
