#include "platform/console/screen_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/fd_write.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace platform {

Status WriteScreenDump(const Screen& screen, const std::string& path) {
  // Never blocking: a FIFO nobody reads must not keep the ended door (and its node) waiting.
  UniqueFd fd =
      TRY(Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644));
  const Status written = WriteFully(fd.get(), screen.Dump(), "write " + path);
  // A file written: its close may report a write the disk did not take.
  const Status closed = fd.Close();
  if (!written) return written;
  if (!closed) return Failure{"close " + path, closed.failure().os_errno};
  return {};
}

}  // namespace platform
