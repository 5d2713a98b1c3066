// The other text drop files as a BBS may write them: CALLINFO.BBS, CHAIN.TXT, DORINFOx.DEF,
// SFDOORS.DAT, TRIBBS.SYS and GTUSER.BBS (the first byte picks one); any bytes as the file.
// What is read is written back by the format's writer, where it has one.
#include <array>

#include "fuzz/support/fuzz_input.h"
#include "lintel/getsys.h"
#include "lintel/putsys.h"

namespace {

using Lines = std::vector<std::string>;
const platform::LocalTime kNow = {1993, 12, 20, 3, 20, 5};

struct Format {
  const char* path;
  void (*read)(lintel::CallRecord&, const Lines&, const platform::LocalTime&);
  Lines (*write)(const lintel::CallRecord&);
};

constexpr std::array<Format, 6> kFormats = {{
    {"C:\\BBS\\CALLINFO.BBS", lintel::ApplyCallinfoLines, lintel::CallinfoBbsLines},
    {"C:\\BBS\\CHAIN.TXT", lintel::ApplyChainLines, nullptr},
    {"C:\\BBS\\DORINFO3.DEF", lintel::ApplyDorinfoLines, lintel::DorinfoDefLines},
    {"C:\\BBS\\SFDOORS.DAT", lintel::ApplySfdoorsLines, lintel::SfdoorsDatLines},
    {"C:\\BBS\\TRIBBS.SYS", lintel::ApplyTribbsLines, lintel::TribbsSysLines},
    {"C:\\BBS\\GTUSER.BBS", lintel::ApplyGtuserLines, nullptr},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  const Format& format = kFormats[static_cast<size_t>(input.Below(kFormats.size()))];
  const Lines lines = fuzzing::DosLines(input.Rest(), 200);
  fuzzing::DefinedFailuresOnly([&] {
    lintel::CallRecord call;
    call.DropFilePath = format.path;
    format.read(call, lines, kNow);
    if (format.write) {
      lintel::CallRecord again;
      again.DropFilePath = format.path;
      format.read(again, format.write(call), kNow);
      (void)format.write(again);
    }
  });
  return 0;
}
