#include <gtest/gtest.h>

#include <algorithm>

#include "lintel/display.h"
#include "lintel/lintel.h"
#include "lintel/serial.h"
#include "tests/support/door_fixture.h"
#include "tests/support/door_sys_sample.h"
#include "tests/unit/core_samples.h"

namespace {

using testing_support::DoorFixture;

struct CounterCase {
  const char* name;
  platform::LocalTime door_start;
  int logon_minute;
  int minutes_left_at_start;
  int minutes_later;
  int minutes_used;
  int minutes_left;
};

TEST(UpdateTimeCounters, CountsTheDoorsMinutesAgainstTheTimeLeft) {
  const CounterCase cases[] = {
      {"8 of 10 minutes", {1993, 12, 20, 10, 0, 0}, 595, 10, 8, 13, 2},
      {"all 10 minutes", {1993, 12, 20, 10, 0, 0}, 595, 10, 10, 15, 0},
      {"never negative", {1993, 12, 20, 10, 0, 0}, 595, 10, 25, 30, 0},
      {"door crosses midnight", {1993, 12, 20, 23, 58, 0}, 1430, 60, 5, 13, 55},
      {"logon before midnight", {1993, 12, 21, 0, 5, 0}, 1430, 60, 5, 20, 55},
      {"no time passed", {1993, 12, 20, 3, 20, 5}, 200, 999, 0, 0, 999},
  };
  for (const CounterCase& c : cases) {
    DoorFixture fixture(c.door_start);
    lintel::Door& door = fixture.MakeDoor("CONFIG.CFG");
    door.call.DoorStartMinute = static_cast<int16_t>(c.door_start.MinuteOfDay());
    door.call.LogonMinute = static_cast<int16_t>(c.logon_minute);
    door.call.MinutesLeftAtStart = static_cast<int16_t>(c.minutes_left_at_start);
    fixture.clock.AdvanceMinutes(c.minutes_later);
    lintel::UpdateTimeCounters(door);
    EXPECT_EQ(door.call.MinutesUsed, c.minutes_used) << c.name;
    EXPECT_EQ(door.call.MinutesLeft, c.minutes_left) << c.name;
  }
}

// A door started at 23:58 and updated at 00:03 has been in for 5 minutes, not -1435.
TEST(UpdateTimeCounters, ClockMinuteCrossesMidnight) {
  DoorFixture fixture({1993, 12, 20, 23, 58, 0});
  lintel::Door& door = fixture.MakeDoor("CONFIG.CFG");
  door.call.DoorStartMinute = 1438;
  door.call.LogonMinute = 1438;
  door.call.MinutesLeftAtStart = 5;
  fixture.clock.AdvanceMinutes(5);
  lintel::UpdateTimeCounters(door);
  EXPECT_EQ(door.call.MinutesUsed, 5);  // 1443 - 1438
  EXPECT_EQ(door.call.MinutesLeft, 0);
}

// The time of day jumps while the caller is in the door (an NTP correction, a daylight-saving
// change, a sysop setting the date): the minutes count only the time that really passed.
TEST(UpdateTimeCounters, AStepOfTheClockChangesNoMinutes) {
  struct StepCase {
    const char* name;
    int64_t step_ms;
  };
  const StepCase cases[] = {
      {"two minutes back (NTP)", -2 * 60000},
      {"an hour back (daylight saving ends)", -3600000},
      {"an hour forward (daylight saving begins)", 3600000},
      {"a day back", -86400000},
      {"a year forward", int64_t{365} * 86400000},
      {"to just before the start", -8 * 60000 - 1},
  };
  for (const StepCase& c : cases) {
    // 8 minutes in the door of 10 at 10:00, logged on at 9:55; the step comes between.
    for (const int minutes_before_step : {0, 3, 8}) {
      SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(minutes_before_step));
      DoorFixture fixture({1993, 12, 20, 10, 0, 0});
      lintel::Door& door = fixture.MakeDoor("CONFIG.CFG");
      door.call.DoorStartMinute = 600;
      door.call.LogonMinute = 595;
      door.call.MinutesLeftAtStart = 10;
      fixture.clock.AdvanceMinutes(minutes_before_step);
      fixture.clock.StepTimeOfDay(c.step_ms);
      lintel::UpdateTimeCounters(door);
      EXPECT_EQ(door.call.MinutesUsed, 5 + minutes_before_step);
      EXPECT_EQ(door.call.MinutesLeft, 10 - minutes_before_step);
      fixture.clock.AdvanceMinutes(8 - minutes_before_step);
      lintel::UpdateTimeCounters(door);
      EXPECT_EQ(door.call.MinutesUsed, 13);
      EXPECT_EQ(door.call.MinutesLeft, 2);
    }
  }
}

// The minute turns with the time of day, to the millisecond, as long as nobody sets it.
TEST(UpdateTimeCounters, MinutesTurnWhenTheClockShowsTheNextMinute) {
  DoorFixture fixture({1993, 12, 20, 10, 0, 59});
  fixture.clock.Advance(999);  // 10:00:59.999
  lintel::Door& door = fixture.MakeDoor("CONFIG.CFG");
  door.call.DoorStartMinute = 600;
  door.call.LogonMinute = 600;
  door.call.MinutesLeftAtStart = 10;
  lintel::UpdateTimeCounters(door);
  EXPECT_EQ(door.call.MinutesUsed, 0);
  fixture.clock.Advance(1);
  lintel::UpdateTimeCounters(door);
  EXPECT_EQ(door.call.MinutesUsed, 1);
  EXPECT_EQ(door.call.MinutesLeft, 9);
}

