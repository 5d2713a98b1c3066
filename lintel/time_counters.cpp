#include <algorithm>
#include <cstdint>

#include "lintel/display.h"
#include "lintel/lintel.h"

namespace lintel {
namespace {

constexpr int kMinutesPerDay = 1440;

int16_t Saturated16(int value) {
  return static_cast<int16_t>(std::clamp(value, int{INT16_MIN}, int{INT16_MAX}));
}

}  // namespace

void UpdateTimeCounters(Door& door) {
  CallRecord& call = door.call;
  int clock_minute = door.clock().Now().MinuteOfDay();
  // The clock has passed midnight since the door started.
  if (clock_minute < call.DoorStartMinute) clock_minute += kMinutesPerDay;
  const int minutes_in_door = clock_minute - call.DoorStartMinute;
  int used = clock_minute - call.LogonMinute;
  if (used < 0) used += kMinutesPerDay;
  call.MinutesUsed = Saturated16(used);
  const int left = call.MinutesLeftAtStart - minutes_in_door;
  call.MinutesLeft = Saturated16(left < 1 ? 0 : left);
}

void HandleCarrierLoss(Door& door) {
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
