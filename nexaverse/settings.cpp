/*
 * Builds one checked Settings from the settings file's text, the process environment and the node
 * directory, or stops at the first wrong value with a Failure. ResolveSettings merges the two
 * sources into settings.environment and wraps that map in a SettingValues, from which the readers
 * take their keys in a fixed order. That order matters: the emulator decides which folder checks
 * apply, and the drive map must be complete before DOSBox's own letter is chosen or the DOS shell
 * is looked up. The log setting can also be found and judged outside this chain, from the same raw
 * sources.
 */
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

// ReadDrives strips this to get the drive letter, and PlaceNodeDirectory puts it before the node
// drive's letter to make that drive's key.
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

// The carriage return counts as a blank because getline leaves it on each line of a file with CRLF
// ends. Text of nothing but blanks gives an empty string.
std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// Lower-case letters are refused, so a file line such as "path=x" is no pair at all.
bool IsKey(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The cast matters where char is signed: without it the bytes of a non-ASCII folder name would be
// negative, hence below 32, and be taken for control characters.
bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

// With the error_code overload a path that cannot be examined counts as no folder instead of
// throwing.
bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// A program name as exec would find it: a path, or a name on PATH.
bool ProgramExists(const std::string& name, const platform::Environment& environment) {
  // status follows symbolic links, so a link to a program passes; a path that is missing leaves an
  // error or a non-regular status and gives false.
  auto executable = [](const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::is_regular_file(status) &&
           (status.permissions() & std::filesystem::perms::owner_exec) !=
               std::filesystem::perms::none;
  };
  // A name with a slash is taken as it stands and PATH is not searched.
  if (name.find('/') != std::string::npos) return executable(name);
  const auto path = environment.find("PATH");
  // The fallback serves only when PATH is absent; a PATH that is set but empty yields no folders,
  // so no bare name is found.
  std::stringstream folders(path == environment.end() ? "/usr/bin:/bin" : path->second);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && executable(std::filesystem::path(folder) / name)) return true;
  }
  return false;
}

// There is no quoting: a quoted option with a blank inside still becomes two words. Empty text
// gives an empty list.
std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

// A KEY=VALUE line of the file, trimmed; nullopt for a line that is no such pair.
std::optional<std::pair<std::string, std::string>> SettingOfLine(const std::string& trimmed) {
  // The first equals sign divides the pair, so a value may hold more of them: "A=b=c" is key "A"
  // with value "b=c".
  const size_t equals = trimmed.find('=');
  if (equals == std::string::npos) return std::nullopt;
  std::string key = Trim(std::string_view(trimmed).substr(0, equals));
  if (!IsKey(key)) return std::nullopt;
  return std::pair{std::move(key), Trim(std::string_view(trimmed).substr(equals + 1))};
}

// The settings of the file and the environment together, read by key: a value that is
// wrong is the Failure that names its key and the value.
class SettingValues {
 public:
  // Only a reference is kept, so the map must outlive this object, and an entry added later, such
  // as PlaceNodeDirectory's, is seen by the readers that follow.
  explicit SettingValues(const platform::Environment& all) : all_(all) {}
  const platform::Environment& all() const { return all_; }
  // A key that is absent and one that is set to nothing look the same to the readers: both give an
  // empty string, which they treat as "not set".
  std::string Get(std::string_view key) const {
    const auto found = all_.find(std::string(key));
    return found == all_.end() ? std::string() : found->second;
  }
  platform::Failure Fail(std::string_view key, const std::string& why) const {
    return platform::Failure{std::string(key) + "=" + Get(key) + ": " + why};
  }

 private:
  const platform::Environment& all_;
};

