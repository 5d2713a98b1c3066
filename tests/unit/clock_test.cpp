/*
 * Moves a fake clock five minutes from 23:58:30 on New Year's Eve and checks that date, time and
 * slept milliseconds agree.
 */
#include "platform/base/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(FakeClock, CrossesMidnightAndTheYear) {
  platform::FakeClock clock({1993, 12, 31, 23, 58, 30});
  clock.AdvanceMinutes(5);
  const platform::LocalTime now = clock.Now();
  EXPECT_EQ(now.DateText(), "01-01-1994");
  EXPECT_EQ(now.TimeText(), "00:03:30");
  EXPECT_EQ(now.MinuteOfDay(), 3);
  EXPECT_EQ(clock.slept_ms(), 5 * 60000);
}

}  // namespace
