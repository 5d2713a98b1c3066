// DOOR32.SYS as a BBS may write it: any bytes as the file, any descriptor a socket or not
// (the first byte decides). What is read gives the line and the game's DOOR.SYS, which reads
// back.
#include "fuzz/support/fuzz_input.h"
#include "lintel/drop_files/drop_files.h"
#include "nexaverse/game_drop_file.h"

namespace {

namespace drop_files = lintel::drop_files;
using Lines = std::vector<std::string>;
const platform::LocalTime kNow = {1993, 12, 20, 3, 20, 5};

bool OddIsSocket(int fd) {
  return fd % 2 != 0;
}
bool NoSocket(int) {
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  const bool sockets = input.Below(2) == 1;
  const bool explicit_com1 = input.Below(2) == 1;
  const Lines lines = fuzzing::DosLines(input.Rest(), 20);
  static const platform::DosFiles kNoSetting({});
  static const platform::DosFiles kCom1Set({{"LINTEL_COM1", "fd:3"}});
  fuzzing::DefinedFailuresOnly([&] {
    lintel::CallRecord call;
    call.DropFilePath = "C:\\BBS\\DOOR32.SYS";
    drop_files::ReadLines(*drop_files::FormatOfType(drop_files::kDoor32Sys), call, lines,
                          {.files = explicit_com1 ? kCom1Set : kNoSetting,
                           .now = kNow,
                           .is_open_socket = sockets ? OddIsSocket : NoSocket});
    lintel::CallRecord game;
    drop_files::ReadLines(*drop_files::FormatOfType(drop_files::kDoorSys), game,
                          nexaverse::GameDoorSysLines(call), {kNoSetting, kNow});
  });
  return 0;
}
