/*
 * Hands out a configuration file's lines through a closure that keeps its source alive by shared
 * ownership. The kit's four lines are read at once, so a shorter file throws here and not at the
 * first call. After that the closure reads straight from the file or, for a GTUSER set-up, walks a
 * list holding the rest.
 */
#include "platform/dos/door_config.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/runtime_error.h"

namespace platform {

namespace {

constexpr int kGtuserKitLines = 6;
constexpr std::string_view kGtuserName = "GTUSER.BBS";

bool NamesGtuser(std::string_view line) {
  std::string path = UpperAscii(line);
  while (!path.empty() && path.back() == ' ') path.pop_back();
  // The size test comes first because the unsigned subtraction would wrap for a shorter path.
  return path.size() >= kGtuserName.size() &&
         path.compare(path.size() - kGtuserName.size(), kGtuserName.size(), kGtuserName) == 0;
}

[[noreturn]] void PastEnd() {
  throw RuntimeError(error::kInputPastEnd, "configuration");
}

}  // namespace

std::function<std::string()> DoorConfigLines(const DosFiles& files,
                                             const std::string& config_name) {
  const std::shared_ptr<TextReader> reader = files.OpenText(config_name);
  auto next_line = [reader] {
    std::optional<std::string> line = reader->ReadLine();
    if (!line) PastEnd();
    return *line;
  };
  const std::string first = next_line();
  for (int line = 2; line <= kKitConfigLines; ++line) next_line();
  if (!NamesGtuser(first)) return next_line;

  // The kit reads lines 5 and 6 of a GTUSER.BBS set-up only when the file has them.
  auto rest = std::make_shared<std::vector<std::string>>();
  while (std::optional<std::string> line = reader->ReadLine()) rest->push_back(*line);
  size_t next = std::min<size_t>(rest->size(), kGtuserKitLines - kKitConfigLines);
  return [rest, next]() mutable {
    if (next >= rest->size()) PastEnd();
    return (*rest)[next++];
  };
}

}  // namespace platform
