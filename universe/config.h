// The door's own lines of the configuration file: the door directory, the universe count
// and one directory per universe. Directories are used exactly as written (they end with a
// backslash), since file names are appended to them directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_files.h"
#include "universe/door_lock.h"

namespace universe {

struct UniverseTable {
  int16_t N = 0;
  std::vector<std::string> Directories;  // U(1) .. U(N) at 0 .. N-1

  // U(i); error 9 outside 1..N.
  const std::string& Directory(int universe) const;
};

struct UniverseConfig {
  std::string DoorDirectory;
  UniverseTable Universes;
  // The door directory's lock, held until the door ends (see universe/door_lock.h).
  std::shared_ptr<universe::DoorLock> Lock;
};

// One value of a line: leading blanks skipped, the value ends at the end of the line or
// at a comma. Trailing blanks are no part of the value.
std::string ConfigField(std::string_view line);

// Reads the door's lines from `next_line` (which raises error 62 past the end of the
// file). A universe count below 1 is error 5: the doors need universe 1.
UniverseConfig ParseUniverseConfig(const std::function<std::string()>& next_line);

// The door's lines of a configuration file read on its own (nexstat, nexaverse), past the
// kit's lines (platform/dos/door_config.h).
UniverseConfig ReadUniverseConfigFile(const platform::DosFiles& files,
                                      const std::string& config_name);

}  // namespace universe
