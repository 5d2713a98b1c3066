// Whole writes to a descriptor for the screen's outputs and the log, which report rather
// than throw: a console that goes away must not end the caller's session.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform {

// Writes all of `bytes`, waiting while a non-blocking descriptor is full; a failure is
// named `call` ("write /tmp/screen.txt").
Status WriteFully(int fd, std::string_view bytes, std::string call);

}  // namespace platform
