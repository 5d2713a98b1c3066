// The drop file the DOS game reads. TW2002 reads DOOR.SYS; a BBS that gave the doors
// DOOR32.SYS (which no DOS game knows) gets a DOOR.SYS for the game in the node directory,
// written from the same call and removed again after the game.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lintel/call_record.h"
#include "platform/dos/dos_files.h"

namespace nexaverse {

// The host path of the DOOR.SYS written for the game, to be removed after it; nullopt when
// none was needed (the BBS's own drop file serves, or it already wrote a DOOR.SYS there).
// A failure to write is a RuntimeError.
std::optional<std::string> WriteGameDropFile(platform::DosFiles& files,
                                             const lintel::CallRecord& call,
                                             const std::string& node_folder);

// All 52 lines of DOOR.SYS for `call`, with "COM1:" (the emulator's port) on line 1. Line 19
// is MinutesLeft as it stands (bring it up to date first); an empty speed, data bits or
// seconds left is filled from the record's other fields and line 20 is GR or NG by
// AnsiFromDropFile.
std::vector<std::string> GameDoorSysLines(const lintel::CallRecord& call);
// Those lines written to `path` (a DOS or host path) beside it and renamed over it; a failure
// is a RuntimeError at the DOOR.SYS writer's location.
void WriteGameDoorSys(const platform::DosFiles& files, const lintel::CallRecord& call,
                      const std::string& path);

}  // namespace nexaverse
