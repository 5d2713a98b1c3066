#include "platform/door_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/file_owner.h"

namespace platform {
namespace {

// Short enough that a waiting caller starts soon after the game is free; a wait, not a spin.
constexpr std::chrono::milliseconds kRetryInterval{100};

Result<int> OpenLockFile(const std::string& path) {
  // Close-on-exec: a child that inherited the descriptor would keep the lock after we died.
  // Made by a door run as root, the file is still the door directory owner's.
  const OpenOutcome opened = OpenOrCreate(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0664);
  if (opened.fd >= 0) return opened.fd;
  if (opened.owner_call)
    return Failure{std::string(opened.owner_call) + " " + path, opened.os_errno};
  // A folder the process may read but not write: a shared lock still works on the file.
  if (opened.os_errno == EACCES || opened.os_errno == EROFS) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) return fd;
    return Failure{"open " + path, errno};
  }
  return Failure{"open " + path, opened.os_errno};
}

// Nothing was written through a lock file's descriptor, and its lock goes with it whatever
// close says.
void CloseLockFile(int fd) {
  (void)close(fd);
}

}  // namespace

Result<std::unique_ptr<DoorLock>> DoorLock::Take(const std::string& folder, LockMode mode,
                                                 int wait_ms) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += kDoorLockName;
  const Result<int> opened = OpenLockFile(path);
  if (!opened) return opened.failure();
  const int fd = *opened;
  const int operation = (mode == LockMode::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    if (flock(fd, operation) == 0) return std::unique_ptr<DoorLock>(new DoorLock(fd));
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const Failure failure{"flock " + path, errno};
      CloseLockFile(fd);
      return failure;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      CloseLockFile(fd);
      return std::unique_ptr<DoorLock>();
    }
    std::this_thread::sleep_for(kRetryInterval);
  }
}

bool DoorLock::Upgrade(int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      // Best effort: the caller goes on as a reader, as before the attempt.
      (void)flock(fd_, LOCK_SH | LOCK_NB);
      return false;
    }
    std::this_thread::sleep_for(kRetryInterval);
  }
}

DoorLock::~DoorLock() {
  CloseLockFile(fd_);
}

bool LockHeldByParent(const Environment& environment) {
  const auto held = environment.find(std::string(kLockHeldSetting));
  return held != environment.end() && !held->second.empty() && held->second != "0";
}

}  // namespace platform
