// The second caller's wait for the game, in-process on the fake line and clock.
#include "nexaverse/busy_door.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/door_fixture.h"
#include "tests/support/door_sys_sample.h"
#include "tests/support/remote_call.h"
#include "tests/unit/core_samples.h"

namespace {

using nexaverse::GameWait;
using testing_support::VisibleText;

class WaitingDoor : public ::testing::Test {
 protected:
  WaitingDoor() {
    core_samples::WriteConfig(fixture, "C:\\DOOR.SYS");
    testing_support::WriteLines(fixture.Path("DOOR.SYS"), testing_support::SampleDoorSys());
    wait.wait_seconds = 30;
    wait.signalled = [this] { return signal_after_ms && Elapsed() >= *signal_after_ms; };
    wait.try_take = [this] { return free_after_ms && Elapsed() >= *free_after_ms; };
  }
  int64_t Elapsed() { return fixture.clock.MonotonicMs() - start_ms; }
  int Run() {
    fixture.MakeDoor("CONFIG.CFG");
    start_ms = fixture.clock.MonotonicMs();
    return fixture.Run([&](lintel::Door& door) { nexaverse::RunWaitingDoor(door, wait); });
  }
  std::string Seen() { return VisibleText(fixture.line.sent()); }

  testing_support::DoorFixture fixture;
  GameWait wait;
  int64_t start_ms = 0;
  std::optional<int64_t> free_after_ms;
  std::optional<int64_t> signal_after_ms;
};

TEST_F(WaitingDoor, TheCallerSeesTheWaitAtOnceAndPlaysWhenTheGameIsFree) {
  free_after_ms = 2500;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(wait.end, GameWait::End::kTaken);
  // Told at once, and the count went down while the other call ended.
  const std::string seen = Seen();
  EXPECT_NE(seen.find(std::string(nexaverse::kInUseText)), std::string::npos) << seen;
  EXPECT_NE(seen.find(nexaverse::WaitingText(30)), std::string::npos) << seen;
  EXPECT_NE(seen.find(nexaverse::WaitingText(28)), std::string::npos) << seen;
  EXPECT_EQ(seen.find(nexaverse::kBusyText), std::string::npos) << seen;
  EXPECT_LT(Elapsed(), 2700);  // tried often, taken soon after it was free
}

TEST_F(WaitingDoor, EndsForEachReasonAtOnce) {
  struct Case {
    const char* name;
    std::optional<int64_t> free_after_ms, signal_after_ms, hang_up_after_ms;
    int wait_seconds;
    GameWait::End end;
    int64_t ended_by_ms;  // without the busy notice's hold
  };
  const Case cases[] = {
      {"the wait runs out", std::nullopt, std::nullopt, std::nullopt, 3, GameWait::End::kTurnedAway,
       3200},
      {"no wait at all", std::nullopt, std::nullopt, std::nullopt, 0, GameWait::End::kTurnedAway,
       200},
      {"the BBS ends the door", std::nullopt, 1000, std::nullopt, 30, GameWait::End::kLeft, 1200},
      {"the caller hangs up", std::nullopt, std::nullopt, 1500, 30, GameWait::End::kLeft, 1700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture.line.ClearSent();
    free_after_ms = c.free_after_ms;
    signal_after_ms = c.signal_after_ms;
    wait.wait_seconds = c.wait_seconds;
    wait.end = GameWait::End::kLeft;
    if (c.hang_up_after_ms) {
      // The carrier drops at that time: the fake line sees it at the next look after it.
      const int64_t drop_at = *c.hang_up_after_ms;
      wait.signalled = [this, drop_at] {
        if (Elapsed() >= drop_at) fixture.line.DropCarrier();
        return false;
      };
    }
    Run();
    EXPECT_EQ(wait.end, c.end);
    const bool busy = c.end == GameWait::End::kTurnedAway;
    EXPECT_EQ(Seen().find(nexaverse::kBusyText) != std::string::npos, busy) << Seen();
    // The busy notice holds 3 s for reading; the other ends hold nothing.
    EXPECT_LT(Elapsed(), c.ended_by_ms + (busy ? 3000 : 0));
  }
}

}  // namespace
