#include "universe/config.h"

#include "platform/ascii.h"
#include "platform/numeric.h"

#include "lintel/config_file.h"

#include "lintel/lintel.h"
#include "platform/runtime_error.h"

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
  config.Universes.N = count;
  config.Universes.Directories.reserve(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) config.Universes.Directories.push_back(ConfigField(next_line()));
  return config;
}

UniverseConfig ReadUniverseConfig(lintel::Door& door) {
  lintel::OpenConfigForLocalStart(door);
  UniverseConfig config = ParseUniverseConfig([&door] { return lintel::ReadConfigLine(door); });
  lintel::CloseConfigFile(door);
  return config;
}

namespace {

// A GTUSER.BBS set-up may have two more kit lines, which the kit reads when they are there.
constexpr int kGtuserKitLines = 6;
constexpr std::string_view kGtuserName = "GTUSER.BBS";

bool NamesGtuser(std::string_view line) {
  std::string path = platform::UpperAscii(line);
  while (!path.empty() && path.back() == ' ') path.pop_back();
  return path.size() >= kGtuserName.size() &&
         path.compare(path.size() - kGtuserName.size(), kGtuserName.size(), kGtuserName) == 0;
}

}  // namespace

UniverseConfig ReadUniverseConfigFile(const platform::DosFiles& files,
                                      const std::string& config_name) {
  std::unique_ptr<platform::TextReader> reader = files.OpenText(config_name);
  auto next_line = [&reader] {
    std::optional<std::string> line = reader->ReadLine();
    if (!line) throw platform::RuntimeError(platform::error::kInputPastEnd, "configuration");
    return *line;
  };
  const std::string first = next_line();
  for (int line = 2; line <= lintel::kKitConfigLines; ++line) next_line();
  UniverseConfig config;
  if (NamesGtuser(first)) {
    // The kit reads lines 5 and 6 of a GTUSER.BBS set-up only when the file has them.
    std::vector<std::string> rest;
    while (std::optional<std::string> line = reader->ReadLine()) rest.push_back(*line);
    const size_t skip = std::min<size_t>(rest.size(), kGtuserKitLines - lintel::kKitConfigLines);
    size_t next = skip;
    config = ParseUniverseConfig([&] {
      if (next >= rest.size()) {
        throw platform::RuntimeError(platform::error::kInputPastEnd, "configuration");
      }
      return rest[next++];
    });
  } else {
    config = ParseUniverseConfig(next_line);
  }
  return config;
}

}  // namespace universe
