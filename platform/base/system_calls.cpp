/*
 * Turns the raw results of system calls into Result and Status values, keeping the errno of a
 * failed call beside its name. Most calls go through RetryInterrupted, so the check after them
 * sees a success or a failure other than EINTR. Calls that move bytes share Moved for that check.
 * Poll runs a loop of its own, since repeating it with the full timeout would stretch the wait.
 */
#include "platform/base/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/base/clock.h"

namespace platform {
namespace {

// What a call that moves bytes gave: the count, or its failure named `call`.
Result<size_t> Moved(ssize_t count, const char* call) {
  // The sign is tested before the cast: -1 as a size_t would become a huge byte count.
  if (count < 0) return Failure{call, errno};
  return static_cast<size_t>(count);
}

}  // namespace

Result<UniqueFd> Open(const std::string& path, int flags, mode_t mode) {
  const int fd = RetryInterrupted([&] { return ::open(path.c_str(), flags, mode); });
  if (fd < 0) return Failure{"open " + path, errno};
  return UniqueFd(fd);
}

Result<size_t> Read(int fd, void* into, size_t size) {
  return Moved(RetryInterrupted([&] { return ::read(fd, into, size); }), "read");
}

Result<size_t> ReadAt(int fd, void* into, size_t size, off_t offset) {
  return Moved(RetryInterrupted([&] { return ::pread(fd, into, size, offset); }), "pread");
}

Result<size_t> Write(int fd, const void* bytes, size_t size) {
  return Moved(RetryInterrupted([&] { return ::write(fd, bytes, size); }), "write");
}

Result<size_t> WriteAt(int fd, const void* bytes, size_t size, off_t offset) {
  return Moved(RetryInterrupted([&] { return ::pwrite(fd, bytes, size, offset); }), "pwrite");
}

Result<size_t> Send(int fd, const void* bytes, size_t size, int flags) {
  return Moved(RetryInterrupted([&] { return ::send(fd, bytes, size, flags); }), "send");
}

Result<UniqueFd> Accept(int listener, int flags) {
  const int fd = RetryInterrupted([&] { return ::accept4(listener, nullptr, nullptr, flags); });
  if (fd < 0) return Failure{"accept", errno};
  return UniqueFd(fd);
}

Status Connect(int fd, const sockaddr* address, socklen_t length) {
  if (RetryInterrupted([&] { return ::connect(fd, address, length); }) != 0)
    return Failure{"connect", errno};
  return {};
}

Result<size_t> ReadFolderEntries(int fd, void* into, size_t size) {
  return Moved(RetryInterrupted([&] { return ::getdents64(fd, into, size); }), "getdents64");
}

Status Truncate(const std::string& path, off_t length) {
  if (RetryInterrupted([&] { return ::truncate(path.c_str(), length); }) != 0)
    return Failure{"truncate " + path, errno};
  return {};
}

Result<bool> TryLock(int fd, int operation) {
  if (RetryInterrupted([&] { return ::flock(fd, operation | LOCK_NB); }) == 0) return true;
  // With LOCK_NB, flock reports a lock held elsewhere as EWOULDBLOCK; that is an answer, not a
  // Failure.
  if (errno == EWOULDBLOCK) return false;
  return Failure{"flock", errno};
}

Result<int> Poll(std::span<pollfd> watched, int timeout_ms) {
  // A negative timeout has no deadline, and wait_ms then stays negative through every signal.
  const int64_t deadline = timeout_ms < 0 ? -1 : MonotonicNowMs() + timeout_ms;
  int wait_ms = timeout_ms;
  for (;;) {
    const int ready = ::poll(watched.data(), watched.size(), wait_ms);
    if (ready >= 0) return ready;
    if (errno != EINTR) return Failure{"poll", errno};
    if (deadline >= 0) {
      // With a timeout of 1000 and a signal after 300 ms, the next poll waits 700. The floor of 0
      // matters: past the deadline the difference is negative, which poll would take as a wait
      // without end.
      wait_ms = static_cast<int>(std::max<int64_t>(deadline - MonotonicNowMs(), 0));
    }
  }
}

Result<int> Waitpid(pid_t pid) {
  int status = 0;
  if (RetryInterrupted([&] { return ::waitpid(pid, &status, 0); }) < 0)
    return Failure{"waitpid", errno};
  return status;
}

Result<siginfo_t> Waitid(idtype_t type, id_t id, int options) {
  // Starts zeroed, so si_pid reads 0 when WNOHANG finds no child to report.
  siginfo_t info{};
  if (RetryInterrupted([&] { return ::waitid(type, id, &info, options); }) != 0)
    return Failure{"waitid", errno};
  return info;
}

}  // namespace platform
