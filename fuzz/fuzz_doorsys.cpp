// DOOR.SYS and USERINFO.DAT as a BBS may write them: any bytes as the file. What is read
// written back and read again, twice, must give the same lines the second time (the date
// of line 17 aside, when it is not in mm/dd/yy form).
#include <cstdio>
#include <cstdlib>

#include "fuzz/support/fuzz_input.h"
#include "lintel/getsys.h"
#include "lintel/putsys.h"

namespace {
const platform::LocalTime kNow = {1993, 12, 20, 3, 20, 5};
constexpr size_t kLastCallDateLine = 17;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  const bool with_userinfo = input.Byte() & 1;
  const std::vector<std::string> lines = fuzzing::DosLines(input.Rest(), 60);
  fuzzing::DefinedFailuresOnly([&] {
    lintel::CallRecord call;
    lintel::ApplyDoorSysLines(call, lines, kNow);
    if (with_userinfo) lintel::ApplyUserinfoLines(call, lines);
    // A missing value may be filled in on the first reading (the logon time from the
    // clock); from the second writing on the lines stay as they are.
    lintel::CallRecord first;
    lintel::ApplyDoorSysLines(first, lintel::DoorSysLines(call), kNow);
    const std::vector<std::string> written = lintel::DoorSysLines(first);
    lintel::CallRecord again;
    lintel::ApplyDoorSysLines(again, written, kNow);
    const std::vector<std::string> rewritten = lintel::DoorSysLines(again);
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
