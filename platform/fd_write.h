// Whole writes to a descriptor for the screen's outputs, which report rather than throw:
// a console that goes away must not end the caller's session.
#pragma once

#include <string_view>

namespace platform {

// Writes all of `bytes`, waiting while a non-blocking descriptor is full; 0 or the errno.
int WriteFully(int fd, std::string_view bytes);

}  // namespace platform
