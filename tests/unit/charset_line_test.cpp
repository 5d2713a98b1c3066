/*
 * Tests the line layers that stand between a door and its raw channel, and the reading of the
 * LINTEL_CHARSET setting. Each layer wraps a channel of the FakeLine: what is sent through it is
 * read back from fake.sent(), and what fake.Arrive() delivers must come out of Receive. Utf8Line
 * translates output and leaves input alone. AutoCharsetLine passes input through until
 * DecideCharset names a set and the number of probe replies still owed, which it then removes from
 * the input.
 */
#include "platform/line/charset_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "tests/support/fake_line.h"

namespace {

using platform::Charset;
using testing_support::FakeLine;

// Code points of a UTF-8 text; an invalid sequence fails the test.
std::vector<char32_t> Decode(const std::string& utf8) {
  std::vector<char32_t> points;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte's top bits give the length: 110 means two bytes, 1110 three. Four-byte
    // sequences count as invalid here, which fits, since the code page 437 glyphs all lie below
    // U+10000. The size test that follows keeps the inner loop from reading past the end.
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 0;
    if (length == 0 || i + length > utf8.size()) {
      ADD_FAILURE() << "invalid UTF-8 at byte " << i;
      return points;
    }
    char32_t point = length == 1 ? lead : lead & (length == 2 ? 0x1f : 0x0f);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next >> 6) != 2) {
        ADD_FAILURE() << "invalid continuation at byte " << i + k;
        return points;
      }
      // Each continuation byte adds six bits. For E2 95 94 the lead leaves 0x2, then 0x95, then
      // 0x2554, the double top left corner.
      point = (point << 6) | (next & 0x3f);
    }
    points.push_back(point);
    i += length;
  }
  return points;
}

struct CharsetLineTest : ::testing::Test {
  // Members are built in the order declared, so the clock has to stand before the line that is
  // constructed with it.
  platform::FakeClock clock;
  FakeLine fake{clock};
};

TEST_F(CharsetLineTest, BoxCharactersArriveAsTheirGlyphs) {
  platform::Utf8Line line{fake.OpenChannel()};
  // A title box's corners, edges and shadow, with colour codes and text between them.
  ASSERT_TRUE(
      line.Send("\x1b[1;33m\xc9\xcd\xbb\r\n\xba"
                "A\xba\xb1\r\n\xc8\xcd\xbc\xdb\xb0\xb2\x1b[0m"));
  EXPECT_EQ(Decode(fake.sent()),
            (std::vector<char32_t>{0x1b,   '[',    '1',    ';',  '3',    '3',    'm',
                                   0x2554, 0x2550, 0x2557, '\r', '\n',   0x2551, 'A',
                                   0x2551, 0x2592, '\r',   '\n', 0x255a, 0x2550, 0x255d,
                                   0x2588, 0x2591, 0x2593, 0x1b, '[',    '0',    'm'}));
}

TEST_F(CharsetLineTest, EveryHighByteBecomesValidUtf8AndControlsStay) {
  platform::Utf8Line line{fake.OpenChannel()};
  std::string all;
  // Byte 0 is among them, so the line must go by the string's length and not stop at a NUL. One
  // code point per byte is expected, which lets the checks below use the byte as index.
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  ASSERT_TRUE(line.Send(all));
  const std::vector<char32_t> points = Decode(fake.sent());
  ASSERT_EQ(points.size(), 256u);
  for (int byte = 0; byte < 128; ++byte) EXPECT_EQ(points[byte], static_cast<char32_t>(byte));
  EXPECT_EQ(points[0x80], U'Ç');
  EXPECT_EQ(points[0xe1], U'ß');
  EXPECT_EQ(points[0xfe], U'■');
  // The lowest glyph of the upper half is the no-break space, U+00A0, for byte 0xff. A smaller
  // value would mean that a byte had come out as ASCII or as a C1 control.
  for (int byte = 128; byte < 256; ++byte) EXPECT_GE(points[byte], 0xa0u) << byte;
}

TEST_F(CharsetLineTest, InputPassesUntouched) {
  platform::Utf8Line line{fake.OpenChannel()};
  fake.Arrive("\x1b[12;40R\xc3\xa9");
  std::string data;
  ASSERT_TRUE(line.Receive(data, 0));
  EXPECT_EQ(data, "\x1b[12;40R\xc3\xa9");
}

struct SettingCase {
  std::string setting;
  Charset charset;
  bool notice;
};

