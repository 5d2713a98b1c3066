// What a second caller sees while another call holds the game: a short notice through the
// kit, its farewell, and the drop file written back as every orderly end does.
#pragma once

#include <string_view>

#include "lintel/door.h"

namespace nexaverse {

inline constexpr std::string_view kBusyText =
    "The Nexaverse is busy with another traveller. Please try again in a few minutes.";

void RunBusyDoor(lintel::Door& door);

}  // namespace nexaverse
