#include <new>

#include "lintel/lintel.h"
#include "lintel/report_error.h"
#include "lintel/serial.h"

namespace lintel {
namespace {

// Every failure that reaches here ends the program through the error report.
void RunReported(Door& door, const std::function<void(Door&)>& flow) {
  try {
    flow(door);
  } catch (const RuntimeError& failure) {
    ReportFailure(door, failure);
  } catch (const std::bad_alloc&) {
    ReportError(door, error::kOutOfMemory, location::kApplication);
  }
}

}  // namespace

int RunDoor(Door& door, const std::function<void(Door&)>& flow) {
  int exit_code = kExitOrderly;
  try {
    RunReported(door, flow);
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  }
  // The line goes back as it was found on every end, whichever path the flow took.
  SerialClose(door);
  return exit_code;
}

}  // namespace lintel
