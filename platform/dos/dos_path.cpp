// DOS paths on a Linux disk: the pure parse, the drive map and the case-insensitive walk.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/runtime_error.h"
#include "platform/dos/dos_files.h"

extern char** environ;

namespace platform {

Environment ProcessEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;  // not a NAME=VALUE pair
    environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return environment;
}

namespace {

bool IsControl(char c) {
  return static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) == 127;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string Join(const std::string& base, std::string_view name) {
  std::string joined;
  joined.reserve(base.size() + 1 + name.size());
  joined += base;
  if (!base.empty() && base.back() != '/') joined += '/';
  joined += name;
  return joined;
}

bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The entry of `folder` that `name` stands for: the exact spelling when it exists, else the
// one entry that differs only in letter case. When several differ only in case, the
// smallest in byte order wins (upper case sorts first, the spelling DOS itself would have
// written), so the choice never depends on the order the disk lists them in. Nullopt when
// nothing matches (or the folder cannot be listed: the open that follows reports why).
std::optional<std::string> MatchEntry(const std::string& folder, const std::string& name) {
  if (Exists(Join(folder, name))) return name;
  // DOS and the games it ran wrote names in upper case: the likely spelling is tried before
  // the folder is listed. It is also the smallest of the spellings that differ only in case,
  // so the listing would choose it too.
  const std::string upper = UpperAscii(name);
  if (upper != name && Exists(Join(folder, upper))) return upper;
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view candidate(entry->d_name);
    if (!SameIgnoringCase(candidate, name)) continue;
    if (!best || candidate < *best) best = std::string(candidate);
  }
  ::closedir(listing);
  return best;
}

}  // namespace

bool HoldsControlCharacter(std::string_view name) {
  return std::any_of(name.begin(), name.end(), IsControl);
}

DosPath ParseDosPath(std::string_view text) {
  DosPath path;
  if (text.size() >= 2 && IsLetter(text[0]) && text[1] == ':') {
    path.drive = UpperAscii(text[0]);
    text.remove_prefix(2);
  }
  path.absolute = !text.empty() && IsSeparator(text.front());
  path.trailing_separator = !text.empty() && IsSeparator(text.back());
  path.components.reserve(
      static_cast<size_t>(std::count_if(text.begin(), text.end(), IsSeparator)) + 1);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    const std::string_view component = text.substr(start, end - start);
    if (!component.empty() && component != ".") path.components.emplace_back(component);
    start = end + 1;
  }
  return path;
}

DosFiles::DosFiles(Environment environment, std::string current_directory)
    : environment_(std::move(environment)), current_directory_(std::move(current_directory)) {}

namespace {

// DOS refused control characters in names. Here a NUL would also cut the name short
// before the disk sees it, and the door would open another file than the one named.
void RefuseControlCharacters(std::string_view dos_path) {
  if (!HoldsControlCharacter(dos_path)) return;
  std::string shown;
  for (const char c : dos_path) {
    if (!IsControl(c)) {
      shown += c;
      continue;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 15];
  }
  throw RuntimeError(error::kBadFileName, "a control character in the file name " + shown);
}

// ".." in a drive path takes off the component before it and stays at the drive's root, as
// DOS's own walk did: no path of the configuration reaches above the folder a drive stands
// for. A host path is the sysop's own and keeps its ".." for the disk to follow.
std::vector<std::string> Components(DosPath path) {
  if (path.drive == 0) return std::move(path.components);
  std::vector<std::string> components;
  components.reserve(path.components.size());
  for (std::string& component : path.components) {
    if (component != "..") {
      components.push_back(std::move(component));
    } else if (!components.empty()) {
      components.pop_back();
    }
  }
  return components;
}

}  // namespace

std::string DosFiles::HostPath(std::string_view dos_path) const {
  return Resolve(dos_path, true);
}

std::string DosFiles::RememberedHostPath(std::string_view dos_path) const {
  return Resolve(dos_path, false);
}

bool DosFiles::WalkAfterMiss(std::string_view dos_path, int failure, std::string& host) const {
  if (failure != ENOENT && failure != ENOTDIR) return false;
  std::string walked = HostPath(dos_path);
  if (walked == host) return false;
  host = std::move(walked);
  return true;
}

std::string DosFiles::Resolve(std::string_view dos_path, bool ask_disk) const {
  if (dos_path.empty()) throw RuntimeError(error::kBadFileName, "an empty file name");
  RefuseControlCharacters(dos_path);
  DosPath path = ParseDosPath(dos_path);
  const bool trailing_separator = path.trailing_separator;
  std::string resolved;
  if (path.drive != 0) {
    // The kit keeps no current folder per drive, so "C:NAME" is taken from the drive's root.
    const std::string setting = std::string("LINTEL_DRIVE_") + path.drive;
    const auto mapping = environment_.find(setting);
    if (mapping == environment_.end() || mapping->second.empty()) {
      throw RuntimeError(error::kDeviceUnavailable,
                         setting + " is not set (for " + std::string(dos_path) + ")");
    }
    // A drive set to a relative folder is taken from the current directory, as every
    // other relative path is.
    resolved = mapping->second.front() == '/' ? mapping->second
                                              : Join(current_directory_, mapping->second);
  } else if (path.absolute) {
    resolved = "/";
  } else {
    resolved = current_directory_;
  }
  const std::vector<std::string> components = Components(std::move(path));

  // Once a component is missing, nothing below it can exist: the rest keeps its spelling.
  bool found = true;
  for (size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    const bool folder = i + 1 < components.size() || trailing_separator;
    std::string spelled = Join(resolved, component);
    if (found && folder) {
      if (const auto known = folders_found_.find(spelled); known != folders_found_.end()) {
        resolved = known->second;
        continue;
      }
    }
    if (!found || !ask_disk) {
      resolved = std::move(spelled);
      continue;
    }
    const std::optional<std::string> entry = MatchEntry(resolved, component);
    found = entry.has_value();
    std::string matched = !found || *entry == component ? spelled : Join(resolved, *entry);
    if (found && folder) folders_found_.emplace(std::move(spelled), matched);
    resolved = std::move(matched);
  }
  if (trailing_separator && !components.empty()) resolved += '/';
  if (resolved.empty()) resolved = ".";
  return resolved;
}

}  // namespace platform
