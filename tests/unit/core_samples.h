// What the kit's core tests share: their configuration file, a call under way, the error
// banner on the screen.
#pragma once

#include <string>
#include <vector>

#include "lintel/door.h"
#include "lintel/serial.h"
#include "platform/console/screen.h"
#include "tests/support/door_fixture.h"

namespace core_samples {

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