TEST(ChooseCharset, ReadsTheSettingAndNamesWhatItDoesNotKnow) {
  // Case does not matter and the hyphen in UTF-8 is accepted, but blanks are not trimmed: "utf8 "
  // is unknown, so it falls back to cp437 and raises a notice.
  const std::vector<SettingCase> cases = {
      {"", Charset::kCp437, false},      {"cp437", Charset::kCp437, false},
      {"CP437", Charset::kCp437, false}, {"utf8", Charset::kUtf8, false},
      {"UTF-8", Charset::kUtf8, false},  {"latin1", Charset::kCp437, true},
      {"utf8 ", Charset::kCp437, true},
  };
  for (const SettingCase& test : cases) {
    SCOPED_TRACE(test.setting);
    const platform::ChosenCharset chosen = platform::ChooseCharset(test.setting);
    EXPECT_EQ(chosen.charset, test.charset);
    EXPECT_EQ(chosen.notice.empty(), !test.notice);
    if (test.notice) {
      // The notice quotes the setting exactly as given, trailing blank included.
      EXPECT_NE(chosen.notice.find("LINTEL_CHARSET=" + test.setting), std::string::npos);
    }
  }
}

TEST(ChooseCharset, AutoIsASettingOfItsOwn) {
  for (const char* setting : {"auto", "AUTO"}) {
    const platform::ChosenCharset chosen = platform::ChooseCharset(setting);
    EXPECT_EQ(chosen.charset, Charset::kAuto) << setting;
    EXPECT_TRUE(chosen.notice.empty()) << setting;
  }
}

// LINTEL_CHARSET=auto's line: late replies to the probe taken out of the input.
class AutoCharsetLineTest : public ::testing::Test {
 protected:
  AutoCharsetLineTest() : line(std::make_unique<platform::AutoCharsetLine>(fake.OpenChannel())) {}
  std::string Take() {
    std::string into;
    EXPECT_TRUE(line->Receive(into, 0));
    return into;
  }
  platform::FakeClock clock;
  FakeLine fake{clock};
  std::unique_ptr<platform::Line> line;
};

TEST_F(AutoCharsetLineTest, UndecidedItPassesEverything) {
  EXPECT_EQ(line->charset(), Charset::kAuto);
  // While nothing is decided the probe is still waiting for this reply, so the line must not
  // swallow it.
  fake.Arrive("\x1b[1;2R");
  EXPECT_EQ(Take(), "\x1b[1;2R");
}

TEST_F(AutoCharsetLineTest, AReplySplitAcrossReadsIsTakenOutWhole) {
  line->DecideCharset(Charset::kCp437, 1);
  // The first read ends inside a reply, so only "ab" is released and ESC [12 is held. The second
  // read completes ESC [12;41R, which is dropped whole, and "cd" passes.
  fake.Arrive("ab\x1b[12");
  EXPECT_EQ(Take(), "ab");
  fake.Arrive(";41Rcd");
  EXPECT_EQ(Take(), "cd");
  // One reply was owed: the next is the caller's.
  fake.Arrive("\x1b[1;1R");
  EXPECT_EQ(Take(), "\x1b[1;1R");
}

TEST_F(AutoCharsetLineTest, OtherEscapeSequencesAreKeys) {
  line->DecideCharset(Charset::kCp437, 1);
  // ESC [A cannot be a reply and passes at once. The lone ESC at the end could still begin one, so
  // it is held until "x" rules that out; then both come through in order.
  fake.Arrive("\x1b[A\x1b");
  EXPECT_EQ(Take(), "\x1b[A");
  fake.Arrive("x");
  EXPECT_EQ(Take(), "\x1bx");
  // It begins and ends like a reply, but has twenty digits and no semicolon, so it is passed on
  // whole although a reply is still owed.
  fake.Arrive("\x1b[" + std::string(20, '1') + "R");
  EXPECT_EQ(Take(), "\x1b[" + std::string(20, '1') + "R");
}

TEST_F(AutoCharsetLineTest, ANewRequestWantsTheNextReply) {
  line->DecideCharset(Charset::kUtf8, 1);
  // A cursor request sent through the line is a new question whose asker needs the answer, so the
  // reply owed from before no longer causes the next one to be removed.
  ASSERT_TRUE(line->Send("\x1b[6n"));
  fake.Arrive("\x1b[1;2R");
  EXPECT_EQ(Take(), "\x1b[1;2R");
}

TEST_F(AutoCharsetLineTest, DecidedUtf8SendsGlyphs) {
  line->DecideCharset(Charset::kUtf8, 0);
  ASSERT_TRUE(line->Send("\xc9\xcd\xbb"));
  EXPECT_EQ(fake.sent(), "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97");
  EXPECT_EQ(line->charset(), Charset::kUtf8);
}

}  // namespace
