// nexin's tw2002.bat for a universe on another drive than the door directory (universe 2
// on D:, the door directory C:\BBS\TW): the twelve lines nexin writes and nexaverse derives
// the emulator's batch from.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

inline const std::vector<std::string> kTwelveLineBatch = {
    "@echo off",
    "copy twgame.log D:\\TW\\UNIV2 /B /V",
    "copy twcorp.dat D:\\TW\\UNIV2 /B /V",
    "copy fedbount.dat D:\\TW\\UNIV2 /B /V",
    "D:",
    "cd\\TW\\UNIV2",
    "TW2002 %1 %2 %3 %4 %5 %6",
    "copy twgame.log C:\\BBS\\TW /B /V",
    "copy twcorp.dat C:\\BBS\\TW /B /V",
    "copy fedbount.dat C:\\BBS\\TW /B /V",
    "C:",
    "cd\\BBS\\TW",
};

}  // namespace testing_support
