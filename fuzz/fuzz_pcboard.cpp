// The PCBoard files as any bytes: PCBOARD.SYS (as itself or inside USERS.SYS), a users-file
// record, a USERS.SYS record and PCBOARD.DAT's lines (the first byte picks one). Each record
// read is built back into its write-back bytes.
#include <cstdlib>

#include "fuzz/support/fuzz_input.h"
#include "lintel/getsys.h"
#include "lintel/putsys.h"

namespace {
const platform::LocalTime kNow = {1993, 12, 20, 3, 20, 5};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  const int which = input.Below(5);
  const lintel::DropFileKind type = which == 1 ? lintel::kUsersSys : lintel::kPcboardSys;
  if (which == 4) {
    const std::vector<std::string> lines = fuzzing::DosLines(input.Rest(), 200);
    fuzzing::DefinedFailuresOnly([&] {
      lintel::CallRecord call;
      lintel::ApplyPcboardDatLines(call, lines);
      (void)lintel::PcboardDatPath(call, {{"PCBDAT", "C:\\PCB\\PCBOARD.DAT"}}, type);
      (void)lintel::PcboardDatPath(call, {}, type);
    });
    return 0;
  }
  const std::span<const uint8_t> record = input.RestBytes();
  fuzzing::DefinedFailuresOnly([&] {
    lintel::CallRecord call;
    call.DropFilePath = "C:\\PCB\\PCBOARD.SYS";
    if (which <= 1) {
      lintel::ApplyPcboardSysRecord(call, record, type);
      (void)lintel::PcboardSysRecordBytes(call, type);
    } else if (which == 2) {
      lintel::ApplyPcbUserRecord(call, record, type);
      (void)lintel::PcbUserRecordBytes(call);
    } else {
      lintel::ApplyUsersSysRecord(call, record);
      (void)lintel::UsersSysRecordBytes(call, kNow);
    }
  });
  return 0;
}
