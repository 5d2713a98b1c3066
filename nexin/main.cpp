// nexin CONFIG: run by the BBS before each game of TW2002.
#include "lintel/door_main.h"
#include "nexaverse_version.h"
#include "nexin/entry_door.h"

int main(int argc, char** argv) {
  const lintel::DoorProgram program{
      "nexin", "nexin (Nexaverse) " NEXAVERSE_VERSION,
      "usage: nexin CONFIG [LOCAL] [FD] [/n | * | %IRQ%]\n"
      "Picks the caller's universe, logs the entry and writes tw2002.bat in the door\n"
      "directory; the BBS runs tw2002.bat next, then nexout.\n"};
  return lintel::DoorMain(argc, argv, program, nexin::RunEntryDoor);
}
