// tw2002.bat: brings the shared game files into the chosen universe, starts TW2002 there
// and brings the files back to the door directory afterwards.
#pragma once

#include <string>
#include <string_view>

namespace nexin {

inline constexpr std::string_view kBatchFileName = "tw2002.bat";
inline constexpr int kBatchLines = 12;

// Whether line `number` (1..12) is written: the drive lines 5 and 11 only when the first
// two characters of the universe and door directories differ (exactly: case counts).
bool BatchLineWritten(int number, std::string_view universe_dir, std::string_view door_dir);

// The text of line `number`. Directories too short for their piece (a drive root such as
// D:\ has no directory to change to) are error 5, as BASIC's MID$ and LEFT$ give.
std::string BatchLine(int number, std::string_view universe_dir, std::string_view door_dir);

}  // namespace nexin