// A door started from C:\DOOR.SYS, the sample.
void MakeDoorOnTheSample(DoorFixture& fixture) {
  core_samples::WriteConfig(fixture, "C:\\DOOR.SYS");
  testing_support::WriteLines(fixture.Path("DOOR.SYS"), testing_support::SampleDoorSys());
  fixture.MakeDoor("CONFIG.CFG");
}

// Line 19 of the DOOR.SYS written back: the minutes left ("" when it has no such line).
std::string MinutesLeftWrittenBack(DoorFixture& fixture) {
  const auto lines =
      testing_support::SplitCrLf(testing_support::ReadBytes(fixture.Path("DOOR.SYS")));
  return lines.size() >= 19 ? lines[18] : "";
}

// A whole call: the clock set two minutes back while the caller is in the door. The BBS gets
// the minutes really left, not 0; what is shown of the time of day follows the clock.
TEST(UpdateTimeCounters, TheDropFileGoesBackWithTheMinutesReallyLeft) {
  for (const int64_t step_ms : {int64_t{-2 * 60000}, int64_t{-8 * 60000}, int64_t{3600000}}) {
    DoorFixture fixture;
    MakeDoorOnTheSample(fixture);
    const int exit_code = fixture.Run([&](lintel::Door& door) {
      lintel::StartDoor(door);
      fixture.clock.AdvanceMinutes(3);
      fixture.clock.StepTimeOfDay(step_ms);
      fixture.clock.AdvanceMinutes(4);
      lintel::ExitDoor(door, "N");
    });
    EXPECT_EQ(exit_code, lintel::kExitOrderly);
    // 60 minutes left at start, 7 spent in the door.
    EXPECT_EQ(MinutesLeftWrittenBack(fixture), "53") << step_ms;
  }
}

// The caller hangs up while text is being sent: the sysop sees why, the drop file goes back
// with the counters of that moment and nothing more reaches the line.
TEST(HandleCarrierLoss, EndsTheCallThroughTheWriteBack) {
  DoorFixture fixture;
  MakeDoorOnTheSample(fixture);
  bool after_loss = false;
  const int exit_code = fixture.Run([&](lintel::Door& door) {
    lintel::StartDoor(door);
    fixture.clock.AdvanceMinutes(7);
    fixture.line.ClearSent();
    fixture.line.DropCarrierAfter(3);
    lintel::SerialSendString(door, "Hello there");
    after_loss = true;
    lintel::SerialSendString(door, "more");
  });
  EXPECT_EQ(exit_code, lintel::kExitOrderly);
  EXPECT_FALSE(after_loss);
  EXPECT_EQ(fixture.line.sent(), "Hel");
  EXPECT_EQ(fixture.screen.RowText(10).find("Carrier lost ... Loading The Test BBS"), 19u);
  EXPECT_EQ(MinutesLeftWrittenBack(fixture), "53");  // 60 left at start, 7 spent in the door
  EXPECT_EQ(fixture.line.closes(), 1);
}

// A door that held the event (NEXOUT over its file work) and then finds the carrier gone
// calls the handler itself. Its own sends to the dead line (the local screen's clear) must
// not start it again: the sysop is told once, and the drop file written back once.
TEST(HandleCarrierLoss, RunsOnceWhenADoorCallsIt) {
  DoorFixture fixture;
  MakeDoorOnTheSample(fixture);
  const int exit_code = fixture.Run([&](lintel::Door& door) {
    lintel::StartDoor(door);
    ASSERT_EQ(door.call.LocalDisplay, -1);
    door.serial.event_armed = false;
    fixture.line.DropCarrier();
    lintel::SerialSendString(door, "to nobody");
    door.serial.event_armed = true;
    lintel::HandleCarrierLoss(door);
  });
  EXPECT_EQ(exit_code, lintel::kExitOrderly);
  EXPECT_EQ(std::count(fixture.sysop_notes.begin(), fixture.sysop_notes.end(), "carrier lost"), 1);
  EXPECT_EQ(fixture.screen.RowText(10).find("Carrier lost ... Loading The Test BBS"), 19u);
  EXPECT_EQ(fixture.line.closes(), 1);
}

TEST(HandleCarrierLoss, SaysNothingLocallyWithoutTheLocalDisplay) {
  DoorFixture fixture;
  fixture.MakeDoor("CONFIG.CFG");
  const int exit_code = fixture.Run([&](lintel::Door& d) {
    core_samples::OpenRemoteCall(d);
    d.call.LocalDisplay = 0;
    d.call.BbsName = "The Test BBS";
    fixture.line.DropCarrier();
    lintel::SerialSendString(d, "x");
  });
  EXPECT_EQ(exit_code, lintel::kExitOrderly);
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(fixture.screen.RowText(row).find("Carrier lost"), std::string::npos) << row;
  }
}

TEST(HandleCarrierLoss, ALocalCallWatchesNoCarrier) {
  DoorFixture fixture;
  fixture.MakeDoor("CONFIG.CFG LOCAL");
  const int exit_code = fixture.Run([&](lintel::Door& door) {
    lintel::StartDoor(door);
    EXPECT_FALSE(door.serial.event_armed);
    fixture.line.DropCarrier();
    lintel::SerialSendString(door, "x");
    EXPECT_EQ(lintel::SerialByteWaiting(door), 0);
  });
  EXPECT_EQ(exit_code, lintel::kExitOrderly);
  EXPECT_EQ(fixture.line.opens(), 0);
}

}  // namespace
