// Inputs the fuzzers (fuzz/) found to crash or to reach undefined behaviour, each cut down
// to what matters and kept as a test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lintel/getsys.h"

namespace {

// GTUSER.BBS with allowances beyond 32 bits and a logon time past 24:00: the minutes left
// overflowed a 32-bit subtraction (UBSan: signed integer overflow) before saturating.
TEST(FuzzRegressions, GtuserHugeAllowanceAndALogonTimePastMidnight) {
  lintel::CallRecord call;
  const platform::LocalTime now = {1993, 12, 20, 3, 20, 5};
  lintel::ApplyGtuserLines(
      call, {"5 JOHN DOE 12 2400,14400 ANSI 12/01/93 99999999999 99999999999 xx 99:99"}, now);
  EXPECT_EQ(call.MinutesLeftAtStart, 32767);
}

}  // namespace
