/*
 * Turns the leading decimal number of a text into a rounded double, then narrows it to 16 or 32
 * bits by clamping. The parser copies only accepted characters into a string of its own, so
 * from_chars never meets blanks, a plus sign or a D exponent. Rounding works on the magnitude and
 * the sign is put back last.
 */
#include "platform/base/numeric.h"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace platform {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A half goes to the even neighbour, whatever rounding mode the process runs in.
double RoundHalfEven(double value) {
  // 2.5 has the even floor 2 and stays there; 3.5 has the odd floor 3 and goes up to 4.
  const double floor = std::floor(value);
  const double fraction = value - floor;
  if (fraction < 0.5) return floor;
  if (fraction > 0.5) return floor + 1;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

template <typename Field>
Field Saturated(double value) {
  constexpr double low = std::numeric_limits<Field>::min();
  constexpr double high = std::numeric_limits<Field>::max();
  // The limits are tested before the cast because converting an out-of-range double to an integer
  // is undefined. Infinity ends here too, at the field's limit.
  if (value <= low) return std::numeric_limits<Field>::min();
  if (value >= high) return std::numeric_limits<Field>::max();
  return static_cast<Field>(value);
}

}  // namespace

double NumericValue(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';

  // The number rebuilt in the one form from_chars reads: digits, point, digits, exponent.
  std::string number;
  bool any_digit = false;
  while (at < text.size() && IsDigit(text[at])) {
    number += text[at++];
    any_digit = true;
  }
  if (at < text.size() && text[at] == '.') {
    number += text[at++];
    while (at < text.size() && IsDigit(text[at])) {
      number += text[at++];
      any_digit = true;
    }
  }
  // A lone sign or point is no number, while ".5" and "5." each hold a digit and pass.
  if (!any_digit) return 0;

  // BASIC writes a double's exponent with D as well as E.
  bool exponent_negative = false;
  if (at < text.size() &&
      (text[at] == 'E' || text[at] == 'e' || text[at] == 'D' || text[at] == 'd')) {
    // A second index looks ahead, so an exponent letter without digits adds nothing: "12E+" reads
    // as 12.
    size_t digits = at + 1;
    bool sign_negative = false;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) {
      sign_negative = text[digits] == '-';
      ++digits;
    }
    if (digits < text.size() && IsDigit(text[digits])) {
      exponent_negative = sign_negative;
      number += sign_negative ? "e-" : "e";
      while (digits < text.size() && IsDigit(text[digits])) number += text[digits++];
    }
  }

  double value = 0;
  const std::from_chars_result read =
      std::from_chars(number.data(), number.data() + number.size(), value);
  if (read.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value untouched when out of range, so the exponent's sign picks the
    // result: 1E999 gives infinity, 1D-999 gives 0.
    value = exponent_negative ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (read.ec != std::errc()) {
    return 0;  // cannot happen: the text was built in the form from_chars reads
  }
  value = RoundHalfEven(value);
  return negative ? -value : value;
}

int16_t NumericValue16(std::string_view text) {
  return Saturated<int16_t>(NumericValue(text));
}

int32_t NumericValue32(std::string_view text) {
  return Saturated<int32_t>(NumericValue(text));
}

int16_t Saturated16(int64_t value) {
  // Clamped while still 64 bits wide, as a bare cast would wrap: 70000 becomes 32767, not 4464.
  return static_cast<int16_t>(std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

}  // namespace platform
