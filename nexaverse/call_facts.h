// What nexaverse reads of a call before and after nexin: the settings file's text, the node
// directory named on the command line, and the caller's facts from the drop file the BBS
// wrote (the name, the port, the minutes left).
#pragma once

#include <optional>
#include <string>

#include "lintel/call_record.h"
#include "platform/base/result.h"
#include "platform/dos/dos_files.h"

namespace nexaverse {

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// The node directory: the folder named, or the one that holds the drop file named.
std::string NodeFolder(const std::string& drop);

// The caller's facts as the kit reads them from the doors' configuration's drop file, or
// why they cannot be read.
platform::Result<lintel::CallRecord> ReadCallFacts(const platform::Environment& environment,
                                                   const std::string& config);

}  // namespace nexaverse
