// NEXOUT: finds the player's universe, rolls for a wormhole, refreshes the mirror copies
// in every other universe, logs the outcome and shows the wormhole or the farewell.
#pragma once

#include "lintel/door.h"
#include "universe/move.h"
#include "universe/random.h"

namespace nexout {

inline constexpr const char* kVersion = "Version 0.61";

// The whole door, from start-up to ExitDoor. The file work is done whether or not the
// caller is still there; `after_write` runs after each write of the move (tests stop there).
void RunWormholeDoor(lintel::Door& door, universe::RandomSource& random,
                     const universe::AfterWrite& after_write = {});

}  // namespace nexout
