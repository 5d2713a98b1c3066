/*
 * Checks which error number each errno value becomes, and that a failure keeps the first location
 * claimed for it.
 */
#include "platform/base/runtime_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(RuntimeError, ErrnoMapsToTheKitsNumbers) {
  struct Case {
    int os_errno;
    int number;
  };
  // Different causes may share a number: EACCES and EROFS both give 70, ENOSPC and EDQUOT both 61.
  for (const Case& c : {Case{ENOENT, 53}, Case{ENOTDIR, 76}, Case{EACCES, 70}, Case{EROFS, 70},
                        Case{EISDIR, 75}, Case{ENOSPC, 61}, Case{EDQUOT, 61}, Case{EIO, 57},
                        Case{ENODEV, 68}, Case{ENAMETOOLONG, 64}, Case{EINVAL, 5}}) {
    EXPECT_EQ(platform::ErrorNumberFromErrno(c.os_errno), c.number) << c.os_errno;
  }
}

TEST(RuntimeError, InnermostLocationWins) {
  platform::RuntimeError failure(53);
  failure.ClaimLocation(30);
  // An exception meets the inner handler first, so a later claim comes from farther out and must
  // not replace 30.
  failure.ClaimLocation(9907);
  EXPECT_EQ(failure.location(), 30);
}

}  // namespace
