#include "nexaverse/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <utility>

#include "nexaverse/emulator.h"

namespace nexaverse {
namespace {

constexpr std::string_view kDrivePrefix = "LINTEL_DRIVE_";
constexpr char kLogKey[] = "NEXAVERSE_LOG";
constexpr char kDefaultLog[] = "syslog";

// The keys of our own; anything else starting NEXAVERSE_ is a typo worth stopping for.
// The tests' own knobs have names outside this prefix, so none is a setting here.
constexpr std::array<std::string_view, 11> kOwnKeys = {"NEXAVERSE_CONFIG",
                                                       "NEXAVERSE_NODE_DRIVE",
                                                       "NEXAVERSE_EMULATOR",
                                                       "NEXAVERSE_EMULATOR_PATH",
                                                       "NEXAVERSE_EMULATOR_OPTIONS",
                                                       "NEXAVERSE_DOS_SHELL",
                                                       "NEXAVERSE_LOG",
                                                       "NEXAVERSE_BUSY_WAIT",
                                                       "NEXAVERSE_SEED",
                                                       "NEXAVERSE_LOCK_HELD",
                                                       "NEXAVERSE_COM1"};

std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

bool IsKey(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// A program name as exec would find it: a path, or a name on PATH.
bool ProgramExists(const std::string& name, const platform::Environment& environment) {
  auto executable = [](const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::is_regular_file(status) &&
           (status.permissions() & std::filesystem::perms::owner_exec) !=
               std::filesystem::perms::none;
  };
  if (name.find('/') != std::string::npos) return executable(name);
  const auto path = environment.find("PATH");
  std::stringstream folders(path == environment.end() ? "/usr/bin:/bin" : path->second);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && executable(std::filesystem::path(folder) / name)) return true;
  }
  return false;
}

std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

// A KEY=VALUE line of the file, trimmed; nullopt for a line that is no such pair.
std::optional<std::pair<std::string, std::string>> SettingOfLine(const std::string& trimmed) {
  const size_t equals = trimmed.find('=');
  if (equals == std::string::npos) return std::nullopt;
  std::string key = Trim(std::string_view(trimmed).substr(0, equals));
  if (!IsKey(key)) return std::nullopt;
  return std::pair{std::move(key), Trim(std::string_view(trimmed).substr(equals + 1))};
}

}  // namespace

platform::Result<std::map<std::string, std::string>> ParseSettingsText(const std::string& text) {
  std::map<std::string, std::string> pairs;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    auto pair = SettingOfLine(trimmed);
    if (!pair) {
      return platform::Failure{"line " + std::to_string(number) + " is not KEY=VALUE: " + trimmed};
    }
    pairs[pair->first] = std::move(pair->second);
  }
  return pairs;
}

std::string FindLogSetting(const std::optional<std::string>& file_text,
                           const platform::Environment& environment) {
  std::string setting;
  if (const auto found = environment.find(kLogKey); found != environment.end()) {
    setting = found->second;
  } else if (file_text) {
    // The last such line wins, as it does in ParseSettingsText.
    std::istringstream lines(*file_text);
    std::string line;
    while (std::getline(lines, line)) {
      const auto pair = SettingOfLine(Trim(line));
      if (pair && pair->first == kLogKey) setting = pair->second;
    }
  }
  return setting.empty() ? std::string(kDefaultLog) : setting;
}

std::optional<std::string> LogSettingError(const std::string& setting) {
  if (setting.empty() || setting == kDefaultLog || setting[0] == '/') return std::nullopt;
  return std::string(kLogKey) + "=" + setting + ": not syslog or an absolute file name";
}

