// DOS paths: parsed purely, then resolved on a small tree (mixed-case names, a drive
// mapped to a relative folder, an unmapped drive). Parsing keeps no empty or "."
// component and no separator inside one; resolution fails only with the kit's errors.
#include <cstdlib>
#include <filesystem>

#include "fuzz/support/fuzz_input.h"
#include "platform/dos/dos_files.h"

namespace {

const platform::DosFiles& Files() {
  static const platform::DosFiles files = [] {
    const std::filesystem::path root = fuzzing::ScratchFolder() / "tree";
    for (const char* folder : {"C/BBS/Node1", "C/bbs/NODE2", "C/Tw/Univ1", "C/tw/univ1x", "D"}) {
      std::filesystem::create_directories(root / folder);
    }
    return platform::DosFiles(
        {{"LINTEL_DRIVE_C", (root / "C").string()}, {"LINTEL_DRIVE_D", "tree/D"}},
        fuzzing::ScratchFolder().string());
  }();
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const platform::DosPath path = platform::ParseDosPath(text);
  if (path.drive != 0 && (path.drive < 'A' || path.drive > 'Z')) std::abort();
  for (const std::string& component : path.components) {
    if (component.empty() || component == "." ||
        component.find_first_of("\\/") != std::string::npos) {
      std::abort();
    }
  }
  (void)Files().FileExists(text);
  fuzzing::DefinedFailuresOnly([&] { (void)Files().HostPath(text); });
  return 0;
}
