// The activity log nexlog.dat in the door directory: one entry per door run, appended in
// one write so that entries of two nodes never interleave.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/dos/dos_files.h"
#include "universe/config.h"

namespace universe {

inline constexpr std::string_view kActivityLogName = "nexlog.dat";

// NEXIN's entry: the "New Player" line for a caller with no player yet, the caller's
// name with the universe entered and the time, then 71 asterisks.
std::vector<std::string> EntryLogLines(std::string_view name, int universe, bool new_player,
                                       const platform::LocalTime& now);

// NEXOUT's entry: the name, the move, the date and time, then 54 asterisks.
std::vector<std::string> WormholeLogLines(std::string_view name, int old_universe, int new_universe,
                                          const platform::LocalTime& now);

void AppendLogEntry(const platform::DosFiles& files, const UniverseConfig& config,
                    const std::vector<std::string>& lines);

// True when nexlog.dat ends with this entry: a run cut off after its append wrote it.
bool LogEndsWith(const platform::DosFiles& files, const UniverseConfig& config,
                 const std::vector<std::string>& lines);

}  // namespace universe
