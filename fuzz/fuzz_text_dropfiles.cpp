// The other text drop files as a BBS may write them: CALLINFO.BBS, CHAIN.TXT, DORINFOx.DEF,
// SFDOORS.DAT, TRIBBS.SYS and GTUSER.BBS (the first byte picks one); any bytes as the file.
// What is read is written back by the format's writer, where it has one.
#include <array>

#include "fuzz/support/fuzz_input.h"
#include "lintel/drop_files/drop_files.h"

namespace {

namespace drop_files = lintel::drop_files;
using Lines = std::vector<std::string>;
const platform::LocalTime kNow = {1993, 12, 20, 3, 20, 5};

constexpr std::array<const char*, 6> kPaths = {
    "C:\\BBS\\CALLINFO.BBS", "C:\\BBS\\CHAIN.TXT",  "C:\\BBS\\DORINFO3.DEF",
    "C:\\BBS\\SFDOORS.DAT",  "C:\\BBS\\TRIBBS.SYS", "C:\\BBS\\GTUSER.BBS",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  const char* path = kPaths[static_cast<size_t>(input.Below(kPaths.size()))];
  const drop_files::Format& format = *drop_files::FormatOf(path);
  const Lines lines = fuzzing::DosLines(input.Rest(), 200);
  static const platform::DosFiles kNoFiles({});
  const drop_files::Sources sources{kNoFiles, kNow};
  fuzzing::DefinedFailuresOnly([&] {
    lintel::CallRecord call;
    call.DropFilePath = path;
    drop_files::ReadLines(format, call, lines, sources);
    if (format.write_location != 0) {
      lintel::CallRecord again;
      again.DropFilePath = path;
      drop_files::ReadLines(format, again, drop_files::WrittenLines(format, call), sources);
      (void)drop_files::WrittenLines(format, again);
    }
  });
  return 0;
}
