// LINTEL_CHARSET=auto: the caller's character set decided inside the ANSI probe's wait by
// where one two-byte UTF-8 character moves the cursor; late replies never count as keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lintel/lintel.h"
#include "lintel/serial.h"
#include "platform/base/clock.h"
#include "platform/line/charset_line.h"
#include "tests/support/door_fixture.h"
#include "tests/support/fake_line.h"
#include "tests/unit/core_samples.h"

namespace {

using platform::Charset;
using testing_support::DoorFixture;
using testing_support::FakeLine;

constexpr char kProbe[] = " \x1b[6n";
const int64_t kTwoSecondsMs = platform::TicksToMs(36);
const std::string kFullBlock = "\xdb";  // code page 437's solid block

// A remote call whose line has the character-set layer of `setting`.
struct ProbedCall {
  explicit ProbedCall(Charset setting = Charset::kAuto) {
    fixture.ports.layers.charset = setting;
    door = &fixture.MakeDoor("CONFIG.CFG");
    core_samples::OpenRemoteCall(*door);
  }
  int64_t Probe() {
    const int64_t start = fixture.clock.MonotonicMs();
    lintel::DetectAnsi(*door);
    return fixture.clock.MonotonicMs() - start;
  }
  Charset Chosen() const { return door->serial.line->charset(); }
  // What the caller gets for one code page 437 block after the probe.
  std::string BlockAfterProbe() {
    fixture.line.ClearSent();
    lintel::SerialSendString(*door, kFullBlock);
    return fixture.line.sent();
  }
  // Every byte the door takes from the line from now on, as keys.
  std::string KeysTaken() {
    std::string keys;
    while (lintel::SerialByteWaiting(*door) != 0) {
      keys += static_cast<char>(lintel::SerialReadByte(*door));
    }
    return keys;
  }
  bool Noted(const std::string& part) const {
    for (const std::string& note : fixture.sysop_notes) {
      if (note.find(part) != std::string::npos) return true;
    }
    return false;
  }

