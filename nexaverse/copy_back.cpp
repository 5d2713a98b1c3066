#include "nexaverse/copy_back.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/base/ascii.h"
#include "platform/base/runtime_error.h"
#include "platform/dos/dos_disk.h"

namespace nexaverse {

namespace {

// Longer than any tw2002.bat nexin writes (twelve lines): a batch this long is someone else's.
constexpr size_t kMostBatchLines = 64;

// Characters whose meaning to COMMAND.COM the reader does not follow: redirection and pipes,
// wildcards, COPY's concatenation, the other argument separators and quotes.
constexpr std::string_view kRedirection = "<>|";
constexpr std::string_view kNotFollowed = "*?+,;=\"";

// A folder on a drive, its components as the batch spells them.
struct Folder {
  char drive = 0;
  std::vector<std::string> components;

  std::string Text() const {
    std::string text{drive, ':', '\\'};
    for (const std::string& component : components) text += component + '\\';
    return text;
  }
};

// Where the batch is at a line: the current drive, and the current folder of each drive the
// batch knows one for. A drive it has not changed to a folder on has one it cannot say (the
// emulator's, whatever that was), except the drive it starts on.
struct Place {
  char drive = 0;
  std::map<char, std::vector<std::string>> folders;
};

platform::Failure Refusal(std::string why) {
  return platform::Failure{std::move(why), 0};
}

// The folder a DOS path (a folder, or a file's folder when `drop_last`) stands for at `place`.
platform::Result<Folder> Resolve(const Place& place, const platform::DosPath& path,
                                 bool drop_last) {
  Folder folder{path.drive != 0 ? path.drive : place.drive, {}};
  if (!path.absolute) {
    const auto current = place.folders.find(folder.drive);
    if (current == place.folders.end()) {
      return Refusal(std::string("the current folder of drive ") + folder.drive +
                     ": is not known there");
    }
    folder.components = current->second;
  }
  const size_t count = path.components.size() - (drop_last ? 1 : 0);
  for (size_t i = 0; i < count; ++i) {
    const std::string& component = path.components[i];
    if (component == "..") {
      // DOS stays at the root.
      if (!folder.components.empty()) folder.components.pop_back();
    } else if (component.find(':') != std::string::npos) {
      return Refusal("\"" + component + "\" is no DOS name");
    } else {
      folder.components.push_back(component);
    }
  }
  return folder;
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(text.find_first_of(" \t", start), text.size());
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

std::string_view Trimmed(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A tab separates words as a blank does.
bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 32 && c != '\t') || byte == 127;
}

bool IsNameCharacter(char c) {
  return IsLetter(c) || (c >= '0' && c <= '9');
}

// The reading of the batch, line by line.
class CopyBackReader {
 public:
  explicit CopyBackReader(Folder start) {
    place_.drive = start.drive;
    place_.folders[start.drive] = std::move(start.components);
  }

  // Whether the line is followed, or why it is refused.
  platform::Status Line(int number, std::string_view text) {
    line_ = number;
    std::string_view command = Trimmed(text);
    if (!command.empty() && command.front() == '@') command = Trimmed(command.substr(1));
    if (command.empty()) return {};
    if (std::any_of(command.begin(), command.end(), IsControl)) {
      return Refusal("a control character");
    }
    if (command.find_first_of(kRedirection) != std::string_view::npos)
      return Refusal("a redirection or pipe");
    if (command.size() == 2 && IsLetter(command[0]) && command[1] == ':') {
      place_.drive = platform::UpperAscii(command[0]);
      return {};
    }
    size_t name_end = 0;
    while (name_end < command.size() && IsNameCharacter(command[name_end])) ++name_end;
    const std::string name = platform::UpperAscii(command.substr(0, name_end));
    const std::string_view rest = command.substr(name_end);
    if (name == "TW2002") return Game(rest);
    if (command.find('%') != std::string_view::npos) return Refusal("a batch variable");
    if (name == "REM" && (rest.empty() || rest.front() == ' ' || rest.front() == '\t')) return {};
    if (name == "ECHO") {
      const std::string setting = platform::UpperAscii(Trimmed(rest));
      if (setting == "OFF" || setting == "ON") return {};
      return Refusal("ECHO other than ECHO OFF or ON");
    }
    if (command.find_first_of(kNotFollowed) != std::string_view::npos)
      return Refusal("a wildcard, a \"+\" or another separator");
    if (name == "CD" || name == "CHDIR") return ChangeFolder(rest);
    if (name == "COPY") return Copy(rest);
    return Refusal("no command the copy-back knows");
  }

  // Whether the batch as a whole is followed, or why it is refused.
  platform::Status End() const {
    if (!game_seen_) return Refusal("it has no game line (TW2002 ...)");
    if (plan_.empty()) return Refusal("it copies nothing back after the game line");
    return {};
  }

  CopyBackPlan& plan() { return plan_; }

 private:
  platform::Status Game(std::string_view rest) {
    std::string_view after = rest;
    // The program may be named with its extension.
    const std::string upper = platform::UpperAscii(rest.substr(0, 4));
    if (upper == ".EXE" || upper == ".COM") after = rest.substr(4);
    if (!after.empty() && after.front() != ' ' && after.front() != '\t')
      return Refusal("no command the copy-back knows");
    if (game_seen_) return Refusal("a second game line");
    game_seen_ = true;
    return {};
  }

