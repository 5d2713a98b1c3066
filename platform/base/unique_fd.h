// A descriptor with one owner, closed when the owner lets go of it. Letting go loses
// nothing for pipes, sockets, pseudo-terminals, pidfds, folders and files only read. A file
// written through it is closed with Close() where a lost write can still be told; letting
// go of one is for the way out of a failure (that failure is the one reported) and for a
// log, whose every line went out in a write of its own.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/base/result.h"

namespace platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Hands the descriptor on; this owner holds none after.
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    // See above: nothing written is lost by the close of these descriptors.
    if (fd_ >= 0) (void)::close(fd_);
    fd_ = fd;
  }
  // Closes it now and says what close said: a file system may report there a write it did
  // not take (NFS, a quota). EINTR is no failure: Linux has let go of the descriptor all
  // the same, and a second close could close another's.
  Status Close() {
    const int fd = release();
    if (fd < 0 || ::close(fd) == 0 || errno == EINTR) return {};
    return Failure{"close", errno};
  }

 private:
  int fd_ = -1;
};

}  // namespace platform
