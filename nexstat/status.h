// nexstat: the sysop's view of the universes. For every player slot universe 1 holds it
// shows where the player is and every break of the mirror invariant (the player present
// in several universes or in none, a mirror that differs from the player's record outside
// the sector, ship copies that differ, a copy missing), and the shared game files whose
// universe copy holds a change the door directory's lacks.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/dos/dos_files.h"
#include "universe/config.h"

namespace nexstat {

inline constexpr int kExitConsistent = 0;
inline constexpr int kExitInconsistent = 1;
inline constexpr int kExitUnreadable = 2;

// Prints the table and the breaks; gives 0 when all is consistent, 1 when not.
int ReportUniverses(const platform::DosFiles& files, const universe::UniverseConfig& config,
                    std::ostream& out);

// The whole tool: `nexstat CONFIG`, `--repair [--from N] [--dry-run] CONFIG` and
// `--undo FILE CONFIG`; the clock dates the undo file.
int RunNexstat(const std::vector<std::string>& arguments, const platform::DosFiles& files,
               platform::Clock& clock, std::ostream& out, std::ostream& err);
int RunNexstat(const std::vector<std::string>& arguments, const platform::DosFiles& files,
               std::ostream& out, std::ostream& err);

}  // namespace nexstat
