// The beginning both doors share: the kit started, the error trap, the caller's name, the
// universe configuration and the title box.
#pragma once

#include <string_view>
#include <utility>

#include "lintel/door.h"
#include "lintel/errors.h"
#include "universe/config.h"

namespace universe {

inline constexpr std::string_view kDoorTitle = "Nexaverse";
// The maker's notice in the frames of the title and failure boxes.
inline constexpr std::string_view kBoxCaption = " Nexaverse by Quarrow ";

enum class DoorKind { kEntry, kWormhole };

// Starts the kit and shows the title box; returns the universe configuration. On return
// the configuration file is closed and the screen is clear. `UserAlias` is the caller's
// name from here on (the full name when the drop file gave no alias).
UniverseConfig StartUniverseDoor(lintel::Door& door, std::string_view version, DoorKind kind);

// The door's error trap: a run-time failure of `body` that no kit operation claimed is
// stamped with location 0 and travels on to ReportError through the one catch in RunDoor.
template <typename Body>
decltype(auto) DoorTrapped(Body&& body) {
  return lintel::Trapped(lintel::location::kApplication, std::forward<Body>(body));
}

}  // namespace universe
