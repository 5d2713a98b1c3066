// NEXOUT: finds the player's universe, rolls for a wormhole, refreshes the mirror copies
// in every other universe, logs the outcome and shows the wormhole or the farewell.
#pragma once

#include "lintel/door.h"
#include "universe/random.h"

namespace nexout {

inline constexpr const char* kVersion = "Version 0.61";

// The whole door, from start-up to ExitDoor (or the failure screen's ReportError).
void RunWormholeDoor(lintel::Door& door, universe::RandomSource& random);

}  // namespace nexout
