#include "nexaverse/busy_door.h"

#include "doors/door_start.h"
#include "lintel/boxit.h"
#include "lintel/display.h"
#include "lintel/lintel.h"

namespace nexaverse {
namespace {

// White on black, row 12, centred; no line end, since the text fills the whole row.
constexpr lintel::TextSettings kBusySettings = {.foreground = 15, .row = 12, .centre = 1};
// Long enough to read before the kit's farewell clears it.
constexpr int kBusySeconds = 3;

}  // namespace

void RunBusyDoor(lintel::Door& door) {
  door.call.DoorTitle = doors::kDoorTitle;
  door.call.DoorVersion = "V0.61";
  lintel::StartDoor(door);
  lintel::ClearScreen(door, 0);
  lintel::DisplayText(door, kBusyText, kBusySettings);
  lintel::HoldScreen(door, kBusySeconds, lintel::HoldEnd::kCarrierLost);
  lintel::ExitDoor(door, "Y");
}

}  // namespace nexaverse
