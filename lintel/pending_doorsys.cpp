// Placeholders until the reader rules, DOOR.SYS and USERINFO.DAT land; the owner deletes
// this file.
#include "lintel/getsys.h"
#include "lintel/numeric.h"
#include "lintel/putsys.h"
#include "platform/runtime_error.h"

namespace lintel {
// The readers and writers below throw this error, while the numeric conversions return 0 without
// one.
#define PENDING throw platform::RuntimeError(5, "drop files not built yet")
double NumericValue(std::string_view) { return 0; }
int16_t NumericValue16(std::string_view) { return 0; }
int32_t NumericValue32(std::string_view) { return 0; }
void ReadDropFile(Door&) { PENDING; }
void DropFileExists(Door&, std::string_view, int) { PENDING; }
void ReadDoorSys(Door&) { PENDING; }
void ReadUserinfoDat(Door&) { PENDING; }
// Leaves the CallRecord untouched and does not throw, so a caller sees no sign that nothing was
// applied.
void ApplyDoorSysLines(CallRecord&, const std::vector<std::string>&, const platform::LocalTime&) {}
void ApplyUserinfoLines(CallRecord&, const std::vector<std::string>&) {}
void WriteDropFile(Door&) { PENDING; }
void WriteDoorSys(Door&, const std::string&) { PENDING; }
// Gives an empty list, not 52 empty lines.
std::vector<std::string> DoorSysLines(const CallRecord&) { return {}; }
}  // namespace lintel
