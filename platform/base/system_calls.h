// The system calls a signal can interrupt, each behind one wrapper that calls it again
// after EINTR, so that no caller repeats the loop. Each gives a Result whose Failure names
// the call ("read"), or the call and its path ("open /tmp/x"); callers word it for the
// sysop as they need. The waits a signal must end (the relay's ppoll, the line's polls
// that look at the carrier after a hang-up signal, a supervisor's wait for its child) call
// poll themselves and say so.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstddef>
#include <span>
#include <string>

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"

namespace platform {

// Calls `call` again while it fails with EINTR (-1 and errno EINTR) and gives what it
// returned last, errno as that call left it. It allocates nothing and calls nothing but
// `call`, so it is the form for code between fork and exec and for signal handlers, where
// the wrappers below (which build a Failure's text) may not run.
template <typename Call>
auto RetryInterrupted(Call&& call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// open(2); the Failure is "open PATH".
Result<UniqueFd> Open(const std::string& path, int flags, mode_t mode = 0);
// One read(2), pread(2), write(2), pwrite(2) or send(2): the bytes it moved (0 at the end
// of a file for the reads), which may be fewer than asked.
Result<size_t> Read(int fd, void* into, size_t size);
Result<size_t> ReadAt(int fd, void* into, size_t size, off_t offset);
Result<size_t> Write(int fd, const void* bytes, size_t size);
Result<size_t> WriteAt(int fd, const void* bytes, size_t size, off_t offset);
Result<size_t> Send(int fd, const void* bytes, size_t size, int flags);
// accept4(2) with `flags` (SOCK_CLOEXEC, SOCK_NONBLOCK).
Result<UniqueFd> Accept(int listener, int flags);
Status Connect(int fd, const sockaddr* address, socklen_t length);
// getdents64(2): the bytes of folder entries read into `into`; 0 at the end of the folder.
Result<size_t> ReadFolderEntries(int fd, void* into, size_t size);
// truncate(2); the Failure is "truncate PATH".
Status Truncate(const std::string& path, off_t length);
// flock(2) with `operation` and LOCK_NB: false when another holder keeps it from us.
Result<bool> TryLock(int fd, int operation);
// poll(2) for the whole of `timeout_ms` (negative: without end): after a signal it waits
// out the time that was left. The count of descriptors ready, 0 when the time ran out.
Result<int> Poll(std::span<pollfd> watched, int timeout_ms);
// waitpid(2) without options: waits for the child to end and gives its wait status.
Result<int> Waitpid(pid_t pid);
// waitid(2); with WNOHANG, si_pid is 0 while no child has ended.
Result<siginfo_t> Waitid(idtype_t type, id_t id, int options);

}  // namespace platform
