// The PCBoard files as any bytes: PCBOARD.SYS (as itself or inside USERS.SYS), a users-file
// record, a USERS.SYS record and PCBOARD.DAT's lines (the first byte picks one). Each record
// read is built back into its write-back bytes.
#include <cstdlib>

#include "fuzz/support/fuzz_input.h"
#include "lintel/drop_files/drop_files.h"
#include "lintel/drop_files/pcboard.h"

namespace {
namespace drop_files = lintel::drop_files;
const platform::LocalTime kNow = {1993, 12, 20, 3, 20, 5};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  const int which = input.Below(5);
  const drop_files::RecordFiles& files =
      *drop_files::FormatOfType(which == 1 ? drop_files::kUsersSys : drop_files::kPcboardSys)
           ->records;
  if (which == 4) {
    const std::vector<std::string> lines = fuzzing::DosLines(input.Rest(), 200);
    fuzzing::DefinedFailuresOnly([&] {
      lintel::CallRecord call;
      drop_files::ApplyPcboardDatLines(call, lines);
      (void)drop_files::PcboardDatPath(call, {{"PCBDAT", "C:\\PCB\\PCBOARD.DAT"}}, files);
      (void)drop_files::PcboardDatPath(call, {}, files);
    });
    return 0;
  }
  const std::span<const uint8_t> record = input.RestBytes();
  fuzzing::DefinedFailuresOnly([&] {
    lintel::CallRecord call;
    call.DropFilePath = "C:\\PCB\\PCBOARD.SYS";
    if (which <= 1) {
      drop_files::ApplyPcboardSysRecord(call, record, files);
      (void)drop_files::PcboardSysRecordBytes(call, files);
    } else if (which == 2) {
      drop_files::ApplyPcbUserRecord(call, record, files);
      (void)drop_files::PcbUserRecordBytes(call);
    } else {
      drop_files::ApplyUsersSysRecord(call, record);
      (void)drop_files::UsersSysRecordBytes(call, kNow);
    }
  });
  return 0;
}
