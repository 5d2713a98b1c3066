#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/runtime_error.h"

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

TEST(RuntimeError, ErrnoMapsToTheKitsNumbers) {
  struct Case {
    int os_errno;
    int number;
  };
  for (const Case& c : {Case{ENOENT, 53}, Case{ENOTDIR, 76}, Case{EACCES, 70}, Case{EROFS, 70},
                        Case{EISDIR, 75}, Case{ENOSPC, 61}, Case{EDQUOT, 61}, Case{EIO, 57},
                        Case{ENODEV, 68}, Case{ENAMETOOLONG, 64}, Case{EINVAL, 5}}) {
    EXPECT_EQ(platform::ErrorNumberFromErrno(c.os_errno), c.number) << c.os_errno;
  }
}

TEST(RuntimeError, InnermostLocationWins) {
  platform::RuntimeError failure(53);
  failure.ClaimLocation(30);
  failure.ClaimLocation(9907);
  EXPECT_EQ(failure.location(), 30);
}

}  // namespace