  DoorFixture fixture;
  lintel::Door* door = nullptr;
};

struct CharsetProbeTest : ::testing::Test, ProbedCall {};

struct Terminal {
  const char* what;
  std::vector<FakeLine::ProbeReply> replies;
  Charset chosen;
  std::string sent_after_probe;  // after " ESC[6n"
  std::string block;
  std::string note;
};

TEST_F(CharsetProbeTest, WhereTheTestCharacterMovesTheCursorDecides) {
  const std::vector<Terminal> terminals = {
      {"UTF-8: one column",
       {{"\x1b[12;40R"}, {"\x1b[12;41R"}},
       Charset::kUtf8,
       "\x1b[12;40H\xc3\xa9\x1b[6n\x1b[12;40H \x1b[12;40H",
       "\xe2\x96\x88",
       "moved the cursor 1 column: sending utf8"},
      {"single-byte: two columns",
       {{"\x1b[12;40R"}, {"\x1b[12;42R"}},
       Charset::kCp437,
       "\x1b[12;40H\xc3\xa9\x1b[6n\x1b[12;40H  \x1b[12;40H",
       kFullBlock,
       "moved the cursor 2 columns: sending cp437"},
      {"a terminal that drew nothing",
       {{"\x1b[3;2R"}, {"\x1b[3;2R"}},
       Charset::kCp437,
       "\x1b[3;2H\xc3\xa9\x1b[6n\x1b[3;2H  \x1b[3;2H",
       kFullBlock,
       "moved the cursor 0 columns: sending cp437"},
      // At the last column the character would wrap: it is drawn two columns further left.
      {"cursor at column 80",
       {{"\x1b[5;80R"}, {"\x1b[5;79R"}},
       Charset::kUtf8,
       "\x1b[5;78H\xc3\xa9\x1b[6n\x1b[5;78H \x1b[5;80H",
       "\xe2\x96\x88",
       "sending utf8"},
      {"answers the first request only",
       {{"\x1b[12;40R"}},
       Charset::kCp437,
       "\x1b[12;40H\xc3\xa9\x1b[6n\x1b[12;40H  \x1b[12;40H",
       kFullBlock,
       "no second cursor-position reply within the probe's wait: sending cp437"},
  };
  for (const Terminal& terminal : terminals) {
    SCOPED_TRACE(terminal.what);
    ProbedCall test;
    test.fixture.line.AnswerProbesInTurn(terminal.replies);
    test.Probe();
    EXPECT_EQ(test.door->call.AnsiEnabled, -1);
    EXPECT_EQ(test.Chosen(), terminal.chosen);
    EXPECT_EQ(test.fixture.line.sent(), kProbe + terminal.sent_after_probe);
    EXPECT_EQ(test.BlockAfterProbe(), terminal.block);
    EXPECT_TRUE(test.Noted("LINTEL_CHARSET=auto: "))
        << ::testing::PrintToString(test.fixture.sysop_notes);
    EXPECT_TRUE(test.Noted(terminal.note));
    EXPECT_EQ(test.fixture.line.pending_input(), 0u);
  }
}

// The whole probe stays inside the two seconds it always had.
TEST_F(CharsetProbeTest, TheSecondRequestWaitsOnlyForWhatIsLeftOfTheTwoSeconds) {
  fixture.line.AnswerProbesInTurn({{"\x1b[12;40R", 1500}, {"\x1b[12;41R", 1000}});
  EXPECT_EQ(Probe(), kTwoSecondsMs);
  EXPECT_EQ(Chosen(), Charset::kCp437);
  EXPECT_TRUE(Noted("no second cursor-position reply"));
}

TEST_F(CharsetProbeTest, BothRepliesInTimeEndTheWaitEarly) {
  fixture.line.AnswerProbesInTurn({{"\x1b[12;40R", 30}, {"\x1b[12;41R", 30}});
  EXPECT_EQ(Probe(), 60);
  EXPECT_EQ(Chosen(), Charset::kUtf8);
}

TEST_F(CharsetProbeTest, ALateSecondReplyIsNeverTakenForKeys) {
  fixture.line.AnswerProbesInTurn({{"\x1b[12;40R"}, {"\x1b[12;41R", 2500}});
  Probe();
  EXPECT_EQ(Chosen(), Charset::kCp437);
  fixture.clock.Advance(3000);
  fixture.line.Arrive("y");
  EXPECT_EQ(KeysTaken(), "y");
}

// The door sends its screens and reads nothing: the late reply is taken off the line all
// the same, so the program after the door does not get it as typed keys either.
TEST_F(CharsetProbeTest, ALateReplyIsTakenOffTheLineWhileTheDoorOnlySends) {
  fixture.line.AnswerProbesInTurn({{"\x1b[12;40R"}, {"\x1b[12;41R", 2500}});
  Probe();
  fixture.clock.Advance(3000);
  fixture.line.Arrive("q");
  lintel::SerialSendString(*door, "Welcome");
  EXPECT_EQ(fixture.line.pending_input(), 0u);
  EXPECT_EQ(KeysTaken(), "q");
}

TEST_F(CharsetProbeTest, NoAnsiTerminalIsCp437WithTodaysProbeBytes) {
  EXPECT_EQ(Probe(), kTwoSecondsMs);
  EXPECT_EQ(door->call.AnsiEnabled, 0);
  EXPECT_EQ(Chosen(), Charset::kCp437);
  EXPECT_EQ(fixture.line.sent(), kProbe);
  EXPECT_TRUE(Noted("no ANSI terminal answered: sending cp437"));
  // Its reply, should it come after all, is taken out too.
  fixture.line.Arrive("\x1b[1;2Rk", 500);
  fixture.clock.Advance(1000);
  EXPECT_EQ(KeysTaken(), "k");
}

// NEXOUT probes twice: the second time the set is known and only the plain probe goes out,
// and its reply counts again.
TEST_F(CharsetProbeTest, ASecondProbeKeepsTheDecisionAndSeesItsReply) {
  fixture.line.AnswerProbesInTurn({{"\x1b[12;40R"}, {"\x1b[12;41R"}, {"\x1b[1;2R"}});
  Probe();
  ASSERT_EQ(Chosen(), Charset::kUtf8);
  fixture.line.ClearSent();
  door->call.AnsiEnabled = 0;
  EXPECT_LT(Probe(), 100);
  EXPECT_EQ(door->call.AnsiEnabled, -1);
  EXPECT_EQ(fixture.line.sent(), kProbe);
  EXPECT_EQ(Chosen(), Charset::kUtf8);
}

TEST_F(CharsetProbeTest, TheStatusLineMarksAUtf8Caller) {
  fixture.line.AnswerProbesInTurn({{"\x1b[12;40R"}, {"\x1b[12;41R"}});
  lintel::DrawStatusLine(*door);
  EXPECT_EQ(fixture.screen.At(25, 2).character, ' ');
  Probe();
  lintel::DrawStatusLine(*door);
  EXPECT_EQ(fixture.screen.At(25, 1).character, 'G');
  EXPECT_EQ(fixture.screen.At(25, 2).character, 'U');
  EXPECT_EQ(fixture.screen.At(25, 3).character, '(');
}

TEST_F(CharsetProbeTest, TheDefaultSendsTodaysBytesAndMarksNothing) {
  ProbedCall plain(Charset::kCp437);  // a call of its own with the default instead of auto
  plain.fixture.line.AnswerProbe();
  plain.Probe();
  EXPECT_EQ(plain.fixture.line.sent(), kProbe);
  EXPECT_EQ(plain.BlockAfterProbe(), kFullBlock);
  EXPECT_TRUE(plain.fixture.sysop_notes.empty());
  lintel::DrawStatusLine(*plain.door);
  EXPECT_EQ(plain.fixture.screen.At(25, 2).character, ' ');
}

}  // namespace
