// A small door built from the kit for the end-to-end tests: start-up, the ANSI probe, a few
// lines of text and the orderly end. TESTDOOR_LINES asks for more lines (a long output to
// hang up in).
#include <cstdlib>
#include <string>

#include "lintel/display.h"
#include "lintel/door_main.h"
#include "lintel/lintel.h"

namespace {

void Flow(lintel::Door& door) {
  door.call.DoorTitle = "Test Door";
  door.call.DoorVersion = "1.0";
  lintel::StartDoor(door);
  lintel::DetectAnsi(door);
  const char* more = std::getenv("TESTDOOR_LINES");
  const int lines = more != nullptr ? std::atoi(more) : 3;
  for (int line = 1; line <= lines; ++line) {
    lintel::DisplayText(door, "Line " + std::to_string(line) + " of the test door",
                        lintel::TextSettings{.foreground = 14, .line_after = 1});
  }
  lintel::ExitDoor(door, "n");
}

}  // namespace

int main(int argc, char** argv) {
  return lintel::DoorMain(argc, argv, {"testdoor", "testdoor 1.0", "usage: testdoor CONFIG"}, Flow);
}