// The file's pairs added to the environment, which wins; a key of ours that does not exist
// is a typo worth stopping for.
platform::Status MergeFile(const std::optional<std::string>& file_text,
                           const platform::Environment& environment, Settings& settings) {
  std::map<std::string, std::string> values;
  if (file_text) {
    auto pairs = ParseSettingsText(*file_text);
    if (!pairs) return platform::Failure{"settings file: " + pairs.failure().text()};
    values = std::move(*pairs);
  }
  settings.environment = environment;
  for (const auto& [key, value] : values) {
    // rfind with position 0 can match only at the start, so this is a prefix test. Keys without
    // the prefix, such as LINTEL_COM1, pass unexamined to the doors' environment.
    if (key.rfind("NEXAVERSE_", 0) == 0 &&
        std::find(kOwnKeys.begin(), kOwnKeys.end(), key) == kOwnKeys.end()) {
      return platform::Failure{key + ": no such setting"};
    }
    // emplace leaves an existing key alone, so even an empty value in the environment hides the
    // file's.
    settings.environment.emplace(key, value);  // the environment wins
  }
  return {};
}

platform::Status ReadEmulator(const SettingValues& values, Settings& settings) {
  const std::string emulator = values.Get("NEXAVERSE_EMULATOR");
  if (emulator.empty() || emulator == "dosbox") {
    settings.emulator = Emulator::kDosbox;
  } else if (emulator == "dosemu") {
    settings.emulator = Emulator::kDosemu;
  } else {
    return values.Fail("NEXAVERSE_EMULATOR", "not dosbox or dosemu");
  }
  return {};
}

// The node drive's letter and every LINTEL_DRIVE_<X>: a letter, an absolute folder that
// exists and, for DOSBox, one it can mount.
platform::Status ReadDrives(const SettingValues& values, Settings& settings) {
  const std::string node_drive = values.Get("NEXAVERSE_NODE_DRIVE");
  if (!node_drive.empty()) {
    // Clearing bit 0x20 folds the case: 'n' (0x6E) becomes 'N' (0x4E). No character but a letter
    // lands in A to Z this way, so the range test below still holds.
    const char letter = static_cast<char>(node_drive[0] & ~0x20);
    if (node_drive.size() != 1 || letter < 'A' || letter > 'Z')
      return values.Fail("NEXAVERSE_NODE_DRIVE", "not a drive letter");
    // Set before the loop below, which needs the final letter to refuse a mapping that collides
    // with it.
    settings.node_drive = letter;
  }
  for (const auto& [key, value] : values.all()) {
    if (key.rfind(kDrivePrefix, 0) != 0) continue;
    // "LINTEL_DRIVE_C" leaves "C". Case is not folded here, so a lower-case letter in an
    // environment key is refused.
    const std::string letter_text = key.substr(kDrivePrefix.size());
    if (letter_text.size() != 1 || letter_text[0] < 'A' || letter_text[0] > 'Z')
      return values.Fail(key, "not a drive letter A to Z");
    const char letter = letter_text[0];
    if (letter == settings.node_drive)
      return values.Fail(
          key, "drive " + letter_text + ": stands for the node directory (NEXAVERSE_NODE_DRIVE)");
    // The emulator's mount line quotes the folder: a quote or a control character in it
    // would change the command.
    if (value.empty() || value[0] != '/' || HasControl(value) ||
        value.find('"') != std::string::npos)
      return values.Fail(key, "not an absolute host folder");
    if (settings.emulator == Emulator::kDosbox) {
      if (const auto problem = MountProblem(value)) return values.Fail(key, *problem);
    }
    if (!IsFolder(value)) return values.Fail(key, "no such folder");
    settings.drives[letter] = value;
  }
  return {};
}

// The node directory on the node drive, for the doors and the emulator alike.
platform::Status PlaceNodeDirectory(const std::string& node, Settings& settings) {
  if (node.empty() || HasControl(node) || node.find('"') != std::string::npos || !IsFolder(node)) {
    return platform::Failure{"the node directory " + node + " is no folder"};
  }
  if (settings.emulator == Emulator::kDosbox) {
    if (const auto problem = MountProblem(node)) {
      return platform::Failure{"the node directory " + node + ": " + *problem};
    }
  }
  // The folder goes into both maps: drives is what FitDosboxDrives measures, while the environment
  // is what the doors and ReadDosShell's DosFiles read. ReadDrives has refused a key for this
  // letter, so no mapping of the sysop's is overwritten.
  settings.drives[settings.node_drive] = node;
  settings.environment[std::string(kDrivePrefix) + settings.node_drive] = node;
  return {};
}

