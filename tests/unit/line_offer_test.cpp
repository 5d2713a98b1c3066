// The caller's line for a program that never waits on it (the game's relay): Offer takes
// what the channel can write now, each layer holding what it made and the channel did not
// take; Take reads at most what is asked. Faults come back as results.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/line/charset_line.h"
#include "platform/line/serial_ports.h"
#include "platform/line/telnet_line.h"
#include "tests/support/fake_line.h"
#include "tests/support/opened.h"

namespace {

using platform::Line;
using platform::LineProgress;
using platform::LineState;
using testing_support::FakeLine;

using Layer = std::function<std::unique_ptr<Line>(std::unique_ptr<Line>)>;

std::unique_ptr<Line> Telnet(std::unique_ptr<Line> line) {
  return std::make_unique<platform::TelnetLine>(std::move(line));
}
std::unique_ptr<Line> Utf8(std::unique_ptr<Line> line) {
  return std::make_unique<platform::Utf8Line>(std::move(line));
}
std::unique_ptr<Line> AutoDecidedUtf8(std::unique_ptr<Line> line) {
  auto decided = std::make_unique<platform::AutoCharsetLine>(std::move(line));
  decided->DecideCharset(platform::Charset::kUtf8, 0);
  return decided;
}

struct LineOfferTest : ::testing::Test {
  platform::FakeClock clock;
  FakeLine fake{clock};

  // What the channel gets for `text` offered to `line` until all is taken and written.
  std::string OfferAll(Line& line, const std::string& text) {
    size_t taken = 0;
    for (int offers = 0; taken < text.size() || line.OutputHeld(); ++offers) {
      EXPECT_LT(offers, 100000) << "no progress";
      if (offers >= 100000) break;
      const LineProgress progress = line.Offer(std::string_view(text).substr(taken));
      EXPECT_EQ(progress.state, LineState::kUp);
      taken += progress.taken;
    }
    return fake.sent();
  }
};

TEST_F(LineOfferTest, EachLayerSendsWhatItsSendWouldHoweverLittleTheChannelTakes) {
  struct Case {
    const char* what;
    Layer layer;
    std::string text;
  };
  // Byte 255 doubled by the telnet layer and glyphs of two and three bytes, cut anywhere
  // by the channel; long enough to need several of a layer's pieces.
  std::string long_text;
  for (int i = 0; i < 700; ++i) long_text += "\xc9\xff\x82 ";
  const std::vector<Case> cases = {
      {"telnet", Telnet, long_text},
      {"utf8", Utf8, long_text},
      {"auto, decided utf8", AutoDecidedUtf8, long_text},
      {"utf8 over telnet", [](auto line) { return Utf8(Telnet(std::move(line))); }, long_text},
  };
  for (const Case& c : cases) {
    for (const size_t room : {size_t{1}, size_t{2}, size_t{7}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.what) + ", room " + std::to_string(room));
      fake.ClearSent();
      fake.TakeAtMostPerOffer(std::string::npos);
      ASSERT_TRUE(c.layer(fake.OpenChannel())->Send(c.text));
      const std::string sent_whole = fake.sent();
      fake.ClearSent();
      fake.TakeAtMostPerOffer(room);
      const std::unique_ptr<Line> line = c.layer(fake.OpenChannel());
      const std::string offered = OfferAll(*line, c.text);
      // Compared by size and first difference: the texts are long.
      EXPECT_EQ(offered.size(), sent_whole.size());
      EXPECT_EQ(std::mismatch(offered.begin(), offered.end(), sent_whole.begin(), sent_whole.end())
                        .first -
                    offered.begin(),
                static_cast<std::ptrdiff_t>(std::min(offered.size(), sent_whole.size())));
    }
  }
}

TEST_F(LineOfferTest, WhatALayerHoldsGoesBeforeALaterSend) {
  platform::Utf8Line line{fake.OpenChannel()};
  fake.TakeAtMostPerOffer(1);
  // Two bytes of the box corner's three go out: one is held.
  EXPECT_EQ(line.Offer("\xc9").taken, 1u);
  EXPECT_TRUE(line.OutputHeld());
  fake.TakeAtMostPerOffer(std::string::npos);
  ASSERT_TRUE(line.Send("!"));
  EXPECT_EQ(fake.sent(), "\xe2\x95\x94!");
  EXPECT_FALSE(line.OutputHeld());
}

TEST_F(LineOfferTest, AFullChannelTakesNothingAndNothingIsHeld) {
  platform::TelnetLine line{fake.OpenChannel()};
  fake.TakeAtMostPerOffer(0);
  const LineProgress progress = line.Offer("abc\xff");
  EXPECT_EQ(progress.state, LineState::kUp);
  EXPECT_EQ(progress.taken, 0u);
  EXPECT_FALSE(line.OutputHeld());
}

