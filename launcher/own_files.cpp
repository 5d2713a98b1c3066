/*
 * Writes, reads back, stamps and removes files by name, without following a link in the name's
 * last part. Writing goes through the removal first, because the exclusive open that follows
 * refuses a name that exists. A stamp taken with lstat can be turned into a line of text and
 * parsed back, and two stamps compare equal only when all four numbers do. Failures come back as
 * values carrying the call, the path and, for system calls, the errno.
 */
#include "launcher/own_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "platform/base/fd_write.h"
#include "platform/base/file_owner.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace launcher {

Status WriteOwnFile(const std::string& host_path, std::string_view bytes) {
  TRY(RemoveOwnFile(host_path));
  Result<UniqueFd> fd =
      platform::Open(host_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  // EEXIST here means someone made the name again between the removal and the open.
  if (!fd) return Failure{"create " + host_path, fd.failure().os_errno};
  if (const Status owned = platform::GiveFolderOwner(fd->get(), host_path); !owned) {
    fd->reset();                        // nothing written yet
    (void)::unlink(host_path.c_str());  // the empty file goes with the failure reported
    return Failure{owned.failure().call + " " + host_path, owned.failure().os_errno};
  }
  Status written = platform::WriteFully(fd->get(), bytes, "write " + host_path);
  // A file written: its close may report a write the disk did not take.
  const Status closed = fd->Close();
  // The first failure wins: a close error is reported only when the write itself succeeded.
  if (!closed && written) written = Failure{"close " + host_path, closed.failure().os_errno};
  return written;
}

Result<FileStamp> StampOf(const std::string& host_path) {
  struct stat status {};
  if (::lstat(host_path.c_str(), &status) != 0) return Failure{"lstat " + host_path, errno};
  // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
  return FileStamp{
      static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
      static_cast<int64_t>(status.st_size),
      static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

std::string StampText(const FileStamp& stamp) {
  return std::to_string(stamp.device) + " " + std::to_string(stamp.inode) + " " +
         std::to_string(stamp.length) + " " + std::to_string(stamp.modified_ns);
}

Result<FileStamp> ParseStamp(std::string_view text) {
  FileStamp stamp;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  // from_chars does not skip blanks, so they are passed here; each call moves `at` on, so the
  // fields must be read in the order StampText prints them.
  auto field = [&](auto& value) {
    while (at < end && *at == ' ') ++at;
    const auto [stop, failure] = std::from_chars(at, end, value);
    if (failure != std::errc{}) return false;
    at = stop;
    return true;
  };
  if (!field(stamp.device) || !field(stamp.inode) || !field(stamp.length) ||
      !field(stamp.modified_ns))
    return Failure{"not a file stamp: " + std::string(text)};
  while (at < end && (*at == ' ' || *at == '\n' || *at == '\r')) ++at;
  // Anything but blanks or a line end after the fourth number refuses the text: "1 2 3 4x" fails
  // here.
  if (at != end) return Failure{"not a file stamp: " + std::string(text)};
  return stamp;
}

// A longer file is cut without a failure. O_NONBLOCK keeps the open from waiting when the name is
// a FIFO.
Result<std::string> ReadOwnFile(const std::string& host_path, size_t limit) {
  // Read only: its close loses nothing.
  const UniqueFd fd =
      TRY(platform::Open(host_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  std::string text;
  char buffer[4096];
  for (;;) {
    const Result<size_t> got = platform::Read(fd.get(), buffer, sizeof buffer);
    if (!got) return Failure{"read " + host_path, got.failure().os_errno};
    if (*got == 0 || text.size() >= limit) break;
    text.append(buffer, *got);
  }
  // Whole blocks are appended, so the text can overshoot: with a limit of 5000, two full blocks
  // make 8192 bytes, cut here to 5000.
  if (text.size() > limit) text.resize(limit);
  return text;
}

Status RemoveOwnFile(const std::string& host_path) {
  if (::unlink(host_path.c_str()) != 0 && errno != ENOENT)
    return Failure{"remove " + host_path, errno};
  return {};
}

Result<std::string> MakeOwnFolder(const std::string& name_start) {
  // mkdtemp overwrites the six X's in place, so `path` holds the final name afterwards.
  std::string path = name_start + "XXXXXX";
  if (!mkdtemp(path.data())) return Failure{"mkdtemp " + path, errno};
  return path;
}

}  // namespace launcher
