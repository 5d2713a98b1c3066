// One game at a time per door directory: an flock on nexaverse.lck there. nexaverse holds it
// exclusively for a whole call; nexin and nexstat on their own take it shared, nexout and
// the repair exclusively, so that nobody reads universes half refreshed by another process.
// The kernel drops the lock with the last descriptor, so no lock outlives its process.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace platform {

inline constexpr std::string_view kDoorLockName = "nexaverse.lck";
// Set by nexaverse for the doors it runs under its lock: they must not take it again.
inline constexpr std::string_view kLockHeldSetting = "NEXAVERSE_LOCK_HELD";

enum class LockMode { kShared, kExclusive };

class DoorLock {
 public:
  // Takes the lock of the host folder `folder`, waiting up to `wait_ms` for another
  // holder to let go; a null lock when the wait ran out. Fails when the lock file cannot
  // be opened or created.
  static Result<std::unique_ptr<DoorLock>> Take(const std::string& folder, LockMode mode,
                                                int wait_ms);
  // Turns a shared hold into an exclusive one, waiting up to `wait_ms`. The kernel lets go of
  // the shared hold first, so two holders upgrading at once take turns instead of waiting
  // on each other; what either read before must be read again. False when the wait ran
  // out (the shared hold is then given back, if it can be) or the lock failed.
  bool Upgrade(int wait_ms);
  ~DoorLock();
  DoorLock(const DoorLock&) = delete;
  DoorLock& operator=(const DoorLock&) = delete;

 private:
  explicit DoorLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// True when the environment says the caller's parent already holds the lock.
bool LockHeldByParent(const Environment& environment);

}  // namespace platform
