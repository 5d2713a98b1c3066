// The kit's lines of the configuration file.
#pragma once

#include <string>
#include <string_view>

#include "lintel/door.h"
#include "platform/dos/dos_files.h"

namespace lintel {

// Configuration line 1 as the kit uses it: trimmed, upper case, then the first %PCBDRIVE%
// and the first %PCBDIR% replaced by their variables (whose values keep their case).
std::string ExpandDropFilePath(std::string_view line, const platform::Environment& environment);

// The kit's four lines of an open configuration file into the call record: DropFilePath
// (expanded), BbsName and SysopName. Error 62 when the file ends first.
void ReadKitLines(platform::TextReader& file, const platform::Environment& environment,
                  CallRecord& call);

// Opens the file as file number 1 and reads the kit's four lines into the call record.
void ReadKitConfig(Door& door, std::string_view name);

// The next line of a configuration file; error 52 without a file, 62 past its end.
std::string NextConfigLine(platform::TextReader* file);

}  // namespace lintel
