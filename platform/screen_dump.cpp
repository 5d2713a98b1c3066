#include "platform/screen_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fd_write.h"

namespace platform {

bool WriteScreenDump(const Screen& screen, const std::string& path, std::string& why) {
  // Never blocking: a FIFO nobody reads must not keep the ended door (and its node) waiting.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    why = "open " + path + ": " + std::strerror(errno);
    return false;
  }
  const int write_error = WriteFully(fd, screen.Dump());
  const int close_error = ::close(fd) != 0 && errno != EINTR ? errno : 0;
  if (write_error != 0 || close_error != 0) {
    why = std::string(write_error != 0 ? "write " : "close ") + path + ": " +
          std::strerror(write_error != 0 ? write_error : close_error);
    return false;
  }
  return true;
}

}  // namespace platform
