#include "platform/base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/base/file_owner.h"
#include "platform/base/system_calls.h"

namespace platform {
namespace {

// Short enough that a waiting caller starts soon after the game is free; a wait, not a spin.
constexpr std::chrono::milliseconds kRetryInterval{100};

// Nothing is ever written through a lock file's descriptor, and its lock goes with it
// whatever close says: its owner closes it without a word.
Result<UniqueFd> OpenLockFile(const std::string& path) {
  // Close-on-exec: a child that inherited the descriptor would keep the lock after we died.
  // Made by a door run as root, the file is still the door directory owner's.
  Result<UniqueFd> opened = OpenOrCreate(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0664);
  if (opened) return opened;
  const Failure& failure = opened.failure();
  // A folder the process may read but not write: a shared lock still works on the file.
  if (!IsOwnerFailure(failure) && (failure.os_errno == EACCES || failure.os_errno == EROFS)) {
    return Open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  }
  return Failure{failure.call + " " + path, failure.os_errno};
}

}  // namespace

Result<std::unique_ptr<FileLock>> FileLock::Take(const std::string& path, LockMode mode,
                                                 int wait_ms) {
  UniqueFd fd = TRY(OpenLockFile(path));
  const int operation = mode == LockMode::kShared ? LOCK_SH : LOCK_EX;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    const Result<bool> taken = TryLock(fd.get(), operation);
    if (!taken) return Failure{"flock " + path, taken.failure().os_errno};
    if (*taken) return std::unique_ptr<FileLock>(new FileLock(std::move(fd)));
    if (std::chrono::steady_clock::now() >= deadline) return std::unique_ptr<FileLock>();
    std::this_thread::sleep_for(kRetryInterval);
  }
}

bool FileLock::Upgrade(int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    const Result<bool> taken = TryLock(fd_.get(), LOCK_EX);
    if (!taken) return false;
    if (*taken) return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      // Best effort: the caller goes on as a reader, as before the attempt.
      (void)TryLock(fd_.get(), LOCK_SH);
      return false;
    }
    std::this_thread::sleep_for(kRetryInterval);
  }
}

FileLock::~FileLock() = default;

}  // namespace platform
