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

// A DOS game that reads DOOR.SYS, run when the BBS gave another drop file (DOOR32.SYS):
// all 52 lines of DOOR.SYS for `call`, with "COM1:" (the emulator's port) on line 1, written
// to `path` (a DOS or host path) beside it and renamed over it. Line 19 is MinutesLeft as it
// stands (bring it up to date first); an empty speed, data bits or seconds left is filled
// from the record's other fields and line 20 is GR or NG by AnsiFromDropFile. A failure is
// a RuntimeError at the DOOR.SYS writer's location.
void WriteGameDoorSys(platform::DosFiles& files, const CallRecord& call, const std::string& path);
// The 52 lines WriteGameDoorSys writes.
std::vector<std::string> GameDoorSysLines(const CallRecord& call);

// kAsRead ends the file at the first empty one of lines 33 to 37, as a 32-line DOOR.SYS
// goes back; kAllLines writes all 52.
enum class DoorSysLength { kAsRead, kAllLines };

// The lines each text writer produces, for tests and fuzzers.
std::vector<std::string> DoorSysLines(const CallRecord& call,
                                      DoorSysLength length = DoorSysLength::kAsRead);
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
