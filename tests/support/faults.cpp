/*
 * Produces write failures by asking the kernel for limits and mounts, and ties each to an object
 * that takes it back. FileSizeLimit saves the old state as it changes it, while the ScopedMount
 * factories hand out an owner whose destructor detaches the path. FillUp leaves its filler behind,
 * so the folder stays full until that file or its mount goes.
 */
#include "tests/support/faults.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGXFSZ, &ignore, &old_action_) != 0 || getrlimit(RLIMIT_FSIZE, &old_limit_) != 0) {
    throw std::runtime_error("cannot set up a file-size limit");
  }
  rlimit limit = old_limit_;
  // Only the soft limit drops; the hard limit stays, so the destructor may raise it again.
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
  // The limit goes back first, while SIGXFSZ is still ignored.
  setrlimit(RLIMIT_FSIZE, &old_limit_);
  sigaction(SIGXFSZ, &old_action_, nullptr);
}

std::unique_ptr<ScopedMount> ScopedMount::SmallTmpfs(const std::filesystem::path& where,
                                                     size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) return nullptr;
  return std::unique_ptr<ScopedMount>(new ScopedMount(where));
}

std::unique_ptr<ScopedMount> ScopedMount::ReadOnly(const std::filesystem::path& where) {
  if (::mount(where.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0) return nullptr;
  // Owned before the remount, because the kernel needs a second call to make a bind read-only.
  auto mounted = std::unique_ptr<ScopedMount>(new ScopedMount(where));
  if (::mount(nullptr, where.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    return nullptr;  // the bind alone is undone by the destructor
  }
  return mounted;
}

ScopedMount::~ScopedMount() {
  ::umount2(where_.c_str(), MNT_DETACH);
}

void FillUp(const std::filesystem::path& folder) {
  const std::string filler = (folder / "filler").string();
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + filler);
  const std::vector<char> block(4096, 'F');
  // Whole blocks fill quickly, then single bytes take up what is left.
  for (size_t size : {block.size(), size_t{1}}) {
    while (::write(fd, block.data(), size) > 0) {
    }
  }
  const int failure = errno;
  ::close(fd);
  if (failure != ENOSPC) throw std::runtime_error("filling " + folder.string() + " stopped early");
}

}  // namespace testing_support
