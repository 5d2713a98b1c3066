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

// A count stored into a 16-bit field: at the field's limits when it does not fit.
int16_t Saturated16(int64_t value);

// Minutes from `from_minute` to `to_minute` of the day, across midnight when the clock has
// passed it (a logon at 23:50 is 20 minutes before 00:10).
inline constexpr int kMinutesPerDay = 1440;
inline int MinutesAcrossMidnight(int from_minute, int to_minute) {
  const int minutes = to_minute - from_minute;
  return minutes < 0 ? minutes + kMinutesPerDay : minutes;
}

}  // namespace lintel
