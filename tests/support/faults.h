// Real faults for tests that run as root, where permission bits stop nothing: a file-size
// limit, a small tmpfs that fills up and a read-only bind mount. Each undoes itself at the
// end of its scope; the mounts are for the machines that allow mounting (tests skip
// otherwise).
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <memory>

namespace testing_support {

// RLIMIT_FSIZE for this process with SIGXFSZ ignored, so a write past the limit fails with
// EFBIG instead of killing the test; both come back as they were.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_limit_{};
  struct sigaction old_action_ {};
};

// A mount on `where` (an existing folder, or a file for a read-only bind), lazily
// unmounted at the end.
class ScopedMount {
 public:
  // A tmpfs of `bytes` on the folder; nullptr when this machine does not let us mount.
  static std::unique_ptr<ScopedMount> SmallTmpfs(const std::filesystem::path& where, size_t bytes);
  // `where` (file or folder) bound onto itself and made read-only; nullptr when refused.
  static std::unique_ptr<ScopedMount> ReadOnly(const std::filesystem::path& where);
  ~ScopedMount();
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

 private:
  explicit ScopedMount(std::filesystem::path where) : where_(std::move(where)) {}
  std::filesystem::path where_;
};

// Writes a filler file into `folder` until its file system has no block left.
void FillUp(const std::filesystem::path& folder);

}  // namespace testing_support
