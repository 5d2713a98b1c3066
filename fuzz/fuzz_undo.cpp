// nexstat --undo on any undo file. The file lies in the door directory, which the DOS game
// can write, and a sysop may hand over a file cut short or edited. The tree is universes
// with other players and a shared file's home copy beside the old copy a repair kept.
// The undo ends with 0, 1 or 2; an undo file refused (a line that is none of its own)
// changes nothing; and no universe file comes out longer than it went in, since an undo
// only puts back records the repair overwrote and cuts back what it added.
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/universe_bytes.h"
#include "nexstat/status.h"
#include "platform/base/clock.h"
#include "tests/support/door_fixture.h"
#include "tests/support/universe_tree.h"

namespace {

using testing_support::UniverseTree;

void Check(bool holds) {
  if (!holds) std::abort();
}

// Each universe file's length, -1 when it is missing.
std::vector<std::intmax_t> Lengths(const UniverseTree& tree) {
  std::vector<std::intmax_t> lengths;
  for (int u = 1; u <= static_cast<int>(tree.universe_dirs.size()); ++u) {
    for (const std::filesystem::path& file : {tree.Players(u), tree.Ships(u)}) {
      std::error_code missing;
      const std::uintmax_t length = std::filesystem::file_size(file, missing);
      lengths.push_back(missing ? -1 : static_cast<std::intmax_t>(length));
    }
  }
  return lengths;
}

std::string DoorBytes(const UniverseTree& tree) {
  std::string bytes;
  for (const char* name : {"twgame.log", "nexundo-20261221-010203.twgame.log"}) {
    bytes += testing_support::ReadBytes(tree.DoorFile(name)) + "|";
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  const int universes = 1 + input.Below(3);
  testing_support::TempDir dir;
  UniverseTree tree(dir.path(), universes);
  tree.WriteConfig();
  tree.FillUniverses(1 + input.Below(8));
  testing_support::WriteBytes(tree.DoorFile("twgame.log"), "the games since");
  testing_support::WriteBytes(tree.DoorFile("nexundo-20261221-010203.twgame.log"), "before");
  const std::string undo = tree.door_dir + "nexundo-20261221-010203.txt";
  testing_support::WriteBytes(tree.Host(undo), input.Rest());

  const std::vector<std::intmax_t> lengths = Lengths(tree);
  const std::string before = fuzzing::UniverseBytes(tree) + DoorBytes(tree);
  const platform::DosFiles files(
      {{"LINTEL_DRIVE_C", dir.path().string()}, {"NEXAVERSE_LOCK_HELD", "1"}});
  platform::FakeClock clock({2026, 12, 21, 1, 2, 3});
  std::ostringstream out, err;
  const int code = nexstat::RunNexstat({"--undo", undo, tree.config_dos}, files, clock, out, err);
  Check(code == nexstat::kExitConsistent || code == nexstat::kExitInconsistent ||
        code == nexstat::kExitUnreadable);
  // Lengths first: a record put back far beyond a file's end would make reading it costly.
  const std::vector<std::intmax_t> after = Lengths(tree);
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] > lengths[i]) {
      std::fprintf(stderr, "file %zu grew from %jd to %jd\n%s%s", i, lengths[i], after[i],
                   out.str().c_str(), err.str().c_str());
      std::abort();
    }
  }
  if (err.str().find("nexstat: undo file ") != std::string::npos) {
    if (fuzzing::UniverseBytes(tree) + DoorBytes(tree) != before) {
      std::fprintf(stderr, "a refused undo file changed the files\n%s%s", out.str().c_str(),
                   err.str().c_str());
      std::abort();
    }
  }
  return 0;
}
