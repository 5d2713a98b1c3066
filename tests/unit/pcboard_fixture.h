// PCBoard records built by the tests: every byte starts as a known pattern, then the fields
// the kit reads get plain values, so that an untouched byte that changes shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pcboard_fixture {

inline const std::string kComment = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";  // the full 30 bytes

// Byte i is (7i + 3) mod 256, so byte 0 is 3, byte 1 is 10 and byte 37 wraps to 6. Since 7 is odd,
// no value repeats within 256 bytes; in the 400-byte record the pattern starts again at byte 256.
template <size_t n>
std::array<uint8_t, n> Pattern() {
  std::array<uint8_t, n> record{};
  for (size_t i = 0; i < n; ++i) record[i] = static_cast<uint8_t>((i * 7 + 3) & 255);
  return record;
}

// `text` at `offset`, padded with `pad` to `width`.
template <size_t n>
void PutText(std::array<uint8_t, n>& record, size_t offset, size_t width, const std::string& text,
             char pad = ' ') {
  // Text longer than `width` is cut, and NULs inside it are copied because the length comes from
  // size(). offset + width must not exceed n, as operator[] does no range check.
  for (size_t i = 0; i < width; ++i) {
    record[offset + i] = static_cast<uint8_t>(i < text.size() ? text[i] : pad);
  }
}

// Low byte first, with only the low 16 bits kept: 600 (0x258) is stored as 58 02 and -2 as FE FF.
template <size_t n>
void Put16(std::array<uint8_t, n>& record, size_t offset, int32_t value) {
  record[offset] = static_cast<uint8_t>(value & 0xFF);
  record[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Low byte first like Put16, with the bits above 32 dropped: -5 is stored as FB FF FF FF.
template <size_t n>
void Put32(std::array<uint8_t, n>& record, size_t offset, int64_t value) {
  for (size_t i = 0; i < 4; ++i)
    record[offset + i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

// A caller on node 3, COM2, 14400 on a 38400 port, 60 minutes left, logged on at 10:00.
inline std::array<uint8_t, 128> PcboardSys() {
  auto r = Pattern<128>();
  PutText(r, 0, 2, "-1");
  PutText(r, 2, 2, " 0");
  PutText(r, 4, 2, "-1");
  PutText(r, 6, 2, " 0");
  PutText(r, 8, 1, "S");
  PutText(r, 9, 2, "-1");
  PutText(r, 11, 1, "Y");
  PutText(r, 12, 1, "A");
  PutText(r, 13, 5, "38400");
  PutText(r, 18, 5, "14400");
  Put16(r, 23, 2);
  PutText(r, 25, 15, "JOHN");
  PutText(r, 40, 12, "SECRET");
  Put16(r, 52, 600);
  Put16(r, 54, 10);
  PutText(r, 56, 5, "10:00");
  Put16(r, 61, 90);
  Put16(r, 63, 150);
  PutText(r, 65, 1, "1");
  // Three letters in a four-byte field, so the tests expect "ENG " with its blank.
  PutText(r, 80, 4, "ENG");
  PutText(r, 84, 25, "JOHN DOE");
  Put16(r, 109, 60);
  // The node is a raw byte, but the port further on is an ASCII digit.
  r[111] = 3;
  r[125] = '2';
  return r;
}

inline std::array<uint8_t, 400> UsersRecord() {
  auto r = Pattern<400>();
  PutText(r, 25, 24, "SPRINGFIELD");
  PutText(r, 61, 13, "555-1111");
  PutText(r, 74, 13, "555-2222");
  PutText(r, 87, 6, "930115");
  PutText(r, 98, 1, "Y");
  PutText(r, 99, 1, "Z");
  PutText(r, 101, 6, "930110");
  r[107] = 30;
  Put16(r, 108, 12);
  r[110] = 24;
  Put16(r, 111, 7);
  Put16(r, 113, -2);
  PutText(r, 123, 30, kComment);
  PutText(r, 185, 6, "991231");
  return r;
}

inline std::array<uint8_t, 258> UsersSys() {
  auto r = Pattern<258>();
  PutText(r, 40, 26, "JOHN Q DOE", '\0');
  PutText(r, 66, 25, "SHELBYVILLE", '\0');
  // The explicit length 9 keeps the NUL and the word after it; built from the literal alone, the
  // string would end at PASS.
  PutText(r, 91, 13, std::string("PASS\0WORD", 9), '\0');
  PutText(r, 104, 14, "555-3333", '\0');
  PutText(r, 118, 14, "555-4444", '\0');
  r[140] = 1;
  PutText(r, 141, 1, "X");
  Put16(r, 145, -100);
  Put16(r, 147, 44);
  r[149] = 23;
  Put16(r, 150, 5);
  Put16(r, 152, 6);
  Put32(r, 154, 123456789);
  PutText(r, 158, 31, "A COMMENT", '\0');
  Put16(r, 220, 17);
  Put16(r, 226, 4);
  Put32(r, 228, -5);
  Put32(r, 232, 70000);
  r[236] = 0;
  Put32(r, 250, 0x2345);
  Put32(r, 254, -1);
  return r;
}

// 119 lines; line 29 names the users file.
inline std::vector<std::string> PcboardDatLines(const std::string& users_path) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 119; ++i) lines.push_back("PCBOARD.DAT line " + std::to_string(i));
  lines[28] = users_path;
  return lines;
}

}  // namespace pcboard_fixture
