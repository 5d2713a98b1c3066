// The configuration file a door is started with: the kit's lines first (the drop file, the
// BBS's name, the sysop's first and last names), then the door's own. Here, below the kit and
// the universe files alike, so that a program that is no door skips the kit's lines as the
// kit reads them.
#pragma once

#include <functional>
#include <string>

#include "platform/dos/dos_files.h"

namespace platform {

inline constexpr int kKitConfigLines = 4;

// The door's own lines of a configuration file read on its own, one per call; error 62 past
// the end. The kit's four lines are skipped, six when line 1 names a GTUSER.BBS and the file
// has them, since the kit then reads the port and the node from lines 5 and 6.
std::function<std::string()> DoorConfigLines(const DosFiles& files, const std::string& config_name);

}  // namespace platform
