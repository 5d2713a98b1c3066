// The beginning both doors share: the kit started, the error trap, the caller's name, the
// universe configuration and the title box. The universe files know nothing of the kit;
// this is where the two meet.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "lintel/boxit.h"
#include "lintel/door.h"
#include "lintel/errors.h"
#include "universe/config.h"

namespace doors {

inline constexpr std::string_view kDoorTitle = "Nexaverse";
// The maker's notice in the frames of the title and failure boxes.
inline constexpr std::string_view kBoxCaption = " Nexaverse by Quarrow ";

// The doors' boxes: a double frame in colour 9 on 0 around a fill of character 219 in
// colour 7 on 7, no shadow, the caption in colour 12 on 0.
lintel::BoxSettings NoticeBox(int16_t top, int16_t left, int16_t bottom, int16_t right);

enum class DoorKind { kEntry, kWormhole };

// How long a door run on its own waits for another process's hold on the universes. Every
// holder is a door run of seconds or a whole call; a lock held longer is a stuck process.
inline constexpr int kLockWaitMs = 60'000;

// Starts the kit and shows the title box; returns the universe configuration. On return
// the configuration file is closed and the screen is clear. `UserAlias` is the caller's
// name from here on (the full name when the drop file gave no alias).
//
// NEXOUT's file work must not depend on the caller (who may have hung up in the game): for
// kWormhole a lost carrier does not end the door until WatchCarrierAgain; what is sent
// meanwhile reaches no one, and neither the probe nor the title waits for them.
universe::UniverseConfig StartUniverseDoor(lintel::Door& door, std::string_view version,
                                           DoorKind kind);

// Reads the door's lines from the configuration file StartDoor left open, then closes it.
// A local start with a configuration name opens the file here first.
universe::UniverseConfig ReadUniverseConfig(lintel::Door& door);

// The carrier-lost event as StartDoor armed it, and the carrier-lost end (the drop file
// written back, exit 0) at once when the carrier went while it was held.
void WatchCarrierAgain(lintel::Door& door);

// The door's error trap: a run-time failure of `body` that no kit operation claimed is
// stamped with location 0 and travels on to ReportError through the one catch in RunDoor.
template <typename Body>
decltype(auto) DoorTrapped(Body&& body) {
  return lintel::Trapped(lintel::location::kApplication, std::forward<Body>(body));
}

}  // namespace doors
