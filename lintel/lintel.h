// The kit's core: start-up, time counters and carrier loss, exit and error report, the
// sysop status line and ANSI detection.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lintel/door.h"
#include "lintel/errors.h"

namespace lintel {

// Reads the command line, the configuration file's kit lines and the drop file, opens the
// caller's line and arms the carrier-lost event. Returns only when the door can go on.
void StartDoor(Door& door);

// The next line of the configuration file (file number 1), for the application's own
// lines. Error 52 when the file is not open, 62 past its end.
std::string ReadConfigLine(Door& door);
void CloseConfigFile(Door& door);

// A local start with a configuration name ("NEXA.CFG LOCAL") opens no file in StartDoor;
// a door that needs its own lines calls this: it opens the named file and skips the kit's
// four lines. Does nothing when the file is already open or no name was given ("LOCAL"
// alone), so a later ReadConfigLine fails with error 52 ("Bad File Number").
void OpenConfigForLocalStart(Door& door);

[[noreturn]] void ExitDoor(Door& door, std::string_view mode);
[[noreturn]] void ReportError(Door& door, int number, int location);

void UpdateTimeCounters(Door& door);
[[noreturn]] void HandleCarrierLoss(Door& door);
void DrawStatusLine(Door& door);
void DetectAnsi(Door& door);

// Runs a door's flow in-process and gives its exit code: a ProgramEnd ends it, and a
// RuntimeError that reaches here goes to ReportError with its location (0 when no
// operation claimed it). The one catch of a program.
int RunDoor(Door& door, const std::function<void(Door&)>& flow);

}  // namespace lintel
