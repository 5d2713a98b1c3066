/*
 * Turns the door's configuration lines into a UniverseConfig, taking them one by one from
 * `next_line`: door directory, count, then exactly as many directories as the count says. The
 * order of the calls is the format, so none may be added or swapped.
 */
#include "universe/config.h"

#include "platform/base/numeric.h"
#include "platform/base/runtime_error.h"
#include "platform/dos/door_config.h"

namespace universe {

const std::string& UniverseTable::Directory(int universe) const {
  if (universe < 1 || universe > static_cast<int>(Directories.size())) {
    throw platform::RuntimeError(platform::error::kSubscriptOutOfRange, "universe number");
  }
  return Directories[universe - 1];
}

std::string ConfigField(std::string_view line) {
  const size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  std::string_view value = line.substr(start);
  value = value.substr(0, value.find(','));
  const size_t end = value.find_last_not_of(' ');
  return std::string(value.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

UniverseConfig ParseUniverseConfig(const std::function<std::string()>& next_line) {
  UniverseConfig config;
  config.DoorDirectory = ConfigField(next_line());
  const int16_t count = platform::NumericValue16(ConfigField(next_line()));
  if (count < 1) {
    throw platform::RuntimeError(platform::error::kIllegalFunctionCall, "universe count below 1");
  }
  // N must equal the number of directories, as Directory checks its range against the vector and
  // other code loops to N.
  config.Universes.N = count;
  config.Universes.Directories.reserve(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) config.Universes.Directories.push_back(ConfigField(next_line()));
  return config;
}

UniverseConfig ReadUniverseConfigFile(const platform::DosFiles& files,
                                      const std::string& config_name) {
  return ParseUniverseConfig(platform::DoorConfigLines(files, config_name));
}

}  // namespace universe
