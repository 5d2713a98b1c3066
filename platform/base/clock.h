// The clock: time of day, the PC timer tick and waits. Tests replace it with a fake that
// advances instantly.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct LocalTime {
  int year = 1993;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;
  int second = 0;
  int millisecond = 0;  // 0..999

  int MinuteOfDay() const { return hour * 60 + minute; }
  std::string DateText() const;        // mm-dd-yyyy
  std::string TimeText() const;        // hh:mm:ss
  std::string HourMinuteText() const;  // hh:mm
};

// Minutes from `from_minute` to `to_minute` of the day, across midnight when the clock has
// passed it (a logon at 23:50 is 20 minutes before 00:10).
inline constexpr int kMinutesPerDay = 1440;
inline int MinutesAcrossMidnight(int from_minute, int to_minute) {
  const int minutes = to_minute - from_minute;
  return minutes < 0 ? minutes + kMinutesPerDay : minutes;
}

// One BIOS timer tick is 1/18.2065 s.
inline constexpr double kTicksPerSecond = 18.2065;
inline int64_t TicksToMs(int64_t ticks) {
  return static_cast<int64_t>(static_cast<double>(ticks) * 1000.0 / kTicksPerSecond + 0.5);
}

// The monotonic clock's milliseconds since an arbitrary origin, for the platform's own waits
// (the kit's waits go through a Clock, which tests replace).
int64_t MonotonicNowMs();

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
  // Monotonic milliseconds since an arbitrary origin.
  virtual int64_t MonotonicMs() = 0;
  virtual void SleepMs(int64_t ms) = 0;
};

// The system clock in local time and the monotonic clock.
class SystemClock final : public Clock {
 public:
  LocalTime Now() override;
  int64_t MonotonicMs() override;
  void SleepMs(int64_t ms) override;
};

// A clock for tests: time stands still until a wait or Advance moves it.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(LocalTime start = {1993, 12, 20, 3, 20, 5}) { Set(start); }
  LocalTime Now() override;
  int64_t MonotonicMs() override { return monotonic_ms_; }
  void SleepMs(int64_t ms) override { Advance(ms); }

  void Advance(int64_t ms);
  void AdvanceMinutes(int minutes) { Advance(int64_t{minutes} * 60000); }
  void Set(LocalTime time);
  // The time of day jumps (an NTP correction, a daylight-saving change, a sysop setting the
  // clock) while no time passes: the monotonic clock stays where it is.
  void StepTimeOfDay(int64_t ms) { epoch_ms_ += ms; }
  int64_t slept_ms() const { return slept_ms_; }

 private:
  int64_t epoch_ms_ = 0;  // local time as milliseconds since 1970-01-01 00:00
  int64_t monotonic_ms_ = 0;
  int64_t slept_ms_ = 0;
};

}  // namespace platform
