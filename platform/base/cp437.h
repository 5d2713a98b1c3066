// Code page 437, the PC's character set, and its glyphs in Unicode: for the local screen
// shown on a terminal and for the caller's line in UTF-8.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Code page 437 glyph of a byte as UTF-8.
std::string_view Cp437ToUtf8(uint8_t byte);
// The byte 128-255 whose code page 437 glyph is the code point; 0 when none is.
uint8_t Cp437ByteOf(char32_t point);

}  // namespace platform
