// The numeric value of a text: its leading decimal number (optional blanks and sign,
// digits, optional point and fraction, optional exponent), 0 when there is none, rounded
// to the nearest integer with halves going to the even neighbour, saturating at the
// limits of the field it is stored into.
#pragma once

#include <cstdint>
#include <string_view>

namespace lintel {

double NumericValue(std::string_view text);
int16_t NumericValue16(std::string_view text);
int32_t NumericValue32(std::string_view text);

}  // namespace lintel
