// The configuration file: the kit's four lines (line 1 expanded with PCBDRIVE and PCBDIR),
// then the door's lines, read through a door as StartDoor and the doors read them.
#include "doors/door_start.h"
#include "fuzz/support/fuzz_input.h"
#include "lintel/config_file.h"
#include "lintel/lintel.h"
#include "tests/support/door_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  const platform::Environment environment = {{"PCBDRIVE", input.Text(8)},
                                             {"PCBDIR", input.Text(16)}};
  const std::string bytes = input.Rest();
  const std::vector<std::string> lines = fuzzing::DosLines(bytes, 1);
  if (!lines.empty()) (void)lintel::ExpandDropFilePath(lines[0], environment);

  static testing_support::DoorFixture fixture;
  testing_support::WriteBytes(fixture.Path("NEXA.CFG"), bytes);
  lintel::Door& door = fixture.MakeDoor("C:\\NEXA.CFG");
  const int code = fixture.Run([](lintel::Door& d) {
    lintel::ReadKitConfig(d, "C:\\NEXA.CFG");
    const universe::UniverseConfig config = doors::ReadUniverseConfig(d);
    if (config.Universes.N < 1 ||
        config.Universes.Directories.size() != static_cast<size_t>(config.Universes.N)) {
      std::abort();
    }
    throw lintel::ProgramEnd{lintel::kExitOrderly};
  });
  if (code != lintel::kExitOrderly && code != lintel::kExitReported) std::abort();
  (void)door;
  return 0;
}