platform::Result<Settings> ResolveSettings(const std::optional<std::string>& file_text,
                                           const platform::Environment& environment,
                                           const std::string& node) {
  std::map<std::string, std::string> values;
  if (file_text) {
    auto pairs = ParseSettingsText(*file_text);
    if (!pairs) return platform::Failure{"settings file: " + pairs.failure().text()};
    values = std::move(*pairs);
  }
  Settings settings;
  settings.environment = environment;
  for (const auto& [key, value] : values) {
    if (key.rfind("NEXAVERSE_", 0) == 0 &&
        std::find(kOwnKeys.begin(), kOwnKeys.end(), key) == kOwnKeys.end()) {
      return platform::Failure{key + ": no such setting"};
    }
    settings.environment.emplace(key, value);  // the environment wins
  }
  const platform::Environment& all = settings.environment;
  auto get = [&](std::string_view key) -> std::string {
    const auto found = all.find(std::string(key));
    return found == all.end() ? std::string() : found->second;
  };
  auto fail = [&](std::string_view key, const std::string& why) {
    return platform::Failure{std::string(key) + "=" + get(key) + ": " + why};
  };

  // The emulator first: what DOSBox mounts is checked against what it takes.
  const std::string emulator = get("NEXAVERSE_EMULATOR");
  if (emulator.empty() || emulator == "dosbox") {
    settings.emulator = Emulator::kDosbox;
  } else if (emulator == "dosemu") {
    settings.emulator = Emulator::kDosemu;
  } else {
    return fail("NEXAVERSE_EMULATOR", "not dosbox or dosemu");
  }
  const bool dosbox = settings.emulator == Emulator::kDosbox;

  const std::string node_drive = get("NEXAVERSE_NODE_DRIVE");
  if (!node_drive.empty()) {
    const char letter = static_cast<char>(node_drive[0] & ~0x20);
    if (node_drive.size() != 1 || letter < 'A' || letter > 'Z')
      return fail("NEXAVERSE_NODE_DRIVE", "not a drive letter");
    settings.node_drive = letter;
  }
  for (const auto& [key, value] : all) {
    if (key.rfind(kDrivePrefix, 0) != 0) continue;
    const std::string letter_text = key.substr(kDrivePrefix.size());
    if (letter_text.size() != 1 || letter_text[0] < 'A' || letter_text[0] > 'Z')
      return fail(key, "not a drive letter A to Z");
    const char letter = letter_text[0];
    if (letter == settings.node_drive)
      return fail(
          key, "drive " + letter_text + ": stands for the node directory (NEXAVERSE_NODE_DRIVE)");
    // The emulator's mount line quotes the folder: a quote or a control character in it
    // would change the command.
    if (value.empty() || value[0] != '/' || HasControl(value) ||
        value.find('"') != std::string::npos)
      return fail(key, "not an absolute host folder");
    if (dosbox) {
      if (const auto problem = MountProblem(value)) return fail(key, *problem);
    }
    if (!IsFolder(value)) return fail(key, "no such folder");
    settings.drives[letter] = value;
  }
  if (node.empty() || HasControl(node) || node.find('"') != std::string::npos || !IsFolder(node)) {
    return platform::Failure{"the node directory " + node + " is no folder"};
  }
  if (dosbox) {
    if (const auto problem = MountProblem(node)) {
      return platform::Failure{"the node directory " + node + ": " + *problem};
    }
  }
  settings.drives[settings.node_drive] = node;
  settings.environment[std::string(kDrivePrefix) + settings.node_drive] = node;
  if (dosbox) {
    const std::optional<char> own = OwnDriveLetter(settings.drives);
    if (!own)
      return fail("LINTEL_DRIVE_Y", "every drive letter C to Y is taken: DOSBox needs one free");
    settings.own_drive = *own;
    // Every mount line goes into DOSBox's autoexec, which has room for so much only.
    const std::string too_long =
        "the drives' folders together are longer than DOSBox's autoexec "
        "takes (" +
        std::to_string(kDosboxAutoexecLimit) + " characters)";
    size_t autoexec = kDosboxAutoexecReserve;
    for (const auto& [letter, folder] : settings.drives) {
      autoexec += DosboxMountLine(letter, folder).size();
      if (autoexec <= kDosboxAutoexecLimit) continue;
      if (letter != settings.node_drive) return fail(std::string(kDrivePrefix) + letter, too_long);
      return platform::Failure{"the node directory " + folder + ": " + too_long};
    }
  }

  settings.doors_config = get("NEXAVERSE_CONFIG");
  if (settings.doors_config.empty()) return fail("NEXAVERSE_CONFIG", "not set");
  if (HasControl(settings.doors_config)) return fail("NEXAVERSE_CONFIG", "not a file name");

  const std::string com1 = get("NEXAVERSE_COM1");
  if (com1.empty() || com1 == "modem") {
    settings.com1 = Com1::kModem;
  } else if (com1 == "nullmodem") {
    settings.com1 = Com1::kNullModem;
  } else {
    return fail("NEXAVERSE_COM1", "not modem or nullmodem");
  }

  settings.emulator_path = get("NEXAVERSE_EMULATOR_PATH");
  if (settings.emulator_path.empty())
    settings.emulator_path = settings.emulator == Emulator::kDosbox ? "dosbox" : "dosemu";
  if (!ProgramExists(settings.emulator_path, all))
    return fail("NEXAVERSE_EMULATOR_PATH", "no such program (" + settings.emulator_path + ")");
  settings.emulator_options = SplitBlanks(get("NEXAVERSE_EMULATOR_OPTIONS"));

  settings.dos_shell = get("NEXAVERSE_DOS_SHELL");
  if (!settings.dos_shell.empty()) {
    const std::string& shell = settings.dos_shell;
    const char letter = static_cast<char>(shell[0] & ~0x20);
    if (shell.size() < 4 || shell[1] != ':' || shell[2] != '\\' || HasControl(shell) ||
        shell.find_first_of(" \"<>|%") != std::string::npos || !settings.drives.count(letter))
      return fail("NEXAVERSE_DOS_SHELL",
                  "not a DOS path on a mapped drive (such as C:\\FDOS\\COMMAND.COM)");
    if (shell.size() > kDosPathLimit)
      return fail("NEXAVERSE_DOS_SHELL",
                  "longer than the " + std::to_string(kDosPathLimit) + " characters of a DOS path");
    platform::DosFiles files(all);
    if (!files.FileExists(shell)) return fail("NEXAVERSE_DOS_SHELL", "no such file");
  }

  const std::string log = get(kLogKey);
  if (auto wrong = LogSettingError(log)) return platform::Failure{std::move(*wrong)};
  if (!log.empty()) settings.log = log;

  const std::string wait = get("NEXAVERSE_BUSY_WAIT");
  if (!wait.empty()) {
    int seconds = -1;
    const auto [end, failure] = std::from_chars(wait.data(), wait.data() + wait.size(), seconds);
    if (failure != std::errc{} || end != wait.data() + wait.size() || seconds < 0 || seconds > 3600)
      return fail("NEXAVERSE_BUSY_WAIT", "not a number of seconds from 0 to 3600");
    settings.busy_wait_seconds = seconds;
  }
  return settings;
}

}  // namespace nexaverse
