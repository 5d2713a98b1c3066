// The door directory's lock: shared holders together, an exclusive one alone, and the
// doors that nexaverse runs under its own hold never waiting for it.
#include "platform/door_lock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/door_fixture.h"

namespace {

using platform::DoorLock;
using platform::LockMode;
using platform::LockResult;

LockResult TryTake(const std::string& folder, LockMode mode, std::unique_ptr<DoorLock>& lock) {
  std::string why;
  return DoorLock::Take(folder, mode, 0, lock, why);
}

TEST(DoorLock, SharedHoldersTogetherExclusiveAlone) {
  testing_support::TempDir dir;
  std::unique_ptr<DoorLock> first, second, writer;
  ASSERT_EQ(TryTake(dir.path(), LockMode::kShared, first), LockResult::kTaken);
  EXPECT_EQ(TryTake(dir.path(), LockMode::kShared, second), LockResult::kTaken);
  EXPECT_EQ(TryTake(dir.path(), LockMode::kExclusive, writer), LockResult::kBusy);
  first.reset();
  second.reset();
  EXPECT_EQ(TryTake(dir.path(), LockMode::kExclusive, writer), LockResult::kTaken);
  std::unique_ptr<DoorLock> reader;
  EXPECT_EQ(TryTake(dir.path(), LockMode::kShared, reader), LockResult::kBusy);
}

TEST(DoorLock, MissingFolderFailsWithTheReason) {
  std::unique_ptr<DoorLock> lock;
  std::string why;
  EXPECT_EQ(DoorLock::Take("/nonexistent/door", LockMode::kShared, 0, lock, why),
            LockResult::kFailed);
  EXPECT_NE(why.find("nexaverse.lck"), std::string::npos);
}

TEST(DoorLock, ParentHoldIsReadFromTheEnvironment) {
  EXPECT_FALSE(platform::LockHeldByParent({}));
  EXPECT_FALSE(platform::LockHeldByParent({{"NEXAVERSE_LOCK_HELD", "0"}}));
  EXPECT_TRUE(platform::LockHeldByParent({{"NEXAVERSE_LOCK_HELD", "1"}}));
}

}  // namespace

namespace {

// A reader that must write (nexin finishing a cut-off move) turns its hold exclusive.
TEST(DoorLock, AReaderUpgradesOnceTheOtherReadersHaveGone) {
  testing_support::TempDir dir;
  std::unique_ptr<DoorLock> reader, other, writer;
  ASSERT_EQ(TryTake(dir.path(), LockMode::kShared, reader), LockResult::kTaken);
  ASSERT_EQ(TryTake(dir.path(), LockMode::kShared, other), LockResult::kTaken);
  EXPECT_FALSE(reader->Upgrade(0));
  // Still a reader: a writer is kept out.
  EXPECT_EQ(TryTake(dir.path(), LockMode::kExclusive, writer), LockResult::kBusy);
  other.reset();
  EXPECT_TRUE(reader->Upgrade(0));
  EXPECT_EQ(TryTake(dir.path(), LockMode::kShared, other), LockResult::kBusy);
}

}  // namespace
