// The screens a caller saw, from a recorded byte stream of the caller's line: the stream is
// played on an 80x25 screen model that scrolls like a caller's terminal, and every screen
// is handed over just before it is cleared (ANSI erase-display, or a form feed for callers
// without ANSI), then the last one. Blank screens are skipped.
#pragma once

#include <functional>
#include <string_view>

#include "platform/console/screen.h"

namespace recording {

// Returns the number of screens handed over.
int PlayCallerScreens(std::string_view bytes,
                      const std::function<void(const platform::Screen&)>& each);

}  // namespace recording
