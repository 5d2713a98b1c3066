// The drop-file write-back: the writer of the format that was read.
#include "lintel/putsys.h"

#include "lintel/reader_rules.h"

namespace lintel {

void WriteDropFile(Door& door) {
  CallRecord& call = door.call;
  switch (call.DropFileType) {
    case kPcboardSys:
      WritePcboardSysBack(door);
      return;
    case kUsersSys:
      WriteUsersSysBack(door);
      return;
    case kDoorSys:
      WriteDoorSys(door, call.DropFilePath);
      return;
    case kCallinfoBbs:
      WriteCallinfoBbs(door);
      return;
    case kDorinfoDef:
      WriteDorinfoDef(door);
      return;
    case kSfdoorsDat:
      WriteSfdoorsDat(door);
      return;
    case kUserinfoDat:
      // USERINFO.DAT itself is not written: its DOOR.SYS carries the minutes back.
      WriteDoorSys(door, ReplaceLast12(call.DropFilePath, "DOOR.SYS"));
      return;
    case kTribbsSys:
      WriteTribbsSys(door);
      return;
    case kChainTxt:  // CHAIN.TXT and GTUSER.BBS are not written back
    case kGtuserBbs:
    case kDoor32Sys:  // no BBS reads DOOR32.SYS back: it is left as the BBS wrote it
    default:
      return;
  }
}

}  // namespace lintel
