/*
 * Looks for the DOS dial program on the host's disk, taking the first candidate folder that holds
 * it as a regular file.
 */
#include "nexaverse/dial_program.h"

#include <filesystem>
#include <system_error>

#include "launcher/process_identity.h"
#include "nexaverse/emulator.h"

namespace nexaverse {

std::vector<std::string> DialProgramFolders(const std::string& program_folder) {
  // An empty folder would otherwise yield relative paths, searched from the current directory.
  if (program_folder.empty()) return {};
  const std::filesystem::path folder(program_folder);
  // Resolved as text, without touching the disk: /usr/bin gives /usr/share/nexaverse, even if bin
  // is a symbolic link.
  const std::filesystem::path share = (folder / ".." / "share" / "nexaverse").lexically_normal();
  return {folder.string(), share.string()};
}

std::optional<std::string> FindDialProgram(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    const std::filesystem::path path = std::filesystem::path(folder) / kDialProgramName;
    // A folder we may not look into holds no dial program for us either.
    std::error_code unreadable;
    if (std::filesystem::is_regular_file(path, unreadable)) return path.string();
  }
  return std::nullopt;
}

std::optional<std::string> FindDialProgram() {
  return FindDialProgram(DialProgramFolders(launcher::OwnProgramFolder()));
}

}  // namespace nexaverse
