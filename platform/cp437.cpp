#include <array>
#include <string_view>

#include "platform/screen.h"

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

}  // namespace

std::string_view Cp437ToUtf8(uint8_t byte) {
  return kCp437[byte];
}

}  // namespace platform
