// DOOR.SYS and USERINFO.DAT as a BBS may write them: any bytes as the file. What is read
// written back and read again, twice, must give the same lines the second time (the date
// of line 17 aside, when it is not in mm/dd/yy form).
#include <cstdio>
#include <cstdlib>

#include "fuzz/support/fuzz_input.h"
#include "lintel/drop_files/drop_files.h"

namespace {

namespace drop_files = lintel::drop_files;
const platform::LocalTime kNow = {1993, 12, 20, 3, 20, 5};
constexpr size_t kLastCallDateLine = 17;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  const bool with_userinfo = input.Byte() & 1;
  const std::vector<std::string> lines = fuzzing::DosLines(input.Rest(), 60);
  static const platform::DosFiles kNoFiles({});
  const drop_files::Sources sources{kNoFiles, kNow};
  const drop_files::Format& door_sys = *drop_files::FormatOfType(drop_files::kDoorSys);
  fuzzing::DefinedFailuresOnly([&] {
    lintel::CallRecord call;
    drop_files::ReadLines(door_sys, call, lines, sources);
    if (with_userinfo) {
      drop_files::ReadLines(*drop_files::FormatOfType(drop_files::kUserinfoDat), call, lines,
                            sources);
    }
    // A missing value may be filled in on the first reading (the logon time from the
    // clock); from the second writing on the lines stay as they are.
    lintel::CallRecord first;
    drop_files::ReadLines(door_sys, first, drop_files::WrittenLines(door_sys, call), sources);
    const std::vector<std::string> written = drop_files::WrittenLines(door_sys, first);
    lintel::CallRecord again;
    drop_files::ReadLines(door_sys, again, written, sources);
    const std::vector<std::string> rewritten = drop_files::WrittenLines(door_sys, again);
    for (size_t i = 0; i < written.size(); ++i) {
      // Line 17 rearranges the date's characters, which repeats only on a well-formed date.
      if (i + 1 != kLastCallDateLine && rewritten.at(i) != written[i]) {
        std::fprintf(stderr, "line %zu: written \"%s\", then \"%s\"\n", i + 1, written[i].c_str(),
                     rewritten[i].c_str());
        std::abort();
      }
    }
  });
  return 0;
}
