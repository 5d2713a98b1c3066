// The kit's lines of the configuration file.
#pragma once

#include <string>
#include <string_view>

#include "lintel/door.h"
#include "platform/dos_files.h"

namespace lintel {

// Configuration line 1 as the kit uses it: trimmed, upper case, then the first %PCBDRIVE%
// and the first %PCBDIR% replaced by their variables (whose values keep their case).
std::string ExpandDropFilePath(std::string_view line, const platform::Environment& environment);

// Opens the file as file number 1 and reads the kit's four lines into the call record.
void ReadKitConfig(Door& door, std::string_view name);

}  // namespace lintel
