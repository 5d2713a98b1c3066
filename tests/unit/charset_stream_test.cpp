// The game's line in the caller's character set: code page 437 out as UTF-8, UTF-8 in as
// code page 437, on streams cut anywhere.
#include "platform/line/charset_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/screen.h"

namespace {

// What the game's bytes look like to a UTF-8 caller.
std::string ToCaller(const std::string& cp437) {
  std::string utf8;
  platform::AppendCp437AsUtf8(cp437, utf8);
  return utf8;
}

// What the game gets for the caller's bytes, read in the pieces given.
std::string ToGame(const std::vector<std::string>& reads) {
  // One translator serves all the reads, because it carries an unfinished sequence from one Append
  // to the next. The output also grows across the calls, so the pieces join up in order.
  platform::Utf8ToCp437 translator;
  std::string cp437;
  for (const std::string& read : reads) translator.Append(read, cp437);
  return cp437;
}

TEST(CharsetStream, TheGamesCodePage437ReachesTheCallerAsItsGlyphs) {
  struct Case {
    const char* what;
    std::string cp437;
    std::string utf8;
  };
  // The strings holding a NUL are built with their length, 9, since otherwise they would end at
  // the \0. Byte 0x01 has to stay a control and not become the smiley a PC screen draws for it.
  const std::vector<Case> cases = {
      {"a box's top edge", "\xc9\xcd\xbb", "╔═╗"},
      {"box and shade glyphs B0-DF",
       std::string("\xb0\xb1\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba\xbb\xbc\xbd\xbe\xbf"
                   "\xc0\xc1\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xcb\xcc\xcd\xce\xcf"
                   "\xd0\xd1\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xdb\xdc\xdd\xde\xdf"),
       "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"},
      {"e acute", "caf\x82", "café"},
      {"colour codes around text", "\x1b[1;33mSector\x1b[0m", "\x1b[1;33mSector\x1b[0m"},
      {"controls stay controls", std::string("\r\n\a\b\t\x1b\x7f\x01\0", 9),
       std::string("\r\n\a\b\t\x1b\x7f\x01\0", 9)},
      {"the no-break space", "\xff", "\u00a0"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToCaller(c.cp437), c.utf8) << c.what;
}

TEST(CharsetStream, TheCallersUtf8ReachesTheGameAsCodePage437) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::string cp437;
  };
  // A well-formed character without a code page 437 byte becomes one "?", however many bytes it
  // took. In broken input, a valid beginning that is cut short gives one "?", and the byte that
  // cut it is read afresh: C3 E2 95 94 gives "?" and then C9. Where the second byte is already
  // impossible, each byte fails alone, so E0 80 AF gives three. A smiley also turns into "?", as
  // returning 0x01 would hand the game a control.
  const std::vector<Case> cases = {
      {"ASCII", {"north 3"}, "north 3"},
      {"e acute", {"caf\xc3\xa9"}, "caf\x82"},
      {"box glyphs", {"╔═╗"}, "\xc9\xcd\xbb"},
      {"the euro sign is not in the code page", {"5\xe2\x82\xac"}, "5?"},
      {"nor is an emoji", {"\xf0\x9f\x98\x80!"}, "?!"},
      {"nor is a glyph the screen draws for a control", {"\xe2\x98\xba"}, "?"},
      {"an arrow key", {"\x1b[A\x1b[1;33m"}, "\x1b[A\x1b[1;33m"},
      {"split after the lead byte", {"\xc3", "\xa9"}, "\x82"},
      {"split in three", {"\xe2", "\x95", "\x94"}, "\xc9"},
      {"split inside a four-byte one", {"\xf0\x9f", "\x98\x80"}, "?"},
      {"an empty read between", {"\xe2\x95", "", "\x90x"}, "\xcdx"},
      {"a byte no sequence starts with", {"a\xff", "b\xc0"}, "a?b?"},
      {"a stray continuation", {"\x80x"}, "?x"},
      {"a sequence cut short by ASCII", {"\xc3", "A"}, "?A"},
      {"a three-byte one cut short", {"\xe2\x82", "A"}, "?A"},
      {"an overlong slash", {"\xc0\xaf"}, "??"},
      {"an overlong three-byte form", {"\xe0\x80\xaf"}, "???"},
      {"a surrogate", {"\xed\xa0\x80"}, "???"},
      {"past U+10FFFF", {"\xf4\x90\x80\x80"}, "????"},
      {"a new lead ends the one before", {"\xc3\xe2\x95\x94"}, "?\xc9"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToGame(c.reads), c.cp437) << c.what;
}

TEST(CharsetStream, EveryHighByteComesBackAsItself) {
  // Each glyph of 128-255 is one code page 437 has only once, so the two ways agree.
  for (int byte = 128; byte < 256; ++byte) {
    const std::string cp437(1, static_cast<char>(byte));
    const std::string utf8 = ToCaller(cp437);
    // Holds the constant to the real table: box glyphs such as U+2554 need three bytes, so it
    // cannot be less than 3.
    EXPECT_LE(utf8.size(), platform::kMostUtf8PerCp437Byte) << byte;
    EXPECT_EQ(ToGame({utf8}), cp437) << byte;
    // Byte by byte as well: held until whole.
    std::vector<std::string> one_at_a_time;
    // Cuts the glyph at every possible place, so each held state between its lead and last byte is
    // passed through.
    for (const char piece : utf8) one_at_a_time.emplace_back(1, piece);
    EXPECT_EQ(ToGame(one_at_a_time), cp437) << byte;
  }
}

TEST(CharsetStream, AHalfCharacterIsHeldUntilItsRestComes) {
  platform::Utf8ToCp437 translator;
  std::string cp437;
  // E2 95 opens a three-byte sequence, so only "x" comes out and holding() turns true. 9D
  // completes U+255D, which is byte BC, and nothing is held any more.
  translator.Append("x\xe2\x95", cp437);
  EXPECT_EQ(cp437, "x");
  EXPECT_TRUE(translator.holding());
  translator.Append("\x9d", cp437);
  EXPECT_EQ(cp437, "x\xbc");
  EXPECT_FALSE(translator.holding());
}

}  // namespace
