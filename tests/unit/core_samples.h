// Sample configuration files and drop files for the kit's core tests.
#pragma once

#include <string>
#include <vector>

#include "lintel/door.h"
#include "lintel/serial.h"
#include "platform/screen.h"
#include "tests/support/door_fixture.h"

namespace core_samples {

// A DOOR.SYS of 52 lines for JOHN DOE on COM1: at 2400, 60 minutes left, logged on at
// 03:10 (the fixture's clock starts at 03:20:05).
inline std::vector<std::string> SampleDoorSys(const std::string& port = "COM1:") {
  return {port,
          "2400",
          "8",
          "1",
          "19200",
          "Y",
          "N",
          "N",
          "N",
          "JOHN DOE",
          "SPRINGFIELD",
          "555-1212",
          "555-1313",
          "SECRET",
          "100",
          "5",
          "01/15/93",
          "3600",
          "60",
          "GR",
          "24",
          "N",
          "1,2,3",
          "1",
          "12/31/99",
          "17",
          "Z",
          "0",
          "0",
          "0",
          "9999",
          "01/01/70",
          "C:\\BBS\\MAIN",
          "C:\\BBS\\GEN",
          "SYSOP",
          "JD",
          "00:00",
          "Y",
          "Y",
          "Y",
          "7",
          "0",
          "01/01/93",
          "03:10",
          "12:00",
          "9999",
          "0",
          "0",
          "0",
          "a comment",
          "0",
          "0"};
}

// CONFIG.CFG naming `drop_file`, then the door's own two lines.
inline void WriteConfig(testing_support::DoorFixture& fixture, const std::string& drop_file,
                        const std::string& name = "CONFIG.CFG") {
  testing_support::WriteLines(fixture.Path(name), {drop_file, "  The Test BBS  ", " Sam ",
                                                   " Sysop ", "door line 5", "door line 6"});
}

// A remote call already under way: the line open on port 1 and the event armed, without
// the start-up (for the operations that only need a call in progress).
inline void OpenRemoteCall(lintel::Door& door) {
  door.call.ComPort = 1;
  door.call.ConnectSpeed = "2400";
  door.call.LocalMode = 0;
  door.call.LocalDisplay = -1;
  int16_t irq = 0;
  lintel::SerialOpen(door, 1, irq, 8, 0, 0, 3, 0);
  door.serial.event_armed = true;
}

// The "ERROR!" banner's letters: "#" cells in `attribute` within its 8 rows from row 8,
// column 20.
inline bool BannerShown(const platform::Screen& screen, uint8_t attribute) {
  for (int row = 8; row < 16; ++row) {
    for (int column = 20; column <= platform::Screen::kColumns; ++column) {
      const platform::Cell cell = screen.At(row, column);
      if (cell.character == '#' && cell.attribute == attribute) return true;
    }
  }
  return false;
}

}  // namespace core_samples
