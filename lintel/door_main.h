// The real program around a door's flow: the system's clock, files, caller's line, keyboard
// and local screen wired together, and every end of the program made whole (the line given
// back, the screen dump written). Each program's main is one call of DoorMain.
#pragma once

#include <functional>
#include <string>

#include "lintel/door.h"

namespace lintel {

struct DoorProgram {
  std::string name;     // as the sysop's notes name it: "nexin"
  std::string version;  // what --version prints
  std::string usage;    // what --help prints
};

// Runs `flow` as a door and gives the exit code. "--help" or "--version" alone prints on
// standard output and gives 0 without starting the door.
int DoorMain(int argc, char** argv, const DoorProgram& program,
             const std::function<void(Door&)>& flow);

}  // namespace lintel
