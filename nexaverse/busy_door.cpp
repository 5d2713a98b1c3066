#include "nexaverse/busy_door.h"

#include <string>

#include "doors/door_start.h"
#include "lintel/boxit.h"
#include "lintel/display.h"
#include "lintel/lintel.h"
#include "lintel/serial.h"

namespace nexaverse {
namespace {

// White on black, centred; no line end, since the texts stand on rows of their own.
constexpr lintel::TextSettings kBusySettings = {.foreground = 15, .row = 12, .centre = 1};
constexpr lintel::TextSettings kInUseSettings = {.foreground = 15, .row = 11, .centre = 1};
constexpr lintel::TextSettings kWaitingSettings = {.foreground = 7, .row = 13, .centre = 1};
// Long enough to read before the kit's farewell clears it.
constexpr int kBusySeconds = 3;
// How often the lock is tried: a waiting caller starts soon after the game is free, and a
// hang-up is seen as soon.
constexpr int kTryEveryMs = 100;

void StartNotice(lintel::Door& door) {
  door.call.DoorTitle = doors::kDoorTitle;
  door.call.DoorVersion = "V0.61";
  lintel::StartDoor(door);
  lintel::ClearScreen(door, 0);
}

void ShowNotice(lintel::Door& door, std::string_view text) {
  lintel::DisplayText(door, text, kBusySettings);
  lintel::HoldScreen(door, kBusySeconds, lintel::HoldEnd::kCarrierLost);
  lintel::ExitDoor(door, "Y");
}

}  // namespace

std::string WaitingText(int seconds_left) {
  return "Waiting for the game: " + std::to_string(seconds_left) +
         (seconds_left == 1 ? " second left " : " seconds left");
}

void RunMaintenanceDoor(lintel::Door& door) {
  StartNotice(door);
  ShowNotice(door, kMaintenanceText);
}

void RunNotStartedDoor(lintel::Door& door) {
  StartNotice(door);
  ShowNotice(door, kNotStartedText);
}

void RunWaitingDoor(lintel::Door& door, GameWait& wait) {
  StartNotice(door);
  const int64_t until_ms = door.clock().MonotonicMs() + int64_t{wait.wait_seconds} * 1000;
  int shown = -1;
  for (;;) {
    if (wait.signalled()) {
      wait.end = GameWait::End::kLeft;
      lintel::ExitDoor(door, "n");
    }
    if (wait.try_take()) {
      wait.end = GameWait::End::kTaken;
      lintel::ExitDoor(door, "n");
    }
    const int64_t left_ms = until_ms - door.clock().MonotonicMs();
    if (left_ms <= 0) break;
    const int left_seconds = static_cast<int>((left_ms + 999) / 1000);
    if (left_seconds != shown) {
      if (shown < 0) lintel::DisplayText(door, kInUseText, kInUseSettings);
      lintel::DisplayText(door, WaitingText(left_seconds), kWaitingSettings);
      shown = left_seconds;
    }
    // Keys typed meanwhile only pass the time; a lost carrier ends the door here. A local
    // call has no line to wait on.
    if (!lintel::SerialAwaitInput(door, kTryEveryMs)) door.clock().SleepMs(kTryEveryMs);
    lintel::SerialFlushInput(door);
  }
  wait.end = GameWait::End::kTurnedAway;
  lintel::ClearScreen(door, 0);
  ShowNotice(door, kBusyText);
}

}  // namespace nexaverse