// DOSBox's own drive, on a letter no drive takes, and every mount line in its autoexec,
// which has room for so much only.
platform::Status FitDosboxDrives(const SettingValues& values, Settings& settings) {
  // Runs after PlaceNodeDirectory so that the node drive's letter already counts as taken.
  const std::optional<char> own = OwnDriveLetter(settings.drives);
  if (!own)
    return values.Fail("LINTEL_DRIVE_Y",
                       "every drive letter C to Y is taken: DOSBox needs one free");
  settings.own_drive = *own;
  const std::string too_long =
      "the drives' folders together are longer than DOSBox's autoexec "
      "takes (" +
      std::to_string(kDosboxAutoexecLimit) + " characters)";
  // The sum starts at the reserve and grows by one mount line per drive, in letter order. The
  // drive named in the failure is the one that crosses the limit, not necessarily the longest; a
  // total equal to the limit passes.
  size_t autoexec = kDosboxAutoexecReserve;
  for (const auto& [letter, folder] : settings.drives) {
    autoexec += DosboxMountLine(letter, folder).size();
    if (autoexec <= kDosboxAutoexecLimit) continue;
    // The node directory comes from the caller rather than from a setting, so its failure names
    // the folder instead of a key.
    if (letter != settings.node_drive)
      return values.Fail(std::string(kDrivePrefix) + letter, too_long);
    return platform::Failure{"the node directory " + folder + ": " + too_long};
  }
  return {};
}

// The doors' configuration, COM1's kind, and the emulator's program with its options.
platform::Status ReadDoorsAndEmulatorProgram(const SettingValues& values, Settings& settings) {
  // The one setting here with no default. Whether the file exists is not tested at this point.
  settings.doors_config = values.Get("NEXAVERSE_CONFIG");
  if (settings.doors_config.empty()) return values.Fail("NEXAVERSE_CONFIG", "not set");
  if (HasControl(settings.doors_config)) return values.Fail("NEXAVERSE_CONFIG", "not a file name");

  const std::string com1 = values.Get("NEXAVERSE_COM1");
  if (com1.empty() || com1 == "modem") {
    settings.com1 = Com1::kModem;
  } else if (com1 == "nullmodem") {
    settings.com1 = Com1::kNullModem;
  } else {
    return values.Fail("NEXAVERSE_COM1", "not modem or nullmodem");
  }

  settings.emulator_path = values.Get("NEXAVERSE_EMULATOR_PATH");
  if (settings.emulator_path.empty())
    settings.emulator_path = settings.emulator == Emulator::kDosbox ? "dosbox" : "dosemu";
  // The search uses PATH from the merged map, so a PATH given in the settings file counts when the
  // environment has none.
  if (!ProgramExists(settings.emulator_path, values.all()))
    return values.Fail("NEXAVERSE_EMULATOR_PATH",
                       "no such program (" + settings.emulator_path + ")");
  settings.emulator_options = SplitBlanks(values.Get("NEXAVERSE_EMULATOR_OPTIONS"));
  return {};
}

// A DOS shell of the sysop's: a DOS path on a mapped drive, to a file that is there.
platform::Status ReadDosShell(const SettingValues& values, Settings& settings) {
  settings.dos_shell = values.Get("NEXAVERSE_DOS_SHELL");
  if (settings.dos_shell.empty()) return {};
  const std::string& shell = settings.dos_shell;
  const char letter = static_cast<char>(shell[0] & ~0x20);
  // The length is tested first, which keeps the indexes 1 and 2 in range; the shortest path
  // accepted is like "C:\X". The drive may be the node drive too, since it is in the map by now.
  if (shell.size() < 4 || shell[1] != ':' || shell[2] != '\\' || HasControl(shell) ||
      shell.find_first_of(" \"<>|%") != std::string::npos || !settings.drives.count(letter))
    return values.Fail("NEXAVERSE_DOS_SHELL",
                       "not a DOS path on a mapped drive (such as C:\\FDOS\\COMMAND.COM)");
  if (shell.size() > kDosPathLimit)
    return values.Fail("NEXAVERSE_DOS_SHELL", "longer than the " + std::to_string(kDosPathLimit) +
                                                  " characters of a DOS path");
  // Built from the merged environment, not the process's own, so that drives set in the file and
  // the node drive resolve.
  platform::DosFiles files(values.all());
  if (!files.FileExists(shell)) return values.Fail("NEXAVERSE_DOS_SHELL", "no such file");
  return {};
}

}  // namespace

