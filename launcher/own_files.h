// Files a program makes for itself, never the BBS's: each is created anew and exclusively,
// so that whatever was planted under its name (a symbolic link above all) is removed, never
// followed; and a file's stamp (device, inode, length, time) tells later whether the file
// under a name is still the one the program made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/platform_names.h"
#include "platform/base/result.h"

namespace launcher {

// Removes what `host_path` names (a file or a link, never a folder) and creates it with
// `bytes`, exclusively and without following links.
Status WriteOwnFile(const std::string& host_path, std::string_view bytes);

struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t length = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of what the name itself is (a link is not followed).
Result<FileStamp> StampOf(const std::string& host_path);
std::string StampText(const FileStamp& stamp);
Result<FileStamp> ParseStamp(std::string_view text);

// Reads a small file of ours whole (not through a link), at most `limit` bytes.
Result<std::string> ReadOwnFile(const std::string& host_path, size_t limit);

// Removes the name; a name already gone is no failure.
Status RemoveOwnFile(const std::string& host_path);

// A folder made anew, only for us (mode 0700), named `name_start` and six characters the
// call picks so that no other folder has the name; its path.
Result<std::string> MakeOwnFolder(const std::string& name_start);

}  // namespace launcher
