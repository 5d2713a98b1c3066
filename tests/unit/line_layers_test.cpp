// The layers wrapped around the opened channel: the "telnet:" prefix and the character set.
#include "platform/line/line_layers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "tests/support/fake_line.h"

namespace {

using testing_support::FakeLine;

const std::string kDo = "\xff\xfd";  // IAC DO
// Option 31, the window size. After kDo it completes a three-byte telnet command.
const std::string kNaws = "\x1f";

struct LayerCase {
  std::string channel;
  std::string left;
  bool telnet;
};

// The prefix counts only at the very start, so /dev/telnet:x keeps its text. The prefix alone
// leaves an empty channel with telnet still on.
TEST(LineLayers, TakesTheTelnetPrefixOffTheChannelForm) {
  const std::vector<LayerCase> cases = {
      {"telnet:fd:5", "fd:5", true},
      {"telnet:/dev/ttyS0", "/dev/ttyS0", true},
      {"telnet:stdio", "stdio", true},
      {"telnet:", "", true},
      {"fd:5", "fd:5", false},
      {"", "", false},
      {"/dev/telnet:x", "/dev/telnet:x", false},
  };
  for (const LayerCase& test : cases) {
    SCOPED_TRACE(test.channel);
    // TakeLineLayers cuts the prefix off the string it is given, so it gets a copy and the table
    // row stays as it was.
    std::string channel = test.channel;
    const platform::LineLayers layers = platform::TakeLineLayers(channel, {});
    EXPECT_EQ(channel, test.left);
    EXPECT_EQ(layers.telnet, test.telnet);
    EXPECT_EQ(layers.charset, platform::Charset::kCp437);
    EXPECT_EQ(layers.notice, "");
  }
}

// The fake line inside the layers that a channel setting and the environment ask for.
struct LayeredLine {
  LayeredLine(std::string channel, const platform::Environment& environment)
      : line(platform::WrapLine(platform::TakeLineLayers(channel, environment),
                                fake.OpenChannel())) {}
  // The order of these members matters: fake needs the clock, and line is built from fake's
  // channel. They are destroyed in reverse, so line goes first.
  platform::FakeClock clock;
  FakeLine fake{clock};
  std::unique_ptr<platform::Line> line;
};

TEST(LineLayers, TelnetAndUtf8TogetherSendGlyphsWithoutA255) {
  LayeredLine layered("telnet:fd:3", {{"LINTEL_CHARSET", "utf8"}});
  // Byte C9 becomes E2 95 94 and byte FF becomes C2 A0. The character set is applied before the
  // telnet layer, which then finds no 255 to double.
  ASSERT_TRUE(layered.line->Send("\xc9\xff"));
  // ╔ and the no-break space that code page 437 puts at 255.
  EXPECT_EQ(layered.fake.sent(), "\xe2\x95\x94\xc2\xa0");
  layered.fake.Arrive("a" + kDo + kNaws + "b");
  std::string data;
  ASSERT_TRUE(layered.line->Receive(data, 0));
  EXPECT_EQ(data, "ab");
}

TEST(LineLayers, NoLineStaysNoLine) {
  const platform::LineLayers layers{
      .telnet = true, .charset = platform::Charset::kUtf8, .notice = ""};
  // Both layers are asked for, yet none is built around a null channel, so the caller can still
  // test the result for null.
  EXPECT_EQ(platform::WrapLine(layers, nullptr), nullptr);
}

TEST(LineLayers, TheDefaultCharsetSendsBytesAsTheyAre) {
  LayeredLine layered("stdio", {{"LINTEL_CHARSET", "cp437"}});
  ASSERT_TRUE(layered.line->Send("\xc9\xcd\xbb"));
  EXPECT_EQ(layered.fake.sent(), "\xc9\xcd\xbb");
}

}  // namespace
