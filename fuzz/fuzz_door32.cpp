// DOOR32.SYS as a BBS may write it: any bytes as the file, any descriptor a socket or not
// (the first byte decides). What is read gives the line and the game's DOOR.SYS, which reads
// back.
#include "fuzz/support/fuzz_input.h"
#include "lintel/getsys.h"
#include "lintel/putsys.h"

namespace {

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
  fuzzing::DefinedFailuresOnly([&] {
    lintel::CallRecord call;
    call.DropFilePath = "C:\\BBS\\DOOR32.SYS";
    lintel::ApplyDoor32Lines(call, lines, kNow);
    lintel::ChooseDoor32Line(call, explicit_com1 ? "fd:3" : "", sockets ? OddIsSocket : NoSocket);
    lintel::CallRecord game;
    lintel::ApplyDoorSysLines(game, lintel::GameDoorSysLines(call), kNow);
  });
  return 0;
}
