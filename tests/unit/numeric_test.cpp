/*
 * Checks how text becomes a number and how a number becomes text. Each reading test walks a table
 * of texts: the double result is checked on its own, the 16- and 32-bit results side by side on
 * the same text, and the last test pins the text form of a number. The tests share no state, so
 * they can run in any order.
 */
#include "platform/base/numeric.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using platform::NumericValue;
using platform::NumericValue16;
using platform::NumericValue32;

// A half goes to the even neighbour: 2.5 and 25E-1 give 2, 3.5 gives 4, while 4.5000001 is past
// the half and gives 5. An exponent without digits is dropped, so 7E+ is 7.
TEST(NumericValue, ReadsTheLeadingNumber) {
  struct Case {
    std::string text;
    double value;
  };
  const Case cases[] = {
      {"", 0},
      {"junk", 0},
      {"-", 0},
      {".", 0},
      {"E5", 0},
      {"2400", 2400},
      {"  42  ", 42},
      {"\t7", 7},
      {"+12", 12},
      {"-12", -12},
      {"- 12", 0},
      {"3.7", 4},
      {"3.2", 3},
      {".6", 1},
      {"5.", 5},
      {"1E3", 1000},
      {"1.5e2", 150},
      {"2E+2", 200},
      {"25E-1", 2},
      {"1D2", 100},
      {"7E", 7},
      {"7E+", 7},
      {"7Ex", 7},
      {"12abc", 12},
      {"1,000", 1},
      {"2.5", 2},
      {"3.5", 4},
      {"-2.5", -2},
      {"-3.5", -4},
      {"0.5", 0},
      {"1.5", 2},
      {"4.5000001", 5},
      {"1e400", HUGE_VAL},
      {"1e-400", 0},
      {"COM1:", 0},
      {std::string("9\0"
                   "9",
                   3),
       9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumericValue(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(NumericValue, SaturatesAtTheFieldsLimits) {
  struct Case {
    std::string text;
    int16_t value16;
    int32_t value32;
  };
  // 70000 fits 32 bits but not 16, so only its 16-bit result is clamped.
  const Case cases[] = {
      {"70000", 32767, 70000},
      {"-70000", -32768, -70000},
      {"32767.4", 32767, 32767},
      {"-32768", -32768, -32768},
      {"99999999999", 32767, 2147483647},
      {"-99999999999", -32768, -2147483647 - 1},
      {"1e400", 32767, 2147483647},
      {"-1e400", -32768, -2147483647 - 1},
      {"2147483647.5", 32767, 2147483647},
      {"x", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumericValue16(c.text), c.value16) << c.text;
    EXPECT_EQ(NumericValue32(c.text), c.value32) << c.text;
  }
}

TEST(NumberField, HasASignPlaceAndATrailingBlank) {
  EXPECT_EQ(platform::NumberField(-1), "-1 ");
  EXPECT_EQ(platform::NumberField(0), " 0 ");
  EXPECT_EQ(platform::NumberField(1000), " 1000 ");
}

}  // namespace
