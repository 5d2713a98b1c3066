/*
 * Feeds scripted bytes to a TelnetLine through a FakeLine and checks both directions: the data
 * handed to the program and the bytes sent back. A table of streams runs twice, once whole and
 * once cut at each position, because a telnet command may be spread over several reads and the
 * parser has to keep its state between them. The single tests cover the probe reply, output,
 * discarded input and a lost carrier. Fixture and table rows share one fake line, so the rows
 * clear its sent bytes before each stream.
 */
#include "platform/line/telnet_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "tests/support/fake_line.h"

namespace {

using platform::TelnetLine;
using testing_support::FakeLine;

// Readable telnet bytes for the tables.
const std::string kIac = "\xff";
const std::string kWill = kIac + "\xfb";
const std::string kWont = kIac + "\xfc";
const std::string kDo = kIac + "\xfd";
const std::string kDont = kIac + "\xfe";
const std::string kSb = kIac + "\xfa";
const std::string kSe = kIac + "\xf0";
const std::string kNaws = "\x1f";
const std::string kTerminalType = "\x18";
const std::string kEcho = "\x01";
const std::string kSuppressGoAhead = "\x03";
// The count form is needed: a plain "\0" literal would end at its first byte and give an empty
// string.
const std::string kBinary = std::string(1, '\0');
const std::string kProbeReply = "\x1b[12;40R";

struct TelnetLineTest : ::testing::Test {
  platform::FakeClock clock;
  FakeLine fake{clock};
  TelnetLine line{fake.OpenChannel()};

