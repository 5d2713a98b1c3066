// What the doors ask of the disk beyond DOS's own file calls: which folder a path really
// is (two spellings or a symlink of one folder are one folder), a file's length, a file cut
// back or removed, and a folder synced so that a new, renamed or removed name in it survives
// a power cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos_files.h"

namespace platform {

struct FolderId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FolderId&) const = default;
};

// The folder a DOS folder path (one ending in a backslash) names on the disk. A missing
// folder is error 76.
FolderId FolderIdentity(const DosFiles& files, std::string_view dos_folder);

// The file's length in bytes; -1 when there is no such file.
int64_t FileLength(const DosFiles& files, std::string_view dos_path);

// A regular file's length and modification time (nanoseconds since 1970).
struct FileFacts {
  int64_t length = 0;
  int64_t modified_ns = 0;
};
// Nothing when there is no such file; anything else in its place (a folder, a FIFO) is
// error 53, as the DOS files layer opens only regular files.
std::optional<FileFacts> FileFactsOf(const DosFiles& files, std::string_view dos_path);

// Cuts the file to `length` bytes (never longer than it is).
void CutFile(const DosFiles& files, std::string_view dos_path, int64_t length);

// Removes the file and syncs its folder; false when there was no such file.
bool RemoveFile(const DosFiles& files, std::string_view dos_path);

// The one folder sync: makes the names in the host folder `folder` durable once `after`
// (the change, as the sysop reads it: "rename C:\X (/bbs/x)") has made, renamed or removed
// one. A file system that cannot sync a folder answers EINVAL, and one mounted read-only
// EROFS: there the change is as durable as that file system makes it, and nothing more can
// be done, so neither is a failure. Any other failure is a RuntimeError ("fsync folder F
// after ...").
void SyncFolder(const std::string& folder, const std::string& after);

// How many files the program may hold open at once (DOS's FILES=), the soft limit first
// raised toward `wanted` as far as the hard one lets it: a door keeps two files of every
// universe open for its run.
size_t OpenFilesAllowed(size_t wanted);

}  // namespace platform
