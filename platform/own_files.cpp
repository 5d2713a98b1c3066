/*
 * Creates, reads, stamps and removes host files by path, handing each failure back as a Failure
 * with its errno. Writing goes through RemoveOwnFile and then an exclusive create, so the bytes
 * land in a new file. StampOf takes a file's identity, size and modification time; StampText and
 * ParseStamp turn that stamp into a line of text and back.
 */
#include "platform/own_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/fd_write.h"
#include "platform/file_owner.h"

namespace platform {

Status WriteOwnFile(const std::string& host_path, std::string_view bytes) {
  // An old file, or a link under this name, is unlinked and not written through; if the removal
  // fails, nothing is created.
  if (Status removed = RemoveOwnFile(host_path); !removed) return removed;
  int fd;
  while ((fd = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0644)) < 0 &&
         errno == EINTR) {
  }
  // EEXIST here means someone made the name again between the removal and the open.
  if (fd < 0) return Failure{"create " + host_path, errno};
  const char* failed = nullptr;
  if (const int failure = GiveFolderOwner(fd, host_path, failed); failure != 0) {
    (void)::close(fd);                  // nothing written yet
    (void)::unlink(host_path.c_str());  // the empty file goes with the failure reported
    return Failure{std::string(failed) + " " + host_path, failure};
  }
  Status written = WriteFully(fd, bytes, "write " + host_path);
  // The descriptor is closed whatever the write gave, but a close error counts only when the write
  // succeeded, so the first failure is the one reported.
  if (::close(fd) != 0 && written) written = Failure{"close " + host_path, errno};
  return written;
}

Result<FileStamp> StampOf(const std::string& host_path) {
  struct stat status {};
  // lstat stamps a symbolic link itself, not the file it points to.
  if (::lstat(host_path.c_str(), &status) != 0) return Failure{"lstat " + host_path, errno};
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
  // from_chars skips no blanks, so they are skipped here. For "12 34" the first call stops at the
  // blank and the second starts from it; a missing or overflowing number fails.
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
  // Blanks and line ends may follow the fourth number; a fifth number or other text is refused.
  if (at != end) return Failure{"not a file stamp: " + std::string(text)};
  return stamp;
}

// O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOFOLLOW refuses a link
// as the last part of the path.
Result<std::string> ReadOwnFile(const std::string& host_path, size_t limit) {
  int fd;
  while ((fd = ::open(host_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) < 0 &&
         errno == EINTR) {
  }
  if (fd < 0) return Failure{"open " + host_path, errno};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // errno is kept before the close, which could change it.
      const Failure failure{"read " + host_path, errno};
      (void)::close(fd);  // read only
      return failure;
    }
    // Checked before the append, so the text can pass the limit by part of a buffer and is cut
    // below. With a limit of 5000, a 10000-byte file gathers 8192 bytes and returns 5000, without
    // an error.
    if (got == 0 || text.size() >= limit) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  (void)::close(fd);  // read only
  if (text.size() > limit) text.resize(limit);
  return text;
}

Status RemoveOwnFile(const std::string& host_path) {
  // A name that is already gone counts as removed.
  if (::unlink(host_path.c_str()) != 0 && errno != ENOENT)
    return Failure{"remove " + host_path, errno};
  return {};
}

}  // namespace platform
