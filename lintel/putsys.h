// The drop-file write-back at exit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lintel/door.h"

namespace lintel {

// Dispatches on DropFileType (1 to 11).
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
std::vector<std::string> CallinfoBbsLines(const CallRecord& call);
std::vector<std::string> DorinfoDefLines(const CallRecord& call);
std::vector<std::string> SfdoorsDatLines(const CallRecord& call);
std::vector<std::string> TribbsSysLines(const CallRecord& call);

// The records the PCBoard write-backs put back: the records as read with the fields of their
// tables changed. Error 5 when a security level or page length does not fit its byte.
std::array<uint8_t, 128> PcboardSysRecordBytes(const CallRecord& call, DropFileKind type);
std::array<uint8_t, 400> PcbUserRecordBytes(const CallRecord& call);
std::array<uint8_t, 258> UsersSysRecordBytes(const CallRecord& call,
                                             const platform::LocalTime& now);

}  // namespace lintel
