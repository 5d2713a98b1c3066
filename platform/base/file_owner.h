// A door run as root must not leave the BBS's user files it can no longer write: a file the
// program creates is given the owner and group of the folder it is created in, before
// anything is written to it. A file that was there keeps its own.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"

namespace platform {

// True when the program runs with an effective uid of 0.
bool RunningAsRoot();

// open(2) of `path` with `flags` and O_CREAT. Run as root, a file this open creates (made
// certain with O_EXCL) is given its folder's owner and group at once; should that fail, the
// file is removed again and that failure given instead. The Failure names the call alone
// ("open", or "stat" of the folder or "fchown" for the owner's), for the caller to name the
// path as its sysop reads it.
Result<UniqueFd> OpenOrCreate(const std::string& path, int flags, mode_t mode);
// True for a failure of OpenOrCreate that is the owner's, not the open's.
bool IsOwnerFailure(const Failure& failure);

// For a file this process has just created at `path`, open as `fd`: run as root, gives it
// the owner and group of its folder. The Failure names the call alone, as above.
Status GiveFolderOwner(int fd, const std::string& path);

}  // namespace platform
