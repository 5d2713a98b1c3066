/*
 * Builds the path of a door directory's lock file and tells from the environment whether a parent
 * already holds the lock.
 */
#include "universe/door_lock.h"

namespace universe {

platform::Result<std::unique_ptr<DoorLock>> TakeDoorLock(const std::string& folder, LockMode mode,
                                                         int wait_ms) {
  std::string path = folder;
  // An empty folder gives the bare file name, not one at the root.
  if (!path.empty() && path.back() != '/') path += '/';
  path += kDoorLockName;
  return DoorLock::Take(path, mode, wait_ms);
}

bool LockHeldByParent(const platform::Environment& environment) {
  const auto held = environment.find(std::string(kLockHeldSetting));
  return held != environment.end() && !held->second.empty() && held->second != "0";
}

}  // namespace universe
