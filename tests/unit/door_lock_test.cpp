// The door directory's lock: shared holders together, an exclusive one alone, and the
// doors that nexaverse runs under its own hold never waiting for it.
#include "universe/door_lock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "tests/support/door_fixture.h"

namespace {

using universe::DoorLock;
using universe::LockMode;
using universe::TakeDoorLock;

enum class Outcome { kTaken, kBusy, kFailed };

Outcome TryTake(const std::string& folder, LockMode mode, std::unique_ptr<DoorLock>& lock) {
  auto taken = TakeDoorLock(folder, mode, 0);
  if (!taken) return Outcome::kFailed;
  if (!*taken) return Outcome::kBusy;
  lock = std::move(*taken);
  return Outcome::kTaken;
}

TEST(DoorLock, SharedHoldersTogetherExclusiveAlone) {
  testing_support::TempDir dir;
  std::unique_ptr<DoorLock> first, second, writer;
  ASSERT_EQ(TryTake(dir.path(), LockMode::kShared, first), Outcome::kTaken);
  EXPECT_EQ(TryTake(dir.path(), LockMode::kShared, second), Outcome::kTaken);
  EXPECT_EQ(TryTake(dir.path(), LockMode::kExclusive, writer), Outcome::kBusy);
  first.reset();
  second.reset();
  EXPECT_EQ(TryTake(dir.path(), LockMode::kExclusive, writer), Outcome::kTaken);
  std::unique_ptr<DoorLock> reader;
  EXPECT_EQ(TryTake(dir.path(), LockMode::kShared, reader), Outcome::kBusy);
}

TEST(DoorLock, MissingFolderFailsWithTheReason) {
  const auto lock = TakeDoorLock("/nonexistent/door", LockMode::kShared, 0);
  ASSERT_FALSE(lock);
  EXPECT_NE(lock.failure().text().find("nexaverse.lck"), std::string::npos);
}

TEST(DoorLock, ParentHoldIsReadFromTheEnvironment) {
  EXPECT_FALSE(universe::LockHeldByParent({}));
  EXPECT_FALSE(universe::LockHeldByParent({{"NEXAVERSE_LOCK_HELD", "0"}}));
  EXPECT_TRUE(universe::LockHeldByParent({{"NEXAVERSE_LOCK_HELD", "1"}}));
}

}  // namespace

namespace {

// A reader that must write (nexin finishing a cut-off move) turns its hold exclusive.
TEST(DoorLock, AReaderUpgradesOnceTheOtherReadersHaveGone) {
  testing_support::TempDir dir;
  std::unique_ptr<DoorLock> reader, other, writer;
  ASSERT_EQ(TryTake(dir.path(), LockMode::kShared, reader), Outcome::kTaken);
  ASSERT_EQ(TryTake(dir.path(), LockMode::kShared, other), Outcome::kTaken);
  EXPECT_FALSE(reader->Upgrade(0));
  // Still a reader: a writer is kept out.
  EXPECT_EQ(TryTake(dir.path(), LockMode::kExclusive, writer), Outcome::kBusy);
  other.reset();
  EXPECT_TRUE(reader->Upgrade(0));
  EXPECT_EQ(TryTake(dir.path(), LockMode::kShared, other), Outcome::kBusy);
}

}  // namespace
