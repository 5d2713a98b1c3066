// Inputs the fuzzers (fuzz/) found to crash or to reach undefined behaviour, each cut down
// to what matters and kept as a test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lintel/drop_files/drop_files.h"

namespace {

// GTUSER.BBS with allowances beyond 32 bits and a logon time past 24:00: the minutes left
// overflowed a 32-bit subtraction (UBSan: signed integer overflow) before saturating.
TEST(FuzzRegressions, GtuserHugeAllowanceAndALogonTimePastMidnight) {
  namespace drop_files = lintel::drop_files;
  lintel::CallRecord call;
  const platform::DosFiles files({});
  drop_files::ReadLines(*drop_files::FormatOfType(drop_files::kGtuserBbs), call,
                        {"5 JOHN DOE 12 2400,14400 ANSI 12/01/93 99999999999 99999999999 xx 99:99"},
                        {files, {1993, 12, 20, 3, 20, 5}});
  EXPECT_EQ(call.MinutesLeftAtStart, 32767);
}

}  // namespace