platform::Result<std::map<std::string, std::string>> ParseSettingsText(const std::string& text) {
  std::map<std::string, std::string> pairs;
  std::istringstream lines(text);
  std::string line;
  // Skipped lines are counted too, so the number in a failure is the line's place in the whole
  // file.
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string trimmed = Trim(line);
    // A # is a comment only as the first character after the blanks; in "KEY=a # b" the value is
    // "a # b".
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
  // A key present in the environment settles it even when empty: the result is then the default,
  // not the file's value.
  if (const auto found = environment.find(kLogKey); found != environment.end()) {
    setting = found->second;
  } else if (file_text) {
    // The last such line wins, as it does in ParseSettingsText.
    std::istringstream lines(*file_text);
    std::string line;
    while (std::getline(lines, line)) {
      // Comments need no test of their own: "# NEXAVERSE_LOG=x" has a key that IsKey refuses
      // because of the # and the blank.
      const auto pair = SettingOfLine(Trim(line));
      if (pair && pair->first == kLogKey) setting = pair->second;
    }
  }
  return setting.empty() ? std::string(kDefaultLog) : setting;
}

// The empty test comes first because setting[0] is read after it.
std::optional<std::string> LogSettingError(const std::string& setting) {
  if (setting.empty() || setting == kDefaultLog || setting[0] == '/') return std::nullopt;
  return std::string(kLogKey) + "=" + setting + ": not syslog or an absolute file name";
}

namespace {

platform::Status ReadLogAndWait(const SettingValues& values, Settings& settings) {
  const std::string log = values.Get(kLogKey);
  // The text already begins with the key and value, so it is not passed through Fail, which would
  // add them again.
  if (auto wrong = LogSettingError(log)) return platform::Failure{std::move(*wrong)};
  if (!log.empty()) settings.log = log;

  const std::string wait = values.Get("NEXAVERSE_BUSY_WAIT");
  if (!wait.empty()) {
    int seconds = -1;
    // from_chars stops at the first character that is no digit, so the end must be compared as
    // well: "30s" stops at the "s" and is refused. "-5" parses but fails the range, and a number
    // too big for int sets the error code.
    const auto [end, failure] = std::from_chars(wait.data(), wait.data() + wait.size(), seconds);
    if (failure != std::errc{} || end != wait.data() + wait.size() || seconds < 0 || seconds > 3600)
      return values.Fail("NEXAVERSE_BUSY_WAIT", "not a number of seconds from 0 to 3600");
    settings.busy_wait_seconds = seconds;
  }
  return {};
}

}  // namespace

platform::Result<Settings> ResolveSettings(const std::optional<std::string>& file_text,
                                           const platform::Environment& environment,
                                           const std::string& node) {
  Settings settings;
  TRY(MergeFile(file_text, environment, settings));
  // Made only after the merge, and it refers into settings, so the readers see the file's values
  // and the environment's as one map.
  const SettingValues values(settings.environment);
  // The emulator first: what DOSBox mounts is checked against what it takes.
  TRY(ReadEmulator(values, settings));
  TRY(ReadDrives(values, settings));
  TRY(PlaceNodeDirectory(node, settings));
  if (settings.emulator == Emulator::kDosbox) TRY(FitDosboxDrives(values, settings));
  TRY(ReadDoorsAndEmulatorProgram(values, settings));
  TRY(ReadDosShell(values, settings));
  TRY(ReadLogAndWait(values, settings));
  return settings;
}

}  // namespace nexaverse
