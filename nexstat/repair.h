// nexstat --repair and --undo: the mirror invariant restored where it can be decided, and
// given back exactly as it was.
//
// For each player slot: a journalled move is finished as NEXOUT meant it; a player in
// exactly one universe has every other universe refreshed from there, as NEXOUT's refresh
// does; copies that are all mirrors but differ are brought together by NEXOUT's own
// all-mirror rule (universe N's record, universe 1's ship); a player in two or more
// universes is left alone unless --from names the universe to keep. Lines naming one
// folder count as one universe. Every record about to be overwritten is first saved to a
// dated undo file in the door directory.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "platform/base/clock.h"
#include "platform/dos/dos_files.h"
#include "universe/config.h"

namespace nexstat {

struct RepairOptions {
  std::optional<int> from;  // --from N
  bool dry_run = false;     // --dry-run: print what would change, write nothing
};

// 0 when everything is consistent afterwards, 1 when something was left undecided (listed),
// 2 when a file could not be read or written.
int Repair(const platform::DosFiles& files, const universe::UniverseConfig& config,
           const RepairOptions& options, platform::Clock& clock, std::ostream& out);

// Puts back every record an undo file saved. 0 when all is back, 1 when a file had changed
// since the repair and was left (listed), 2 when a file could not be read or written.
int Undo(const platform::DosFiles& files, const universe::UniverseConfig& config,
         const std::string& undo_path, std::ostream& out);

}  // namespace nexstat
