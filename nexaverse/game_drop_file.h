// The drop file the DOS game reads. TW2002 reads DOOR.SYS; a BBS that gave the doors
// DOOR32.SYS (which no DOS game knows) gets a DOOR.SYS for the game in the node directory,
// written from the same call and removed again after the game.
#pragma once

#include <optional>
#include <string>

#include "lintel/call_record.h"
#include "platform/dos_files.h"

namespace nexaverse {

// The host path of the DOOR.SYS written for the game, to be removed after it; nullopt when
// none was needed (the BBS's own drop file serves, or it already wrote a DOOR.SYS there).
// A failure to write is a RuntimeError.
std::optional<std::string> WriteGameDropFile(platform::DosFiles& files,
                                             const lintel::CallRecord& call,
                                             const std::string& node_folder);

}  // namespace nexaverse
