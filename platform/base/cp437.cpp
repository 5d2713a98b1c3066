#include "platform/base/cp437.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace platform {
namespace {

// Code page 437 as the PC's character generator draws it, one row of the 16x16 character
// table a line (row 1 holds 10h-1Fh): the controls 1-31 and 127 are glyphs on the screen,
// 0 is a blank cell and FFh the no-break space. Each glyph is one UTF-8 code point.
constexpr std::array<std::string_view, 16> kCp437Rows = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",       // 00
    "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",       // 10
    " !\"#$%&'()*+,-./",      // 20
    "0123456789:;<=>?",       // 30
    "@ABCDEFGHIJKLMNO",       // 40
    "PQRSTUVWXYZ[\\]^_",      // 50
    "`abcdefghijklmno",       // 60
    "pqrstuvwxyz{|}~⌂",       // 70
    "ÇüéâäàåçêëèïîìÄÅ",       // 80
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",       // 90
    "áíóúñÑªº¿⌐¬½¼¡«»",       // A0
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",       // B0
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",       // C0
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",       // D0
    "αßΓπΣσµτΦΘΩδ∞φε∩",       // E0
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",  // F0
};

// The rows cut into the 256 glyphs, at compile time: a row of more or fewer than 16 glyphs
// does not compile.
constexpr std::array<std::string_view, 256> kCp437 = [] {
  std::array<std::string_view, 256> table{};
  size_t next = 0;
  for (std::string_view row : kCp437Rows) {
    const size_t row_start = next;
    for (size_t at = 0; at < row.size();) {
      size_t length = 1;
      // The continuation bytes of a UTF-8 sequence are 10xxxxxx.
      while (at + length < row.size() &&
             (static_cast<unsigned char>(row[at + length]) & 0xC0) == 0x80)
        ++length;
      if (next >= table.size()) throw "more than 256 glyphs";
      table[next++] = row.substr(at, length);
      at += length;
    }
    if (next - row_start != 16) throw "a row of the table without 16 glyphs";
  }
  return table;
}();

// The code point of one glyph of the table (valid UTF-8 by construction).
constexpr char32_t CodePoint(std::string_view glyph) {
  const auto lead = static_cast<unsigned char>(glyph[0]);
  if (glyph.size() == 1) return lead;
  char32_t point = lead & (0x7F >> glyph.size());
  for (size_t i = 1; i < glyph.size(); ++i) {
    point = (point << 6) | (static_cast<unsigned char>(glyph[i]) & 0x3F);
  }
  return point;
}

// Bytes 128-255 by their glyphs' code points, sorted, for the way back. Below 128 a byte
// is ASCII or a control, never the glyph the screen draws for it.
using GlyphByte = std::pair<char32_t, uint8_t>;
constexpr std::array<GlyphByte, 128> kHighGlyphs = [] {
  std::array<GlyphByte, 128> table{};
  for (size_t byte = 128; byte < 256; ++byte) {
    table[byte - 128] = {CodePoint(kCp437[byte]), static_cast<uint8_t>(byte)};
  }
  std::sort(table.begin(), table.end());
  for (size_t i = 1; i < table.size(); ++i) {
    if (table[i].first == table[i - 1].first) throw "two bytes with one glyph";
  }
  return table;
}();

}  // namespace

std::string_view Cp437ToUtf8(uint8_t byte) {
  return kCp437[byte];
}

uint8_t Cp437ByteOf(char32_t point) {
  const auto found = std::lower_bound(kHighGlyphs.begin(), kHighGlyphs.end(), GlyphByte{point, 0});
  return found != kHighGlyphs.end() && found->first == point ? found->second : 0;
}

}  // namespace platform
