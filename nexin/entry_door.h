// NEXIN: picks the caller's universe, logs the entry and writes tw2002.bat for it.
#pragma once

#include "lintel/door.h"

namespace nexin {

inline constexpr const char* kVersion = "V0.61";

// The whole door, from start-up to ExitDoor; ends by a ProgramEnd.
void RunEntryDoor(lintel::Door& door);

}  // namespace nexin