  // Everything the caller sent, read in pieces split after each byte count in `splits`.
  std::string ReceiveInPieces(const std::string& stream, const std::vector<size_t>& splits) {
    // The splits are rising offsets into the stream: 2, 5 and 7 give the pieces [0,2), [2,5),
    // [5,7) and the rest, set to arrive at 0, 10, 20 and 30.
    size_t start = 0;
    int64_t at = 0;
    for (const size_t split : splits) {
      fake.Arrive(stream.substr(start, split - start), at);
      start = split;
      at += 10;
    }
    fake.Arrive(stream.substr(start), at);
    std::string data;
    for (size_t read = 0; read <= splits.size(); ++read) EXPECT_TRUE(line.Receive(data, 10));
    return data;
  }
};

struct DecodeCase {
  const char* name;
  std::string stream;
  std::string data;
  std::string answers;
};

const std::vector<DecodeCase> kDecodeCases = {
    {"plain text", "hello", "hello", ""},
    {"IAC IAC is a data 255", "a" + kIac + kIac + "b",
     "a\xff"
     "b",
     ""},
    {"refused offer", "x" + kWill + kNaws + "y", "xy", kDont + kNaws},
    {"refused request", kDo + kTerminalType + "y", "y", kWont + kTerminalType},
    {"DONT and WONT are never answered", kDont + kNaws + kWont + kTerminalType + "z", "z", ""},
    {"supported options are accepted silently",
     kDo + kEcho + kDo + kSuppressGoAhead + kWill + kBinary + kDo + kBinary + "ok", "ok", ""},
    {"subnegotiation with an escaped 255 inside",
     "a" + kSb + kTerminalType + std::string(1, '\0') + "ANSI" + kIac + kIac + "R" + kSe + "b",
     "ab", ""},
    {"two-byte commands", "a" + kIac + "\xf1" + kIac + "\xf6" + kIac + "\xf9" + "b", "ab", ""},
    {"Enter as CR NUL or CR LF",
     std::string("1\r\0"
                 "2\r\n3",
                 7),
     "1\r2\r\n3", ""},
    {"CR before a command", "\r" + kIac + "\xf1" + "x", "\rx", ""},
    {"each refusal once",
     kDo + kTerminalType + kDo + kTerminalType + kWill + kTerminalType + kWill + kTerminalType, "",
     kWont + kTerminalType + kDont + kTerminalType},
};

TEST_F(TelnetLineTest, TakesTheProtocolOutOfTheDataAndRefusesOnce) {
  for (const DecodeCase& test : kDecodeCases) {
    SCOPED_TRACE(test.name);
    // A line remembers what it has refused, so each row needs a new one: "refused request" and
    // "each refusal once" both expect a WONT for the terminal type.
    TelnetLine fresh{fake.OpenChannel()};
    fake.ClearSent();
    fake.Arrive(test.stream);
    std::string data;
    EXPECT_TRUE(fresh.Receive(data, 0));
    EXPECT_EQ(data, test.data);
    EXPECT_EQ(fake.sent(), test.answers);
  }
}

TEST_F(TelnetLineTest, ReadsAcrossEverySplitOfTheStream) {
  for (const DecodeCase& test : kDecodeCases) {
    for (size_t split = 1; split < test.stream.size(); ++split) {
      SCOPED_TRACE(std::string(test.name) + ", split after " + std::to_string(split));
      TelnetLine fresh{fake.OpenChannel()};
      fake.ClearSent();
      fake.Arrive(test.stream.substr(0, split));
      fake.Arrive(test.stream.substr(split), 10);
      std::string data;
      EXPECT_TRUE(fresh.Receive(data, 0));
      // The second piece is due at 10, within the 20 given here. The first read must hold back a
      // half command without reporting it as data.
      EXPECT_TRUE(fresh.Receive(data, 20));
      EXPECT_EQ(data, test.data);
      EXPECT_EQ(fake.sent(), test.answers);
    }
  }
}

TEST_F(TelnetLineTest, TheProbeReplyComesThroughNegotiationsAroundIt) {
  fake.AnswerProbe(kWill + kNaws + kDo + kTerminalType + "\x1b[12;" + kSb + kNaws +
                   std::string("\0\x50\0\x19", 4) + kSe + "40R" + kWill + "\x27");
  ASSERT_TRUE(line.Send("\x1b[6n"));
  std::string reply;
  while (reply.find('R') == std::string::npos && clock.MonotonicMs() < 2000) {
    ASSERT_TRUE(line.Receive(reply, 100));
  }
  EXPECT_EQ(reply, kProbeReply);
  // The probe goes out first, then the refusals in the order the offers came. The subnegotiation
  // in the middle of the reply gets no answer.
  EXPECT_EQ(fake.sent(), "\x1b[6n" + kDont + kNaws + kWont + kTerminalType + kDont + "\x27");
}

TEST_F(TelnetLineTest, ACommandSplitOverThreeReadsIsNoData) {
  const std::string stream = "a" + kSb + kNaws + "xyz" + kSe + "b";
  // The cuts fall between IAC and SB, inside the payload after x, and just before the closing IAC.
  EXPECT_EQ(ReceiveInPieces(stream, {2, 5, 7}), "ab");
}

TEST_F(TelnetLineTest, DoublesByte255OnOutput) {
  ASSERT_TRUE(
      line.Send("a\xff"
                "b\xff\xff"));
  EXPECT_EQ(fake.sent(),
            "a\xff\xff"
            "b\xff\xff\xff\xff");
  fake.ClearSent();
  ASSERT_TRUE(line.Send("plain"));
  EXPECT_EQ(fake.sent(), "plain");
}

TEST_F(TelnetLineTest, DiscardingInputForgetsAHalfReadCommand) {
  fake.Arrive("a" + kSb + kNaws);
  std::string data;
  ASSERT_TRUE(line.Receive(data, 0));
  // Without the reset the parser would still be inside the subnegotiation and take the b as its
  // payload.
  line.DiscardInput();
  fake.Arrive("b");
  ASSERT_TRUE(line.Receive(data, 0));
  EXPECT_EQ(data, "ab");
}

TEST_F(TelnetLineTest, ALostCarrierStillHandsOverTheLastData) {
  fake.Arrive("bye" + kDo + kNaws);
  fake.DropCarrier();
  std::string data;
  // False reports the lost carrier, but data is filled all the same, so a caller has to use it
  // before giving up.
  EXPECT_FALSE(line.Receive(data, 0));
  EXPECT_EQ(data, "bye");
  EXPECT_FALSE(line.Send("x"));
}

}  // namespace
