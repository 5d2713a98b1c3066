// The real program around a door's flow: the system's clock, files, caller's line, keyboard
// and local screen wired together, and every end of the program made whole (the line given
// back, the screen dump written). Each program's main is one call of DoorMain.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lintel/door.h"

namespace lintel {

struct DoorProgram {
  std::string name;     // as the sysop's notes name it: "nexin"
  std::string version;  // what --version prints
  std::string usage;    // what --help prints
  // Where the sysop's notes go; unset: standard error, unless that is the caller's line.
  // A program that runs the kit in its own process (nexaverse) keeps them in its log.
  std::function<void(std::string_view)> sysop_note = {};
};

// Set (to its name) by a program that runs the door as one step of its own, such as
// nexaverse: the door's standard output is then that program's, which the BBS collects in
// its log or hands to the caller, so the local screen is never shown there.
inline constexpr std::string_view kSupervisorSetting = "LINTEL_SUPERVISOR";

// Where the local screen is shown.
enum class ScreenPlace { kConsoleSetting, kStandardOutput, kNowhere };

struct ScreenFacts {
  bool console_named = false;  // LINTEL_CONSOLE is set
  bool local_start = false;    // LOCAL on the command line
  bool supervised = false;     // LINTEL_SUPERVISOR is set
};

// LINTEL_CONSOLE when it names a place. Otherwise standard output in a local call (a LOCAL
// start, or a drop file that makes the call local: the local screen is then the caller's),
// and when the caller's line is not standard output, unless a supervisor owns that; before
// start-up has decided the call (`call` null), only in a LOCAL start. Otherwise nowhere.
ScreenPlace LocalScreenPlace(const ScreenFacts& facts, const CallRecord* call,
                             bool stdout_is_caller_line);

// Runs `flow` as a door and gives the exit code. "--help" or "--version" alone prints on
// standard output and gives 0 without starting the door.
int DoorMain(int argc, char** argv, const DoorProgram& program,
             const std::function<void(Door&)>& flow);

}  // namespace lintel
