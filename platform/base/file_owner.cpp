#include "platform/base/file_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/system_calls.h"

namespace platform {
namespace {

// A name that is created and removed again by someone else between our two opens is
// tried this often before the open gives up.
constexpr int kCreateTries = 8;
constexpr char kOpenCall[] = "open";

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The open's own failure, named as OpenOrCreate names it.
Failure OpenFailure(const Failure& failure) {
  return Failure{kOpenCall, failure.os_errno};
}

// The owner and group of `path`'s folder given to the file open as `fd`.
Status TakeFolderOwner(int fd, const std::string& path) {
  struct stat folder;
  if (::stat(FolderOf(path).c_str(), &folder) != 0) return Failure{"stat", errno};
  if (::fchown(fd, folder.st_uid, folder.st_gid) != 0) return Failure{"fchown", errno};
  return {};
}

}  // namespace

bool RunningAsRoot() {
  return ::geteuid() == 0;
}

bool IsOwnerFailure(const Failure& failure) {
  return failure.call != kOpenCall;
}

Status GiveFolderOwner(int fd, const std::string& path) {
  return RunningAsRoot() ? TakeFolderOwner(fd, path) : Status{};
}

Result<UniqueFd> OpenOrCreate(const std::string& path, int flags, mode_t mode) {
  if (!RunningAsRoot()) {
    Result<UniqueFd> fd = Open(path, flags | O_CREAT, mode);
    if (!fd) return OpenFailure(fd.failure());
    return fd;
  }
  // Only a file this open made is given away: one that was there first opens as it is.
  for (int attempt = 0;; ++attempt) {
    Result<UniqueFd> fd = Open(path, flags & ~O_CREAT, mode);
    if (fd) return fd;
    if (fd.failure().os_errno != ENOENT) return OpenFailure(fd.failure());
    fd = Open(path, flags | O_CREAT | O_EXCL, mode);
    if (!fd) {
      // Another process made it meanwhile: it is theirs, opened as it is on the next turn.
      if (fd.failure().os_errno == EEXIST && attempt + 1 < kCreateTries) continue;
      return OpenFailure(fd.failure());
    }
    if (const Status owned = TakeFolderOwner(fd->get(), path); !owned) {
      // The file this open made goes again (its descriptor closed first, nothing written),
      // so that nothing the BBS's user cannot write is left; the failure reported is the
      // owner's, whatever the unlink says.
      fd->reset();
      (void)::unlink(path.c_str());
      return owned.failure();
    }
    return fd;
  }
}

}  // namespace platform
