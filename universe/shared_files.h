// TW2002's files that all universes share: their home copies live in the door directory.
// The batch file copies them into the player's universe before the game and back after it;
// a game that never reached the copy-back (the emulator killed or crashed) leaves the
// universe's copy as the only one with its change, and the next game elsewhere would copy
// the stale home copy in over it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_disk.h"
#include "platform/dos/dos_files.h"
#include "universe/config.h"

namespace universe {

// As tw2002.bat names them (DOS names know no case).
inline constexpr std::array<std::string_view, 3> kSharedGameFiles = {"twgame.log", "twcorp.dat",
                                                                     "fedbount.dat"};

bool IsSharedGameFile(std::string_view name);

// A universe's copy of a shared file.
struct SharedCopy {
  int universe = 0;    // the first line naming its folder
  std::string folder;  // that line's directory, such as C:\TW\UNIV2\ (ending in a backslash)
  platform::FileFacts facts;
  std::string Path(std::string_view name) const { return folder + std::string(name); }
};

// A shared file whose home copy is stale: universes hold copies newer than it (a later
// modification time and other bytes: a copy-in with no change is none, however the
// emulator set its time), or it is missing from the door directory while a universe has it.
struct StaleSharedFile {
  std::string_view name;
  std::optional<platform::FileFacts> home;  // nothing: missing from the door directory
  std::vector<SharedCopy> newer;            // in the universes' order, never empty
  // The copy to carry back: the latest modification time (the first of equal ones).
  const SharedCopy& Newest() const;
};

// Every stale shared file, in kSharedGameFiles' order. Each folder is looked at once, by the
// first line naming it; a universe folder that is missing, or is the door directory itself,
// holds no copy of its own.
std::vector<StaleSharedFile> FindStaleSharedFiles(const platform::DosFiles& files,
                                                  const UniverseConfig& config);

}  // namespace universe
