// A failure's text is what the sysop reads in the log and on standard error.
#include "platform/result.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(Failure, TextIsTheCallAndTheSystemsReasonOrTheCallAlone) {
  EXPECT_EQ((platform::Failure{"open /var/log/nexaverse.log", ENOENT}.text()),
            "open /var/log/nexaverse.log: No such file or directory");
  EXPECT_EQ((platform::Failure{"descriptor 5 is not open"}.text()), "descriptor 5 is not open");
}

}  // namespace
