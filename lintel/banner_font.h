// The banner's 8x8 font, of this project's own drawing: characters 32-126, the rest blank.
#pragma once

#include <array>
#include <cstdint>

namespace lintel {

// Eight scan lines, the top one first, the leftmost cell in the most significant bit.
using BannerGlyph = std::array<uint8_t, 8>;

const BannerGlyph& BannerGlyphOf(uint8_t character);

}  // namespace lintel