  platform::Status ChangeFolder(std::string_view rest) {
    const std::vector<std::string_view> words = Words(rest);
    if (words.empty()) return {};  // CD alone shows the current folder
    if (words.size() > 1) return Refusal("CD with more than one folder");
    if (words[0].find('/') != std::string_view::npos) return Refusal("CD with a switch");
    const platform::DosPath path = platform::ParseDosPath(words[0]);
    // CD X: shows drive X's current folder.
    if (path.drive != 0 && !path.absolute && path.components.empty()) return {};
    Folder folder = TRY(Resolve(place_, path, false));
    place_.folders[folder.drive] = std::move(folder.components);
    return {};
  }

  platform::Status Copy(std::string_view rest) {
    std::vector<std::string_view> paths;
    for (const std::string_view word : Words(rest)) {
      // A switch may follow a name directly, as in D:\TW/B.
      size_t slash = word.find('/');
      if (slash != 0) paths.push_back(word.substr(0, slash));
      while (slash != std::string_view::npos) {
        const size_t next = word.find('/', slash + 1);
        const std::string_view option = word.substr(slash + 1, next - slash - 1);
        const std::string upper = platform::UpperAscii(option);
        // /B copies the bytes as they are; /V only verifies them.
        if (upper != "B" && upper != "V") return Refusal("the COPY switch /" + std::string(option));
        slash = next;
      }
    }
    if (paths.size() != 2) return Refusal("COPY with other than a file and a destination");
    const platform::DosPath source = platform::ParseDosPath(paths[0]);
    if (source.components.empty() || source.trailing_separator || source.components.back() == "..")
      return Refusal("COPY of a folder, not a file");
    if (source.components.back().find(':') != std::string::npos)
      return Refusal("\"" + source.components.back() + "\" is no DOS name");
    const Folder from = TRY(Resolve(place_, source, true));
    const Folder to = TRY(Resolve(place_, platform::ParseDosPath(paths[1]), false));
    // The copy-in before the game is the emulator's; only what follows the game is ours.
    if (game_seen_) plan_.push_back({line_, source.components.back(), from.Text(), to.Text()});
    return {};
  }

  Place place_;
  int line_ = 0;
  bool game_seen_ = false;
  CopyBackPlan plan_;
};

// 12345 as "12,345".
std::string WithThousands(int64_t number) {
  std::string digits = std::to_string(number);
  for (int at = static_cast<int>(digits.size()) - 3; at > (digits.front() == '-' ? 1 : 0); at -= 3)
    digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

}  // namespace

platform::Result<CopyBackPlan> ReadCopyBack(const std::vector<std::string>& batch,
                                            std::string_view start_folder) {
  const platform::DosPath start = platform::ParseDosPath(start_folder);
  if (start.drive == 0 || !start.absolute) {
    return Refusal("the batch's folder " + std::string(start_folder) +
                   " is no full DOS path (X:\\...)");
  }
  CopyBackReader reader(Folder{start.drive, start.components});
  for (size_t i = 0; i < batch.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    if (const platform::Status followed = reader.Line(number, batch[i]); !followed) {
      // The log shows the line; a control character in it would reach the log as it is.
      std::string shown = batch[i];
      std::replace_if(shown.begin(), shown.end(), IsControl, '?');
      return Refusal("line " + std::to_string(number) + " (\"" + shown +
                     "\"): " + followed.failure().call);
    }
  }
  TRY(reader.End());
  return std::move(reader.plan());
}

platform::Result<CopyBackPlan> ReadBatchCopyBack(const platform::DosFiles& files,
                                                 const std::string& door_directory) {
  const std::string path = door_directory + std::string(kCopyBackBatch);
  const std::vector<std::string> lines =
      TRY(platform::Attempt([&] { return files.ReadLines(path, kMostBatchLines + 1); }));
  if (lines.size() > kMostBatchLines) {
    return Refusal(path + " is longer than " + std::to_string(kMostBatchLines) + " lines");
  }
  platform::Result<CopyBackPlan> plan = ReadCopyBack(lines, door_directory);
  if (!plan) return Refusal(path + ": " + plan.failure().call);
  return plan;
}

std::string CopyBackResult::Describe() const {
  switch (outcome) {
    case Outcome::kCopied:
      return step.name + " copied back from " + step.source_folder + " (" + WithThousands(bytes) +
             (bytes == 1 ? " byte)" : " bytes)");
    case Outcome::kSourceMissing:
      return step.name + " not copied back: there is none in " + step.source_folder;
    case Outcome::kFailed:
      break;
  }
  return step.name + " not copied back from " + step.source_folder + " to " + step.destination +
         ": " + failure;
}

std::vector<CopyBackResult> CarryOutCopyBack(const platform::DosFiles& files,
                                             const CopyBackPlan& plan) {
  std::vector<CopyBackResult> results;
  for (const CopyBackStep& step : plan) {
    CopyBackResult result;
    result.step = step;
    // Each file on its own: one that cannot be copied back keeps none of the others here.
    const platform::Status carried = platform::Attempt([&] {
      if (!platform::FileFactsOf(files, step.Source())) {
        result.outcome = CopyBackResult::Outcome::kSourceMissing;
      } else {
        result.bytes = files.CopyFile(step.Source(), step.destination + step.name);
        result.outcome = CopyBackResult::Outcome::kCopied;
      }
    });
    if (!carried) {
      result.outcome = CopyBackResult::Outcome::kFailed;
      result.failure = carried.failure().text();
    }
    results.push_back(std::move(result));
  }
  return results;
}

}  // namespace nexaverse
