#include "platform/screen_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd_write.h"

namespace platform {

Status WriteScreenDump(const Screen& screen, const std::string& path) {
  // Never blocking: a FIFO nobody reads must not keep the ended door (and its node) waiting.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return Failure{"open " + path, errno};
  const Status written = WriteFully(fd, screen.Dump(), "write " + path);
  const int close_error = ::close(fd) != 0 && errno != EINTR ? errno : 0;
  if (!written) return written;
  if (close_error != 0) return Failure{"close " + path, close_error};
  return {};
}

}  // namespace platform
