// LINTEL_SCREEN_DUMP: the local screen written to a file when the program ends.
#pragma once

#include <string>

#include "platform/base/result.h"
#include "platform/console/screen.h"

namespace platform {

// Writes Screen::Dump() to `path`, replacing it.
Status WriteScreenDump(const Screen& screen, const std::string& path);

}  // namespace platform
