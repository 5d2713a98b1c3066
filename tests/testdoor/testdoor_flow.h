// The test door's flow, shared by the program and the tests that compute its bytes
// in-process: start-up, the ANSI probe, `lines` lines of text and the orderly end. With
// `fail_after_start` it reads a configuration line past the end instead (error 62).
#pragma once

#include <string>

#include "lintel/display.h"
#include "lintel/door.h"
#include "lintel/lintel.h"

namespace testdoor {

struct Options {
  int lines = 3;
  bool fail_after_start = false;
};

inline void Flow(lintel::Door& door, const Options& options) {
  door.call.DoorTitle = "Test Door";
  door.call.DoorVersion = "1.0";
  lintel::StartDoor(door);
  lintel::DetectAnsi(door);
  if (options.fail_after_start) {
    for (;;) lintel::ReadConfigLine(door);
  }
  for (int line = 1; line <= options.lines; ++line) {
    lintel::DisplayText(door, "Line " + std::to_string(line) + " of the test door",
                        lintel::TextSettings{.foreground = 14, .line_after = 1});
  }
  lintel::ExitDoor(door, "n");
}

}  // namespace testdoor
