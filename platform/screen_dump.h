// LINTEL_SCREEN_DUMP: the local screen written to a file when the program ends.
#pragma once

#include <string>

#include "platform/screen.h"

namespace platform {

// Writes Screen::Dump() to `path`, replacing it; false and the reason when it cannot.
bool WriteScreenDump(const Screen& screen, const std::string& path, std::string& why);

}  // namespace platform
