// One call of the whole game, as the BBS runs it:
//   nexaverse [--config FILE] DROP-FILE|NODE-DIRECTORY [TW2002 ARGUMENTS...]
// the settings checked, the door directory locked for the call, nexin, the game in the DOS
// emulator with the caller's line on its COM1, then nexout, every step logged.
#pragma once

#include <string>
#include <vector>

namespace nexaverse {

// A setting or argument that is missing or wrong: nothing was run.
inline constexpr int kExitSettings = 2;

// `arguments` without the program's name. The exit code is nexout's, nexin's when nexin
// failed, 0 for a caller turned away busy or gone before the game, 2 for a settings error.
int RunNexaverse(const std::vector<std::string>& arguments);

}  // namespace nexaverse
