// The error report's inside: the LINTEL.ERR line and the report of a failure that carries
// the failing call and errno for the sysop.
#pragma once

#include <string>

#include "lintel/door.h"
#include "lintel/errors.h"
#include "platform/base/clock.h"

namespace lintel {

// One LINTEL.ERR entry, CR LF included.
std::string ErrorLogLine(int number, int location, const platform::LocalTime& when);

// ReportError for a failure that reached the one catch: its number, its location (0 when
// no operation claimed it) and, for the sysop's eyes, its failing call and errno.
[[noreturn]] void ReportFailure(Door& door, const RuntimeError& failure);

}  // namespace lintel
