// The drop-file readers. Each format has a pure entry point on the file's lines (or bytes),
// for tests and fuzzers, and a reader that follows the common rules (type, trap, existence
// check, read, close) and fills the door's CallRecord.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lintel/door.h"

namespace lintel {

// StartDoor's choice of reader by the end of DropFilePath (step 8), run.
void ReadDropFile(Door& door);

// The check every reader of a named drop file makes first; stops the program with the
// "Error reading System File!!" screen and error 53 when the file is absent.
void DropFileExists(Door& door, std::string_view path, int location);

void ReadDoorSys(Door& door);
void ReadUserinfoDat(Door& door);
void ReadPcboardSys(Door& door);
void ReadUsersSys(Door& door);
void ReadCallinfoBbs(Door& door);
void ReadChainTxt(Door& door);
void ReadDorinfoDef(Door& door);
void ReadSfdoorsDat(Door& door);
void ReadGtuserBbs(Door& door);
void ReadTribbsSys(Door& door);

// Pure conversions of the text formats: lines as read (before trimming), the clock's time.
void ApplyDoorSysLines(CallRecord& call, const std::vector<std::string>& lines,
                       const platform::LocalTime& now);
void ApplyUserinfoLines(CallRecord& call, const std::vector<std::string>& lines);

}  // namespace lintel
