// The set-up checked before a caller plays: what nexout needs to mirror the game's results
// afterwards (the door directory, nexlog.dat, every universe's TWDATA.DAT and SHIPFILE.DAT,
// readable and writable by this user). A call runs them before the game's lock; the sysop's
// `nexaverse --check` runs them with a few more that a call can do without.
#pragma once

#include <string>
#include <vector>

#include "platform/dos/dos_files.h"
#include "universe/config.h"

namespace nexaverse {

// One step: ok, or what is wrong and how to mend it.
struct CheckResult {
  std::string step;     // "universe 2 (D:\TW\UNIV2\)"
  std::string problem;  // empty when the step is ok
  std::string mend;
  bool ok() const { return problem.empty(); }
};

enum class CheckDepth {
  kCall,  // what every call needs
  kFull,  // also torn last records and two universe lines naming one folder
};

std::vector<CheckResult> CheckGameFiles(const platform::DosFiles& files,
                                        const universe::UniverseConfig& config, CheckDepth depth);

// "step: ok", or "step: problem" with the mend on a line of its own.
std::string CheckLine(const CheckResult& result);

}  // namespace nexaverse
