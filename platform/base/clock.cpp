/*
 * Supplies wall-clock time, elapsed time and sleeping, once from the system and once from counters
 * that a caller moves by hand. SystemClock asks Linux on each call, while FakeClock derives its
 * date from a millisecond count since 1970. Two helpers convert between day numbers and calendar
 * dates for the fake clock.
 */
#include "platform/base/clock.h"

#include <time.h>

#include <cstdio>

#include "platform/base/system_calls.h"

namespace platform {
namespace {

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count as months of the year before, so a leap day falls at the year's
  // end. For 2000-03-01 era is 5 and doe is 0, giving 5 * 146097 - 719468 = 11017.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil: day 0 gives doy 306 and mp 10, hence 1 January, and the final step
// moves the year from 1969 to 1970.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

}  // namespace

std::string LocalTime::DateText() const {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", month % 100, day % 100, year % 10000);
  return text;
}

std::string LocalTime::TimeText() const {
  return TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
}

std::string LocalTime::HourMinuteText() const {
  return TwoDigits(hour) + ":" + TwoDigits(minute);
}

LocalTime SystemClock::Now() {
  struct timespec now {};
  (void)clock_gettime(CLOCK_REALTIME, &now);  // both clocks are always there on Linux
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  // struct tm counts years from 1900 and months from 0.
  return {local.tm_year + 1900,
          local.tm_mon + 1,
          local.tm_mday,
          local.tm_hour,
          local.tm_min,
          local.tm_sec,
          static_cast<int>(now.tv_nsec / 1000000)};
}

// Only differences between two readings mean anything; setting the wall clock does not disturb
// them.
int64_t MonotonicNowMs() {
  struct timespec now {};
  (void)clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

int64_t SystemClock::MonotonicMs() {
  return MonotonicNowMs();
}

void SystemClock::SleepMs(int64_t ms) {
  if (ms <= 0) return;
  // 1500 ms becomes 1 second and 500000000 nanoseconds.
  struct timespec left {
    static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)
  };
  // A signal (SIGWINCH, say) must not cut a wait short: each try sleeps what is left. The
  // sleep's only other failure is a time out of range, which `left` never is.
  (void)RetryInterrupted([&] { return nanosleep(&left, &left); });
}

LocalTime FakeClock::Now() {
  // Plain division suffices as long as the count is not negative, that is, from 1970 on.
  const int64_t seconds = epoch_ms_ / 1000;
  const int64_t days = seconds / 86400;
  const int64_t in_day = seconds % 86400;
  LocalTime time;
  CivilFromDays(days, time.year, time.month, time.day);
  time.hour = static_cast<int>(in_day / 3600);
  time.minute = static_cast<int>(in_day % 3600 / 60);
  time.second = static_cast<int>(in_day % 60);
  time.millisecond = static_cast<int>(epoch_ms_ % 1000);
  return time;
}

// Nothing really waits: both clocks and the slept total move on together.
void FakeClock::Advance(int64_t ms) {
  if (ms <= 0) return;
  epoch_ms_ += ms;
  monotonic_ms_ += ms;
  slept_ms_ += ms;
}

// Moves the wall clock only, so intervals measured on monotonic_ms_ are unaffected.
void FakeClock::Set(LocalTime time) {
  epoch_ms_ = (DaysFromCivil(time.year, time.month, time.day) * 86400 + time.hour * 3600 +
               time.minute * 60 + time.second) *
                  1000 +
              time.millisecond;
}

}  // namespace platform
