/*
 * Maps DOS paths to host paths through DosFiles and makes the system calls on them, raising
 * failures under both spellings. For a length, file facts or a removal, a missing file is an
 * ordinary answer and not an error. Cutting relies on the length query, and removing ends in the
 * folder sync. The open-file limit stands apart: it concerns the process and no path.
 */
#include "platform/dos/dos_disk.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/base/runtime_error.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace platform {

namespace {

// The host path is added where it differs, as in "stat C:\X (/bbs/x)".
std::string Named(std::string_view call, std::string_view dos_path, const std::string& host) {
  std::string text = std::string(call) + " " + std::string(dos_path);
  if (host != dos_path) text += " (" + host + ")";
  return text;
}

// "/bbs/x" gives "/bbs", "/x" gives "/", and a bare "x" gives the current folder.
std::string ParentOf(const std::string& host) {
  const size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

}  // namespace

FolderId FolderIdentity(const DosFiles& files, std::string_view dos_folder) {
  // Where the remembered spelling finds a folder, the walk would find the same one.
  std::string host = files.RememberedHostPath(dos_folder);
  struct stat info;
  int failure = ::stat(host.c_str(), &info) == 0 ? 0 : errno;
  // A successful retry sets failure back to 0; info may be read only then, so the folder test
  // waits until after the error checks.
  if (files.WalkAfterMiss(dos_folder, failure, host)) {
    failure = ::stat(host.c_str(), &info) == 0 ? 0 : errno;
  }
  if (failure != 0) {
    // DOS names a folder that is not there "Path not found", whatever part is missing.
    if (failure == ENOENT || failure == ENOTDIR) {
      throw RuntimeError(error::kPathNotFound, Named("stat", dos_folder, host), failure);
    }
    ThrowErrno(Named("stat", dos_folder, host), failure);
  }
  if (!S_ISDIR(info.st_mode)) {
    throw RuntimeError(error::kPathNotFound, Named("stat", dos_folder, host), ENOTDIR);
  }
  // Inode numbers are unique within one file system only, hence the pair. stat follows symlinks,
  // so a link and its target compare equal.
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

int64_t FileLength(const DosFiles& files, std::string_view dos_path) {
  const std::string host = files.HostPath(dos_path);
  struct stat info;
  if (::stat(host.c_str(), &info) != 0) {
    if (errno == ENOENT) return -1;
    ThrowErrno(Named("stat", dos_path, host), errno);
  }
  return static_cast<int64_t>(info.st_size);
}

std::optional<FileFacts> FileFactsOf(const DosFiles& files, std::string_view dos_path) {
  const std::string host = files.HostPath(dos_path);
  struct stat info;
  if (::stat(host.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowErrno(Named("stat", dos_path, host), errno);
  }
  if (!S_ISREG(info.st_mode)) {
    throw RuntimeError(error::kFileNotFound,
                       Named("stat", dos_path, host) + ": not a regular file");
  }
  constexpr int64_t kNanoseconds = 1'000'000'000;
  // Whole seconds and the remainder become one number: 2 s and 5 ns give 2000000005.
  return FileFacts{static_cast<int64_t>(info.st_size),
                   static_cast<int64_t>(info.st_mtim.tv_sec) * kNanoseconds +
                       static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

void CutFile(const DosFiles& files, std::string_view dos_path, int64_t length) {
  const std::string host = files.HostPath(dos_path);
  // A missing file has length -1, below every permitted length, so it ends in this error too.
  // Without the test, truncate would lengthen a short file with zero bytes.
  if (length < 0 || FileLength(files, dos_path) < length) {
    throw RuntimeError(error::kIllegalFunctionCall, Named("truncate", dos_path, host));
  }
  if (const Status cut = Truncate(host, static_cast<off_t>(length)); !cut) {
    ThrowErrno(Named("truncate", dos_path, host), cut.failure().os_errno);
  }
}

bool RemoveFile(const DosFiles& files, std::string_view dos_path) {
  const std::string host = files.HostPath(dos_path);
  if (::unlink(host.c_str()) != 0) {
    if (errno == ENOENT) return false;
    ThrowErrno(Named("unlink", dos_path, host), errno);
  }
  // When this throws, the name is already gone; what failed is making the removal durable.
  SyncFolder(ParentOf(host), Named("unlink", dos_path, host));
  return true;
}

void SyncFolder(const std::string& folder, const std::string& after) {
  // Opened only to be synced: its close loses nothing, the sync's result is what counts.
  const Result<UniqueFd> fd = Open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!fd) ThrowErrno("open folder " + folder + " after " + after, fd.failure().os_errno);
  if (::fsync(fd->get()) != 0 && errno != EINVAL && errno != EROFS) {
    ThrowErrno("fsync folder " + folder + " after " + after, errno);
  }
}

// With 300 wanted, a soft limit of 256 and a hard one of 4096, the result is 300; with a hard
// limit of 280 it is 280. A soft limit of 1024 is left alone and returned, so the result can lie
// on either side of the wish. 0 means the limit could not be read.
size_t OpenFilesAllowed(size_t wanted) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  const rlim_t goal = std::min<rlim_t>(static_cast<rlim_t>(wanted), limit.rlim_max);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < goal) {
    struct rlimit raised = limit;
    raised.rlim_cur = goal;
    // Refused, the limit stays as it was, and the caller makes do with it.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<size_t>(limit.rlim_cur);
}

}  // namespace platform
