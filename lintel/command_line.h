// What the kit reads from the DOS command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos_files.h"

namespace lintel {

struct CommandLine {
  std::string text;            // the tail without leading blanks, upper case
  std::optional<int16_t> irq;  // set by "/" or "*"
  bool fossil = false;         // "FD"
  bool local = false;          // "LOCAL"
  std::string config_name;     // up to the first blank, trimmed
};

// Every test looks for its text anywhere in the line, as the kit always did; so a path
// with the letters FD in it selects FOSSIL.
CommandLine ParseCommandLine(std::string_view command_tail,
                             const platform::Environment& environment);

// A local start: "LOCAL" anywhere in the upper-cased tail. The one rule for start-up, the
// exit and the program's choice of screen before start-up.
bool SaysLocal(std::string_view command_tail);

// The configuration file a LOCAL start names: none for "LOCAL" alone or any other start.
std::optional<std::string> LocalStartConfigName(const CommandLine& command_line);

}  // namespace lintel
