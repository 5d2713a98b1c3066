// A failure's text is what the sysop reads in the log and on standard error; TRY passes it
// up unchanged, and Attempt turns the DOS files layer's RuntimeError into one.
#include "platform/base/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "platform/base/runtime_error.h"

namespace {

using platform::Failure;
using platform::Result;
using platform::Status;

TEST(Failure, TextIsTheCallAndTheSystemsReasonOrTheCallAlone) {
  EXPECT_EQ((platform::Failure{"open /var/log/nexaverse.log", ENOENT}.text()),
            "open /var/log/nexaverse.log: No such file or directory");
  EXPECT_EQ((platform::Failure{"descriptor 5 is not open"}.text()), "descriptor 5 is not open");
}

// The steps of a made-up operation, each failing when told to.
Result<std::unique_ptr<int>> Made(bool fails) {
  if (fails) return Failure{"make", EMFILE};
  return std::make_unique<int>(41);
}
Status Checked(bool fails) {
  if (fails) return Failure{"check it"};
  return {};
}
// Uses TRY for both: a move-only value taken out, a Status passed up.
Result<int> Both(bool make_fails, bool check_fails, int& steps) {
  std::unique_ptr<int> made = TRY(Made(make_fails));
  ++steps;
  TRY(Checked(check_fails));
  ++steps;
  return *made + 1;
}

TEST(Try, GivesTheValueOrReturnsTheFailureWholeAndGoesNoFurther) {
  struct Case {
    bool make_fails;
    bool check_fails;
    int steps;         // how far the function went
    const char* text;  // the failure's text, or nullptr for the value
  };
  const Case cases[] = {
      {false, false, 2, nullptr},
      {true, false, 0, "make: Too many open files"},
      {false, true, 1, "check it"},
  };
  for (const Case& c : cases) {
    int steps = 0;
    const Result<int> result = Both(c.make_fails, c.check_fails, steps);
    EXPECT_EQ(steps, c.steps);
    if (c.text == nullptr) {
      ASSERT_TRUE(result);
      EXPECT_EQ(*result, 42);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.failure().text(), c.text);
    }
  }
  int steps = 0;
  ASSERT_FALSE(Both(true, false, steps));
  EXPECT_EQ(Both(true, false, steps).failure().os_errno, EMFILE);
}

TEST(Attempt, ARuntimeErrorIsTheFailureWithTheErrorsTextAndAValuePassesThrough) {
  const Result<int> value = platform::Attempt([] { return 7; });
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 7);
  EXPECT_TRUE(platform::Attempt([] {}));

  const platform::RuntimeError error(53, "open C:\\NONE.DAT (/bbs/none.dat)", ENOENT);
  const Status failed = platform::Attempt([&] { throw error; });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.failure().text(), error.what());
  EXPECT_EQ(failed.failure().os_errno, 0);  // already part of the text
  // Only the DOS files layer's failures are taken: anything else is no run-time failure.
  EXPECT_THROW((void)platform::Attempt([]() -> int { throw std::logic_error("a bug"); }),
               std::logic_error);
}

}  // namespace
