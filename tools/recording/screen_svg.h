// A picture of the screen model as a standalone SVG: one background rectangle and one text
// per run of cells of equal attribute, in the PC's sixteen colours. Blinking is shown steady.
#pragma once

#include <string>

#include "platform/console/screen.h"

namespace recording {

std::string ScreenToSvg(const platform::Screen& screen);

}  // namespace recording
