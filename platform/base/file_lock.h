// An flock on a file, shared or exclusive, taken with a bounded wait. The kernel drops the
// lock with the last descriptor, so no lock outlives its process.
#pragma once

#include <memory>
#include <string>

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"

namespace platform {

enum class LockMode { kShared, kExclusive };

class FileLock {
 public:
  // Takes the lock of the file `path` (created when missing), waiting up to `wait_ms` for
  // another holder to let go; a null lock when the wait ran out. Fails when the file cannot
  // be opened or created.
  static Result<std::unique_ptr<FileLock>> Take(const std::string& path, LockMode mode,
                                                int wait_ms);
  // Turns a shared hold into an exclusive one, waiting up to `wait_ms`. The kernel lets go of
  // the shared hold first, so two holders upgrading at once take turns instead of waiting
  // on each other; what either read before must be read again. False when the wait ran
  // out (the shared hold is then given back, if it can be) or the lock failed.
  bool Upgrade(int wait_ms);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace platform
