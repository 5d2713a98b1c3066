// Placeholders until the kit's core lands; the owner deletes this file.
#include "lintel/lintel.h"

namespace lintel {
// Expands to a throw, which is why ReadConfigLine needs no return value.
#define PENDING throw RuntimeError(5, "core not built yet")
void StartDoor(Door&) { PENDING; }
std::string ReadConfigLine(Door&) { PENDING; }
void CloseConfigFile(Door&) {}
void OpenConfigForLocalStart(Door&) {}
void ExitDoor(Door&, std::string_view) { throw ProgramEnd{kExitOrderly}; }
void ReportError(Door&, int, int) { throw ProgramEnd{kExitReported}; }
void UpdateTimeCounters(Door&) {}
void HandleCarrierLoss(Door&) { throw ProgramEnd{kExitOrderly}; }
void DetectAnsi(Door&) {}
// Turns a ProgramEnd thrown anywhere in the flow into its exit code; a normal return gives
// kExitOrderly. A RuntimeError is not handled here.
int RunDoor(Door& door, const std::function<void(Door&)>& flow) {
  try {
    flow(door);
    return kExitOrderly;
  } catch (const ProgramEnd& end) {
    return end.exit_code;
  }
}
}  // namespace lintel
