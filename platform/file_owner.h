// A door run as root must not leave the BBS's user files it can no longer write: a file the
// program creates is given the owner and group of the folder it is created in, before
// anything is written to it. A file that was there keeps its own.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// True when the program runs with an effective uid of 0.
bool RunningAsRoot();

struct OpenOutcome {
  int fd = -1;       // -1 when it failed
  int os_errno = 0;  // why
  // Set when the open made the file but it could not be given its owner: the call that
  // failed, "stat" (of the folder) or "fchown". The file is then removed again.
  const char* owner_call = nullptr;
};

// open(2) of `path` with `flags` and O_CREAT, retried on EINTR. Run as root, a file this
// open creates (made certain with O_EXCL) is given its folder's owner and group at once;
// should that fail, the descriptor is closed and the failure given instead.
OpenOutcome OpenOrCreate(const std::string& path, int flags, mode_t mode);

// For a file this process has just created at `path`, open as `fd`: run as root, gives it
// the owner and group of its folder. 0, or the errno of the failed call, named in `call`.
int GiveFolderOwner(int fd, const std::string& path, const char*& call);

}  // namespace platform
