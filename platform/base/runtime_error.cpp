/*
 * Builds the exception with its message and maps errno values to the kit's error numbers.
 * ThrowErrno joins the two, keeping the errno beside the mapped number, since several errno values
 * share one number.
 */
#include "platform/base/runtime_error.h"

#include <cerrno>
#include <cstring>

namespace platform {

RuntimeError::RuntimeError(int number, std::string call, int os_errno)
    : number_(number), call_(std::move(call)), os_errno_(os_errno) {
  // Put together once here, so what() only hands out a pointer. Empty parts are left out: number 5
  // alone reads "error 5".
  what_ = "error " + std::to_string(number_);
  if (!call_.empty()) what_ += " in " + call_;
  if (os_errno_ != 0) what_ += std::string(": ") + std::strerror(os_errno_);
}

int ErrorNumberFromErrno(int os_errno) {
  switch (os_errno) {
    case ENOENT:
      return error::kFileNotFound;
    case ENOTDIR:
      return error::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return error::kPermissionDenied;
    case EISDIR:
      return error::kPathFileAccessError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return error::kDiskFull;
    case EIO:
      return error::kDeviceIoError;
    case ENODEV:
    case ENXIO:
      return error::kDeviceUnavailable;
    case ENAMETOOLONG:
      return error::kBadFileName;
    default:
      // An errno without a case above, EINVAL for one, is reported as error 5.
      return error::kIllegalFunctionCall;
  }
}

void ThrowErrno(const std::string& call, int os_errno) {
  throw RuntimeError(ErrorNumberFromErrno(os_errno), call, os_errno);
}

}  // namespace platform
