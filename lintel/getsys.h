// The drop-file readers. Each format has a pure entry point on the file's lines (or bytes),
// for tests and fuzzers, and a reader that follows the common rules (type, trap, existence
// check, read, close) and fills the door's CallRecord.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lintel/door.h"

namespace lintel {

// StartDoor's choice of reader by the end of DropFilePath, run.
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
// Also chooses the caller's line from the comm type and handle (ChooseDoor32Line).
void ReadDoor32Sys(Door& door);

// Pure conversions of the text formats: lines as read (before trimming), the clock's time.
void ApplyDoorSysLines(CallRecord& call, const std::vector<std::string>& lines,
                       const platform::LocalTime& now);
void ApplyUserinfoLines(CallRecord& call, const std::vector<std::string>& lines);
void ApplyCallinfoLines(CallRecord& call, const std::vector<std::string>& lines,
                        const platform::LocalTime& now);
void ApplyChainLines(CallRecord& call, const std::vector<std::string>& lines,
                     const platform::LocalTime& now);
// Takes the node from DropFilePath (the x of DORINFOx.DEF).
void ApplyDorinfoLines(CallRecord& call, const std::vector<std::string>& lines,
                       const platform::LocalTime& now);
void ApplySfdoorsLines(CallRecord& call, const std::vector<std::string>& lines,
                       const platform::LocalTime& now);
void ApplyTribbsLines(CallRecord& call, const std::vector<std::string>& lines,
                      const platform::LocalTime& now);
void ApplyDoor32Lines(CallRecord& call, const std::vector<std::string>& lines,
                      const platform::LocalTime& now);
// DOOR32.SYS's comm type and handle as the caller's line (ComPort, LineChannel, LocalMode's
// "LOCAL" and LineChoiceText). `explicit_com1` is LINTEL_COM1's value (empty when unset),
// which wins; `is_open_socket` tells whether a descriptor is an open socket in this process.
void ChooseDoor32Line(CallRecord& call, std::string_view explicit_com1,
                      bool (*is_open_socket)(int));
// The one line of GTUSER.BBS; error 5 when it lacks the nine blanks its fields sit between.
void ApplyGtuserLines(CallRecord& call, const std::vector<std::string>& lines,
                      const platform::LocalTime& now);

// Pure conversions of the PCBoard records: the bytes as read (error 62 when a buffer is
// shorter than its record), kept whole in the CallRecord for the write-back. `type` is
// kPcboardSys or kUsersSys, whose columns differ.
void ApplyPcboardSysRecord(CallRecord& call, std::span<const uint8_t> record, DropFileKind type);
void ApplyPcbUserRecord(CallRecord& call, std::span<const uint8_t> record, DropFileKind type);
void ApplyUsersSysRecord(CallRecord& call, std::span<const uint8_t> record);
// Where PCBOARD.DAT is: PCBDAT when set, else beside the drop file.
std::string PcboardDatPath(const CallRecord& call, const platform::Environment& environment,
                           DropFileKind type);
// Line 29 gives PcbUsersPath; error 62 when the file has fewer than 119 lines.
void ApplyPcboardDatLines(CallRecord& call, const std::vector<std::string>& lines);

}  // namespace lintel
