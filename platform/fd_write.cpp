/*
 * Repeats write(2) until no bytes are left, sleeping in poll while the descriptor is full; on
 * failure, part of the bytes may already be out.
 */
#include "platform/fd_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

Status WriteFully(int fd, std::string_view bytes, std::string call) {
  // A terminal that takes nothing for this long is not being read.
  constexpr int kStalledMs = 2000;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written == 0) return Failure{std::move(call), ENOSPC};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Failure{std::move(call), errno};
    pollfd wait{fd, POLLOUT, 0};
    // The wait starts anew after each partial write, so a slow but live reader may take longer
    // than 2000 ms in total.
    const int ready = ::poll(&wait, 1, kStalledMs);
    if (ready == 0) return Failure{std::move(call), ETIMEDOUT};
    if (ready < 0 && errno != EINTR) return Failure{std::move(call), errno};
  }
  return {};
}

}  // namespace platform
