// The rules every drop-file reader follows, shared by the readers of all formats: the
// format's DropFileType, the reader's error trap, the existence check, and the small
// conversions several formats share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lintel/door.h"
#include "lintel/errors.h"
#include "lintel/getsys.h"

namespace lintel {

// Runs a reader of a named drop file: sets DropFileType, traps every failure with the
// reader's location, stops at the "Error reading System File!!" screen when DropFilePath
// is absent, then runs `body`.
template <typename Body>
void RunReader(Door& door, DropFileKind type, int location, Body&& body) {
  door.call.DropFileType = type;
  Trapped(location, [&] {
    DropFileExists(door, door.call.DropFilePath, location);
    body();
  });
}

// Line `number` (from 1); a line the file does not have (a short file) is empty.
const std::string& LineOf(const std::vector<std::string>& lines, size_t number);

// The line without leading and trailing blanks.
std::string TrimBlanks(std::string_view line);
std::string TrimLeadingBlanks(std::string_view line);

// A yes/no line compares the whole (trimmed) line with the exact text; anything else is no.
inline int16_t YesNo(std::string_view line, std::string_view yes, int16_t yes_value) {
  return line == yes ? yes_value : int16_t{0};
}

// The minute of the day of an hh:mm text: its first two characters as hours, its last two
// as minutes (numeric values, so "9:05" and junk give what BASIC's VAL gives).
int16_t LogonMinuteOf(std::string_view hour_minute);

// A path whose last 12 characters are replaced by `name` (the whole path when shorter):
// USERINFO.DAT's DOOR.SYS lives beside it.
std::string ReplaceLast12(std::string_view path, std::string_view name);

}  // namespace lintel
