/*
 * Pushes a whole buffer through a descriptor by repeating partial writes, and polls for room only
 * after a write reports the descriptor full.
 */
#include "platform/base/fd_write.h"

#include <poll.h>

#include <cerrno>
#include <utility>

#include "platform/base/system_calls.h"

namespace platform {

Status WriteFully(int fd, std::string_view bytes, std::string call) {
  // A terminal that takes nothing for this long is not being read.
  constexpr int kStalledMs = 2000;
  while (!bytes.empty()) {
    const Result<size_t> written = Write(fd, bytes.data(), bytes.size());
    if (written && *written > 0) {
      bytes.remove_prefix(*written);
      continue;
    }
    // A write that succeeds with zero bytes makes no progress and would loop forever, so it ends
    // as ENOSPC.
    if (written) return Failure{std::move(call), ENOSPC};
    const int failure = written.failure().os_errno;
    if (failure != EAGAIN && failure != EWOULDBLOCK) return Failure{std::move(call), failure};
    pollfd wait{fd, POLLOUT, 0};
    // The limit starts afresh with each poll, so a slow reader that keeps taking bytes can hold
    // the call far longer.
    const Result<int> ready = Poll({&wait, 1}, kStalledMs);
    if (!ready) return Failure{std::move(call), ready.failure().os_errno};
    if (*ready == 0) return Failure{std::move(call), ETIMEDOUT};
  }
  return {};
}

}  // namespace platform
