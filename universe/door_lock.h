// One game at a time per door directory: a lock on nexaverse.lck there. nexaverse holds it
// exclusively for a whole call; nexin and nexstat on their own take it shared, nexout and
// the repair exclusively, so that nobody reads universes half refreshed by another process.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/file_lock.h"
#include "platform/base/result.h"
#include "platform/dos/dos_files.h"

namespace universe {

inline constexpr std::string_view kDoorLockName = "nexaverse.lck";
// Set by nexaverse for the doors it runs under its lock: they must not take it again.
inline constexpr std::string_view kLockHeldSetting = "NEXAVERSE_LOCK_HELD";

using platform::LockMode;
using DoorLock = platform::FileLock;

// Takes the lock of the door directory, the host folder `folder`, waiting up to `wait_ms`;
// a null lock when the wait ran out.
platform::Result<std::unique_ptr<DoorLock>> TakeDoorLock(const std::string& folder, LockMode mode,
                                                         int wait_ms);

// True when the environment says the caller's parent already holds the lock.
bool LockHeldByParent(const platform::Environment& environment);

}  // namespace universe
