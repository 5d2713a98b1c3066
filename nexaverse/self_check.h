// `nexaverse --check [--config FILE] [NODE-DIRECTORY]`: the sysop's self-test of the whole
// chain without a caller, run as the BBS's user. One line per step, "ok" or what is wrong
// with its mend; exit 0 when every step is ok, 1 otherwise, 2 for a usage error.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/dos/dos_files.h"

namespace nexaverse {

inline constexpr int kCheckFailed = 1;

// `arguments` after "--check".
int RunSelfCheck(const std::vector<std::string>& arguments,
                 const platform::Environment& environment, std::ostream& out);

}  // namespace nexaverse
