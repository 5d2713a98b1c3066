// A run-time failure: the error number of the kit's error table, the location of the
// innermost trapping operation (set by that operation's trap), and for the sysop's eyes
// only the failing call and errno.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/base/result.h"

namespace platform {

// The error numbers the whole system reports (the kit's error table).
namespace error {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kBadFileNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kBadFileName = 64;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace error

class RuntimeError : public std::exception {
 public:
  explicit RuntimeError(int number, std::string call = {}, int os_errno = 0);

  int number() const { return number_; }
  // Empty until the innermost trapping operation claims the failure.
  const std::optional<int>& location() const { return location_; }
  void ClaimLocation(int location) {
    if (!location_) location_ = location;
  }
  const std::string& call() const { return call_; }
  int os_errno() const { return os_errno_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int number_;
  std::optional<int> location_;
  std::string call_;
  int os_errno_;
  std::string what_;
};

// The kit's error number for an errno value (no such file 53, no such directory 76, ...).
int ErrorNumberFromErrno(int os_errno);

// Throws the RuntimeError for the current errno, naming the failing call and path.
[[noreturn]] void ThrowErrno(const std::string& call, int os_errno);

// Where a program goes on without an operation of the DOS files layer (which throws, as the
// kit's error numbers are its contract): the operation's value, or its RuntimeError as the
// Failure whose text is the error's ("error 53 in open C:\X: No such file or directory").
template <typename Operation>
auto Attempt(Operation&& operation) -> Result<std::invoke_result_t<Operation>> {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Operation>>) {
      std::forward<Operation>(operation)();
      return {};
    } else {
      return std::forward<Operation>(operation)();
    }
  } catch (const RuntimeError& failure) {
    return Failure{failure.what()};
  }
}

}  // namespace platform
