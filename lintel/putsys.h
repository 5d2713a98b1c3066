// The drop-file write-back at exit.
#pragma once

#include <string>
#include <vector>

#include "lintel/door.h"

namespace lintel {

// Dispatches on DropFileType (1 to 10).
void WriteDropFile(Door& door);

// The writers WriteDropFile dispatches to.
void WriteDoorSys(Door& door, const std::string& path);
void WritePcboardSysBack(Door& door);
void WriteUsersSysBack(Door& door);
void WriteCallinfoBbs(Door& door);
void WriteDorinfoDef(Door& door);
void WriteSfdoorsDat(Door& door);
void WriteTribbsSys(Door& door);

// The lines each text writer produces, for tests and fuzzers.
std::vector<std::string> DoorSysLines(const CallRecord& call);

}  // namespace lintel
