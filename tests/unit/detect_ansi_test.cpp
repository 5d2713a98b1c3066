#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lintel/lintel.h"
#include "lintel/serial.h"
#include "platform/base/clock.h"
#include "platform/line/input_buffer.h"
#include "tests/support/door_fixture.h"
#include "tests/unit/core_samples.h"

namespace {

using testing_support::DoorFixture;

constexpr char kProbe[] = " \x1b[6n";
const int64_t kTwoSecondsMs = platform::TicksToMs(36);  // 1977

class DetectAnsiTest : public ::testing::Test {
 protected:
  DetectAnsiTest() : door(fixture.MakeDoor("CONFIG.CFG")) {
    core_samples::OpenRemoteCall(door);
    door.call.AnsiEnabled = 0;
  }
  int64_t Probe() {
    const int64_t start = fixture.clock.MonotonicMs();
    lintel::DetectAnsi(door);
    return fixture.clock.MonotonicMs() - start;
  }
  DoorFixture fixture;
  lintel::Door& door;
};

TEST_F(DetectAnsiTest, AReplyInTimeTurnsAnsiOnAndEndsTheWaitEarly) {
  fixture.line.AnswerProbe("\x1b[12;40R", 10);
  const int64_t waited_ms = Probe();
  EXPECT_EQ(door.call.AnsiEnabled, -1);
  EXPECT_EQ(fixture.line.sent(), kProbe);
  EXPECT_LT(waited_ms, 100);
  EXPECT_TRUE(door.serial.received.empty());  // the rest of the answer is thrown away
  EXPECT_EQ(fixture.line.pending_input(), 0u);
}

TEST_F(DetectAnsiTest, NoReplyWaitsTheFullTwoSecondsAndKeepsTheSetting) {
  EXPECT_EQ(Probe(), kTwoSecondsMs);
  EXPECT_EQ(door.call.AnsiEnabled, 0);
  EXPECT_EQ(fixture.line.sent(), kProbe);
}

TEST_F(DetectAnsiTest, NeverTurnsAnsiOffThatTheDropFileTurnedOn) {
  door.call.AnsiEnabled = -1;
  Probe();
  EXPECT_EQ(door.call.AnsiEnabled, -1);
}

TEST_F(DetectAnsiTest, ALateReplyStaysInTheReceiveBuffer) {
  fixture.line.AnswerProbe("\x1b[12;40R", 2500);
  EXPECT_EQ(Probe(), kTwoSecondsMs);
  EXPECT_EQ(door.call.AnsiEnabled, 0);
  fixture.clock.Advance(1000);
  std::string later;
  while (lintel::SerialByteWaiting(door) != 0) {
    later += static_cast<char>(lintel::SerialReadByte(door));
  }
  EXPECT_EQ(later, "\x1b[12;40R");
}

TEST_F(DetectAnsiTest, BytesBeforeTheBracketAreConsumed) {
  fixture.line.AnswerProbe("xyz\x1b[12;40R", 10);
  EXPECT_LT(Probe(), 100);
  EXPECT_EQ(door.call.AnsiEnabled, -1);
  EXPECT_TRUE(door.serial.received.empty());
}

// A reply without its "R" is no complete reply: the wait runs on, and its "[" still counts.
TEST_F(DetectAnsiTest, AnUnfinishedReplyWaitsAndStillCounts) {
  fixture.line.Arrive("noise\x1b[12", 10);
  EXPECT_EQ(Probe(), kTwoSecondsMs);
  EXPECT_EQ(door.call.AnsiEnabled, -1);
}

// Other bytes with no "[" in them are read and the setting stays.
TEST_F(DetectAnsiTest, OtherBytesAloneDoNotCount) {
  fixture.line.Arrive("hello", 10);
  EXPECT_EQ(Probe(), kTwoSecondsMs);
  EXPECT_EQ(door.call.AnsiEnabled, 0);
  EXPECT_TRUE(door.serial.received.empty());
}

// Input from before the probe is thrown away first, so an old "[" does not count.
TEST_F(DetectAnsiTest, OldInputIsFlushedFirst) {
  fixture.line.Arrive("[old");
  EXPECT_EQ(lintel::SerialByteWaiting(door), 1);
  Probe();
  EXPECT_EQ(door.call.AnsiEnabled, 0);
}

// A caller who floods the line during the probe (a 1 MB paste, then on without pause) holds
// the door no longer than the probe's own two seconds, and what the door keeps stays within
// its few KiB: the rest is dropped.
TEST_F(DetectAnsiTest, AFloodOfInputHoldsTheProbeNoLongerThanItsWait) {
  fixture.line.Arrive(std::string(1 << 20, 'x'), 5);
  for (int64_t at_ms = 6; at_ms < 10'000; at_ms += 1)
    fixture.line.Arrive(std::string(512, 'y'), at_ms);
  EXPECT_EQ(Probe(), kTwoSecondsMs);
  EXPECT_EQ(door.call.AnsiEnabled, 0);
  EXPECT_LE(door.serial.received.size(), platform::InputBuffer::kCapacity);
  EXPECT_GE(door.serial.received.dropped(), size_t{1} << 20);
}

// A caller who never pauses: the probe looks through what had arrived when its wait ended and
// is done, instead of reading on for as long as the caller sends.
TEST_F(DetectAnsiTest, ACallerWhoNeverPausesCannotHoldTheProbesEnd) {
  fixture.line.Flood(std::string(100, 'x'), 1'000'000);
  const int receives_before = fixture.line.receive_calls();
  EXPECT_EQ(Probe(), kTwoSecondsMs);
  EXPECT_LE(fixture.line.receive_calls() - receives_before, kTwoSecondsMs + 2);
  EXPECT_EQ(door.call.AnsiEnabled, 0);
}

// What arrives while the door is not reading is kept up to the buffer's size, oldest first.
TEST_F(DetectAnsiTest, InputBeyondTheBufferIsDroppedTheRestReadInOrder) {
  std::string sent;
  for (int i = 0; i < 10'000; ++i) sent += static_cast<char>('a' + i % 26);
  fixture.line.Arrive(sent);
  std::string read;
  while (lintel::SerialByteWaiting(door) != 0) {
    read += static_cast<char>(lintel::SerialReadByte(door));
    if (read.size() > sent.size()) break;
  }
  EXPECT_EQ(read, sent.substr(0, platform::InputBuffer::kCapacity));
}

// The line is open, so anything sent would show.
TEST_F(DetectAnsiTest, ALocalCallSendsNothingAndTurnsAnsiOn) {
  door.call.LocalMode = 1;
  lintel::DetectAnsi(door);
  EXPECT_EQ(door.call.AnsiEnabled, -1);
  EXPECT_EQ(fixture.line.sent(), "");
  EXPECT_EQ(fixture.clock.MonotonicMs(), 0);
}

// A door that holds the carrier-lost event (NEXOUT before its file work) and probes a line
// whose carrier has gone: nobody can answer, so nothing waits. Gone before the probe, it
// sends nothing; gone during the wait, the wait ends then.
TEST_F(DetectAnsiTest, ADeadLineIsNotWaitedOn) {
  struct Case {
    const char* what;
    std::function<void(testing_support::FakeLine&)> hang_up;
    int64_t waited_ms;
    std::string sent;
  };
  const Case cases[] = {
      {"gone before", [](auto& line) { line.DropCarrier(); }, 0, ""},
      {"gone while sending", [](auto& line) { line.DropCarrierAfter(1); }, 0, " "},
      {"gone during the wait", [](auto& line) { line.DropCarrierAfterSent("\x1b[6n", 400); }, 400,
       kProbe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorFixture probed;
    lintel::Door& dead = probed.MakeDoor("CONFIG.CFG");
    core_samples::OpenRemoteCall(dead);
    dead.serial.event_armed = false;
    c.hang_up(probed.line);
    lintel::DetectAnsi(dead);
    EXPECT_EQ(probed.clock.MonotonicMs(), c.waited_ms);
    EXPECT_EQ(probed.line.sent(), c.sent);
    EXPECT_EQ(dead.call.AnsiEnabled, 0);
    EXPECT_TRUE(dead.serial.carrier_lost);
  }
}

TEST_F(DetectAnsiTest, ACarrierLostDuringTheProbeEndsTheCall) {
  fixture.line.DropCarrierAfter(2);
  const int exit_code = fixture.Run([&](lintel::Door& probed) {
    lintel::DetectAnsi(probed);
    ADD_FAILURE() << "DetectAnsi returned after the carrier was lost";
  });
  EXPECT_EQ(exit_code, lintel::kExitOrderly);
  EXPECT_EQ(fixture.line.sent(), " \x1b");
}

}  // namespace
