// The one DOOR.SYS of the tests, and the same file with chosen lines changed.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

// All 52 lines of a remote DOOR.SYS as a BBS writes it: JOHN DOE on COM1: at 2400, 60
// minutes left, logged on at 03:05 (DoorFixture's clock starts at 03:20:05). The lines
// hold values of their own where the format lets them, so a line read in another's place
// shows.
std::vector<std::string> SampleDoorSys();

// The sample with the lines numbered as the format numbers them (from 1) changed, e.g.
// DoorSysWith({{10, "James Kirk"}, {36, "Kirk"}}).
std::vector<std::string> DoorSysWith(const std::map<int, std::string>& changes);

}  // namespace testing_support
