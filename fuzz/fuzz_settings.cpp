// nexaverse's settings file on any text, with a few settings from the environment beside
// it. ParseSettingsText gives trimmed KEY=VALUE pairs or an error naming the line;
// ResolveSettings gives checked settings or an error, and what it settles agrees with
// the log setting found on its own before anything is checked (FindLogSetting).
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_input.h"
#include "nexaverse/settings.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// The environment a BBS may hand over: settings of ours and the path, set to anything.
constexpr std::array<std::string_view, 11> kEnvironmentKeys = {"LINTEL_DRIVE_C",
                                                               "LINTEL_DRIVE_N",
                                                               "NEXAVERSE_CONFIG",
                                                               "NEXAVERSE_LOG",
                                                               "NEXAVERSE_EMULATOR",
                                                               "NEXAVERSE_EMULATOR_PATH",
                                                               "NEXAVERSE_NODE_DRIVE",
                                                               "NEXAVERSE_BUSY_WAIT",
                                                               "NEXAVERSE_DOS_SHELL",
                                                               "NEXAVERSE_COM1",
                                                               "PATH"};

bool Trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r";
  return text.empty() || (kBlanks.find(text.front()) == std::string_view::npos &&
                          kBlanks.find(text.back()) == std::string_view::npos);
}

bool IsKey(std::string_view key) {
  if (key.empty()) return false;
  for (const char c : key) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  platform::Environment environment;
  for (int count = input.Below(4); count > 0; --count) {
    const std::string_view key = kEnvironmentKeys[static_cast<size_t>(input.Below(11))];
    std::string value = input.Text(64);
    // The environment holds C strings.
    if (value.find('\0') != std::string::npos) value.resize(value.find('\0'));
    environment[std::string(key)] = value;
  }
  const std::string text = input.Rest();

  const auto pairs = nexaverse::ParseSettingsText(text);
  if (!pairs) {
    Check(pairs.failure().text().rfind("line ", 0) == 0);
  } else {
    for (const auto& [key, value] : *pairs) Check(IsKey(key) && Trimmed(value));
  }

  const platform::Result<nexaverse::Settings> settings =
      nexaverse::ResolveSettings(text, environment, fuzzing::ScratchFolder().string());
  if (!settings) {
    Check(!settings.failure().text().empty());
    return 0;
  }
  Check(static_cast<bool>(pairs));
  Check(!settings->doors_config.empty());
  Check(settings->busy_wait_seconds >= 0 && settings->busy_wait_seconds <= 3600);
  Check(settings->drives.at(settings->node_drive) == fuzzing::ScratchFolder().string());
  for (const auto& [letter, folder] : settings->drives) {
    Check(letter >= 'A' && letter <= 'Z' && !folder.empty() && folder[0] == '/');
  }
  if (settings->emulator == nexaverse::Emulator::kDosbox) {
    Check(settings->own_drive != 0 && !settings->drives.contains(settings->own_drive));
  }
  Check(settings->log == nexaverse::FindLogSetting(text, environment));
  Check(!nexaverse::LogSettingError(settings->log));
  return 0;
}
