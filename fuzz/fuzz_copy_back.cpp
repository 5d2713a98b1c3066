// tw2002.bat's copy-back as nexaverse reads it after the game: the batch sits in the door
// directory, which the DOS game can write, so its lines are anything. A plan names only
// whole DOS folders and plain file names, each step after the game line; anything else is
// a refusal, never an exception.
#include <cstdlib>

#include "fuzz/support/fuzz_input.h"
#include "nexaverse/copy_back.h"

namespace {

bool WholeFolder(const std::string& folder) {
  return folder.size() >= 3 && folder[0] >= 'A' && folder[0] <= 'Z' && folder[1] == ':' &&
         folder[2] == '\\' && folder.back() == '\\' && folder.find('/') == std::string::npos &&
         folder.find("\\\\") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines =
      fuzzing::DosLines(std::string_view(reinterpret_cast<const char*>(data), size), 64);
  const platform::Result<nexaverse::CopyBackPlan> plan =
      nexaverse::ReadCopyBack(lines, "C:\\BBS\\TW\\");
  if (!plan) {
    if (plan.failure().call.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (plan->empty()) std::abort();
  int previous = 0;
  for (const nexaverse::CopyBackStep& step : *plan) {
    if (step.line <= previous || step.line > static_cast<int>(lines.size())) std::abort();
    previous = step.line;
    if (step.name.empty() || step.name == ".." ||
        step.name.find_first_of("\\/:*?") != std::string::npos)
      std::abort();
    if (!WholeFolder(step.source_folder) || !WholeFolder(step.destination)) std::abort();
  }
  return 0;
}
