#include "platform/file_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// A name that is created and removed again by someone else between our two opens is
// tried this often before the open gives up.
constexpr int kCreateTries = 8;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int OpenRetried(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The owner and group of `path`'s folder given to the file open as `fd`.
int TakeFolderOwner(int fd, const std::string& path, const char*& call) {
  struct stat folder;
  if (::stat(FolderOf(path).c_str(), &folder) != 0) {
    call = "stat";
    return errno;
  }
  if (::fchown(fd, folder.st_uid, folder.st_gid) != 0) {
    call = "fchown";
    return errno;
  }
  return 0;
}

}  // namespace

bool RunningAsRoot() {
  return ::geteuid() == 0;
}

int GiveFolderOwner(int fd, const std::string& path, const char*& call) {
  return RunningAsRoot() ? TakeFolderOwner(fd, path, call) : 0;
}

OpenOutcome OpenOrCreate(const std::string& path, int flags, mode_t mode) {
  if (!RunningAsRoot()) {
    const int fd = OpenRetried(path, flags | O_CREAT, mode);
    return {fd, fd < 0 ? errno : 0};
  }
  // Only a file this open made is given away: one that was there first opens as it is.
  for (int attempt = 0;; ++attempt) {
    int fd = OpenRetried(path, flags & ~O_CREAT, mode);
    if (fd >= 0) return {fd};
    if (errno != ENOENT) return {-1, errno};
    fd = OpenRetried(path, flags | O_CREAT | O_EXCL, mode);
    if (fd < 0) {
      // Another process made it meanwhile: it is theirs, opened as it is on the next turn.
      if (errno == EEXIST && attempt + 1 < kCreateTries) continue;
      return {-1, errno};
    }
    const char* call = nullptr;
    if (const int failure = TakeFolderOwner(fd, path, call); failure != 0) {
      // The file this open made goes again, so that nothing the BBS's user cannot write is
      // left; the failure reported is the owner's, whatever the close and unlink say.
      (void)::close(fd);
      (void)::unlink(path.c_str());
      return {-1, failure, call};
    }
    return {fd};
  }
}

}  // namespace platform
