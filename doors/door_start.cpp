#include "doors/door_start.h"

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "platform/base/runtime_error.h"
#include "universe/door_lock.h"

#include "lintel/boxit.h"
#include "lintel/display.h"
#include "lintel/errors.h"
#include "lintel/lintel.h"

namespace doors {

namespace {

// Entry reads the universes, the wormhole rewrites them. Under nexaverse the parent holds
// the lock for the whole call already.
std::shared_ptr<universe::DoorLock> TakeDoorLock(lintel::Door& door, const std::string& door_dir,
                                                 DoorKind kind) {
  if (universe::LockHeldByParent(door.files().environment())) return nullptr;
  const universe::LockMode mode =
      kind == DoorKind::kEntry ? universe::LockMode::kShared : universe::LockMode::kExclusive;
  auto lock = universe::TakeDoorLock(door.files().HostPath(door_dir), mode, kLockWaitMs);
  if (!lock) {
    // The door's own file steps report a missing or unwritable door directory where
    // they meet it; the lock only keeps two processes apart.
    door.host.sysop_note("universes not locked: " + lock.failure().text());
    return nullptr;
  }
  if (!*lock)
    throw platform::RuntimeError(70, "flock " + std::string(universe::kDoorLockName), EWOULDBLOCK);
  return std::move(*lock);
}

constexpr lintel::TextSettings kTitleText = {
    .foreground = 0, .background = 7, .row = 9, .centre = 1};
constexpr lintel::TextSettings kVersionText = {
    .foreground = 0, .background = 7, .row = 10, .line_after = 1, .centre = 1};

}  // namespace

lintel::BoxSettings NoticeBox(int16_t top, int16_t left, int16_t bottom, int16_t right) {
  return {
      .top = top,
      .left = left,
      .bottom = bottom,
      .right = right,
      .frame_style = 2,
      .frame_foreground = 9,
      .frame_background = 0,
      .fill_foreground = 7,
      .fill_background = 7,
      .fill_character = 219,
      .shadow = 0,
      .caption = std::string(kBoxCaption),
      .caption_foreground = 12,
      .caption_background = 0,
  };
}

universe::UniverseConfig StartUniverseDoor(lintel::Door& door, std::string_view version,
                                           DoorKind kind) {
  door.call.DoorTitle = kDoorTitle;
  door.call.DoorVersion = version;
  lintel::StartDoor(door);
  if (kind == DoorKind::kWormhole) door.serial.event_armed = false;
  return DoorTrapped([&] {
    lintel::ClearScreen(door, 0);
    if (door.call.UserAlias.empty()) door.call.UserAlias = door.call.UserName;
    universe::UniverseConfig config = ReadUniverseConfig(door);
    config.Lock = TakeDoorLock(door, config.DoorDirectory, kind);
    if (kind == DoorKind::kWormhole) lintel::ClearScreen(door, 0);
    const bool ansi_before_probe = door.call.AnsiEnabled == -1;
    lintel::DetectAnsi(door);
    // The clears so far were form feeds, which many terminals do not take as a clear: the
    // box must not stand on the BBS's (or the game's) last screen.
    if (!ansi_before_probe && door.call.AnsiEnabled == -1) lintel::ClearScreen(door, 0);
    lintel::DrawBox(door, NoticeBox(8, 15, 12, 63));
    lintel::DisplayText(door, door.call.DoorTitle, kTitleText);
    lintel::DisplayText(door, door.call.DoorVersion, kVersionText);
    // A caller who hangs up is not held for (nor, in NEXOUT, waited for at all).
    lintel::HoldScreen(door, 1, lintel::HoldEnd::kCarrierLost);
    lintel::ClearScreen(door, 0);
    return config;
  });
}

universe::UniverseConfig ReadUniverseConfig(lintel::Door& door) {
  lintel::OpenConfigForLocalStart(door);
  universe::UniverseConfig config =
      universe::ParseUniverseConfig([&door] { return lintel::ReadConfigLine(door); });
  lintel::CloseConfigFile(door);
  return config;
}

void WatchCarrierAgain(lintel::Door& door) {
  // StartDoor arms the event for a remote call only.
  if (door.call.LocalMode != 0) return;
  door.serial.event_armed = true;
  if (door.serial.carrier_lost) lintel::HandleCarrierLoss(door);
}

}  // namespace doors
