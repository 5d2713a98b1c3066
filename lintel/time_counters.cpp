#include <algorithm>
#include <cstdint>

#include "lintel/display.h"
#include "lintel/lintel.h"
#include "platform/base/clock.h"
#include "platform/base/numeric.h"

namespace lintel {
namespace {

// The minute of the day the clock would show now had nobody set it since the door started:
// the start's time of day plus the time really passed (from 1440 on past midnight).
int SteadyClockMinute(Door& door) {
  const platform::LocalTime& start = door.started_at;
  const int64_t passed_ms =
      std::max<int64_t>(door.clock().MonotonicMs() - door.started_monotonic_ms, 0);
  const int64_t start_ms =
      (int64_t{start.MinuteOfDay()} * 60 + start.second) * 1000 + start.millisecond;
  return static_cast<int>(std::min<int64_t>((start_ms + passed_ms) / 60000, INT32_MAX));
}

}  // namespace

void UpdateTimeCounters(Door& door) {
  CallRecord& call = door.call;
  int clock_minute = SteadyClockMinute(door);
  // The clock has passed midnight since the door started.
  if (clock_minute < call.DoorStartMinute) clock_minute += platform::kMinutesPerDay;
  const int minutes_in_door = clock_minute - call.DoorStartMinute;
  const int used = platform::MinutesAcrossMidnight(call.LogonMinute, clock_minute);
  call.MinutesUsed = platform::Saturated16(used);
  const int left = call.MinutesLeftAtStart - minutes_in_door;
  call.MinutesLeft = platform::Saturated16(left < 1 ? 0 : left);
}

void HandleCarrierLoss(Door& door) {
  // However it was reached (the event, or a door that held the event and looks at the
  // carrier itself), the handler runs once: its own sends to the dead line raise nothing.
  door.serial.in_handler = true;
  Trapped(location::kHandleCarrierLoss, [&] {
    door.host.sysop_note("carrier lost");
    if (door.call.LocalDisplay == -1) {
      ClearScreen(door, 0);
      platform::Screen& screen = door.screen();
      screen.SetColour(12, 0);
      screen.Locate(10, 20);
      screen.Write("Carrier lost ...");
      screen.SetColour(11, 0);
      screen.Write(" Loading " + door.call.BbsName + "\r\n");
    }
  });
  ExitDoor(door, "N");
}

}  // namespace lintel
