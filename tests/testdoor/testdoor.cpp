// A small door built from the kit for the end-to-end tests (not installed).
// TESTDOOR_LINES asks for more lines (a long output to hang up in); TESTDOOR_FAIL=1 makes it
// fail after start-up.
#include <cstdlib>
#include <string_view>

#include "lintel/door_main.h"
#include "tests/testdoor/testdoor_flow.h"

int main(int argc, char** argv) {
  testdoor::Options options;
  if (const char* lines = std::getenv("TESTDOOR_LINES")) options.lines = std::atoi(lines);
  if (const char* fail = std::getenv("TESTDOOR_FAIL"))
    options.fail_after_start = std::string_view(fail) == "1";
  return lintel::DoorMain(argc, argv, {"testdoor", "testdoor 1.0", "usage: testdoor CONFIG"},
                          [&](lintel::Door& door) { testdoor::Flow(door, options); });
}
