// Numbers and text as BASIC has them. The numeric value of a text is its leading decimal
// number (optional blanks and sign, digits, optional point and fraction, optional exponent),
// 0 when there is none, rounded to the nearest integer with halves going to the even
// neighbour, saturating at the limits of the field it is stored into.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

double NumericValue(std::string_view text);
int16_t NumericValue16(std::string_view text);
int32_t NumericValue32(std::string_view text);

// A count stored into a 16-bit field: at the field's limits when it does not fit.
int16_t Saturated16(int64_t value);

// A number as BASIC's PRINT writes it: a sign place (blank or "-"), the digits, one blank.
inline std::string NumberField(long long value) {
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " ";
}

// A number as BASIC's STR$ gives it: a blank before a number that is not negative.
inline std::string StrNumber(long long value) {
  return (value < 0 ? "" : " ") + std::to_string(value);
}

}  // namespace platform