TEST_F(LineOfferTest, TheTelnetLayersAnswersWaitForRoomInsteadOfTheLine) {
  platform::TelnetLine line{fake.OpenChannel()};
  fake.TakeAtMostPerOffer(0);
  // The caller offers to send its window size: the refusal is owed, and the channel full.
  fake.Arrive("x\xff\xfb\x1fy");
  std::string typed;
  EXPECT_EQ(line.Take(typed, 100).state, LineState::kUp);
  EXPECT_EQ(typed, "xy");
  EXPECT_TRUE(line.OutputHeld());
  EXPECT_EQ(fake.sent(), "");
  fake.TakeAtMostPerOffer(std::string::npos);
  EXPECT_EQ(line.Offer("").state, LineState::kUp);
  EXPECT_EQ(fake.sent(), "\xff\xfe\x1f");
  EXPECT_FALSE(line.OutputHeld());
}

TEST_F(LineOfferTest, TakeReadsNoMoreThanAsked) {
  const std::unique_ptr<Line> line = Telnet(fake.OpenChannel());
  fake.Arrive("abcdef");
  std::string typed;
  EXPECT_EQ(line->Take(typed, 4).taken, 4u);
  EXPECT_EQ(line->Take(typed, 0).taken, 0u);
  EXPECT_EQ(line->Take(typed, 100).taken, 2u);
  EXPECT_EQ(typed, "abcdef");
}

TEST_F(LineOfferTest, AHangUpAndAFaultComeBackThroughEveryLayer) {
  for (const Layer& layer : std::vector<Layer>{Telnet, Utf8, AutoDecidedUtf8}) {
    FakeLine channel{clock};
    const std::unique_ptr<Line> line = layer(channel.OpenChannel());
    channel.FailOffers({"write to the caller's line", EINVAL});
    const LineProgress failed = line->Offer("abc");
    EXPECT_EQ(failed.state, LineState::kFailed);
    EXPECT_EQ(failed.failure.text(), "write to the caller's line: Invalid argument");
    channel.DropCarrier();
    std::string typed;
    EXPECT_EQ(line->Take(typed, 10).state, LineState::kGone);
  }
}

// The descriptor channel on a socket pair: the caller holds `caller`.
struct DescriptorOfferTest : ::testing::Test {
  DescriptorOfferTest() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    caller = ends[0];
    line = testing_support::Opened(
        platform::DescriptorLine::Open(ends[1], ends[1], platform::Ownership::kOwned, {}));
  }
  ~DescriptorOfferTest() override {
    if (caller >= 0) close(caller);
  }
  int caller = -1;
  std::unique_ptr<platform::DescriptorLine> line;
};

TEST_F(DescriptorOfferTest, ACallerWhoDoesNotReadFillsTheSocketAndOfferNeverWaits) {
  const std::string block(64 * 1024, 'x');
  size_t offered = 0;
  LineProgress progress;
  do {
    progress = line->Offer(block);
    offered += progress.taken;
    ASSERT_EQ(progress.state, LineState::kUp);
  } while (progress.taken > 0 && offered < (64u << 20));
  EXPECT_EQ(progress.taken, 0u);  // full: nothing taken, and back at once
  EXPECT_EQ(line->OutputDescriptor(), line->InputDescriptor());
  EXPECT_FALSE(line->WatchesCarrierLine());  // a socket's hang-up is a poll event
}

TEST_F(DescriptorOfferTest, TakeReadsAtMostWhatIsAskedAndAHangUpIsGone) {
  ASSERT_EQ(write(caller, "0123456789", 10), 10);
  std::string typed;
  EXPECT_EQ(line->Take(typed, 4).taken, 4u);
  EXPECT_EQ(line->Take(typed, 100).taken, 6u);
  EXPECT_EQ(line->Take(typed, 100).taken, 0u);  // nothing there: no wait
  EXPECT_EQ(typed, "0123456789");
  close(caller);
  caller = -1;
  EXPECT_EQ(line->Take(typed, 100).state, LineState::kGone);
  EXPECT_EQ(line->Offer("x").state, LineState::kGone);
}

TEST(DescriptorOffer, AWriteFaultThatIsNoHangUpIsAFailure) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  // A line whose output was opened for reading only: its writes fail with EBADF.
  const int read_only = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const std::unique_ptr<platform::DescriptorLine> line = testing_support::Opened(
      platform::DescriptorLine::Open(ends[1], read_only, platform::Ownership::kOwned, {}));
  const LineProgress progress = line->Offer("x");
  EXPECT_EQ(progress.state, LineState::kFailed);
  EXPECT_EQ(progress.failure.os_errno, EBADF);
  EXPECT_EQ(progress.failure.call, "write to the caller's line");
  close(ends[0]);
}

}  // namespace
