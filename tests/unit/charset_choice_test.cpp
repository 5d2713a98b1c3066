// NEXAVERSE_CHARSET_FILE: the kit writes the caller's character set as its probe left it,
// and nexaverse reads it for the game's line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lintel/lintel.h"
#include "platform/line/charset_line.h"
#include "tests/support/door_fixture.h"
#include "tests/support/fake_line.h"
#include "tests/unit/core_samples.h"

namespace {

using platform::Charset;
using testing_support::FakeLine;
using testing_support::ReadBytes;

std::string Label(Charset charset) {
  return std::string(platform::CharsetLabel(charset));
}

// A door told where to write the choice, on a line with the character-set layer `setting`.
struct ChoiceCall {
  // The layer and the file setting go in before MakeDoor, so the door is made with both already in
  // place.
  ChoiceCall(Charset setting, const std::string& file) {
    fixture.ports.layers.charset = setting;
    fixture.SetEnv(std::string(platform::kCharsetFileSetting), file);
    door = &fixture.MakeDoor("CONFIG.CFG");
  }
  testing_support::DoorFixture fixture;
  lintel::Door* door = nullptr;
};

TEST(CharsetChoice, TheKitWritesWhatTheProbeDecidedAndTheLauncherReadsIt) {
  struct Case {
    const char* what;
    Charset setting;
    std::vector<FakeLine::ProbeReply> replies;
    bool local;
    Charset chosen;
  };
  // The replies answer successive cursor-position requests. Column 40 and then 41 means the
  // two-byte test character took one column, so the terminal reads UTF-8; 40 and then 42 means
  // each byte was drawn by itself, so it is single-byte. With a fixed setting one reply is enough,
  // because only the ANSI question is open.
  const std::vector<Case> cases = {
      {"auto, a UTF-8 terminal",
       Charset::kAuto,
       {{"\x1b[12;40R"}, {"\x1b[12;41R"}},
       false,
       Charset::kUtf8},
      {"auto, a single-byte terminal",
       Charset::kAuto,
       {{"\x1b[12;40R"}, {"\x1b[12;42R"}},
       false,
       Charset::kCp437},
      {"auto, no ANSI terminal", Charset::kAuto, {}, false, Charset::kCp437},
      {"LINTEL_CHARSET=utf8", Charset::kUtf8, {{"\x1b[12;40R"}}, false, Charset::kUtf8},
      {"the default", Charset::kCp437, {{"\x1b[12;40R"}}, false, Charset::kCp437},
      {"a local call", Charset::kAuto, {}, true, Charset::kCp437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir scratch;
    // The file is first filled with the label that is not expected, so a door that wrote nothing
    // would fail the comparison below.
    const std::filesystem::path file = scratch.path() / "charset";
    // What an earlier call left is replaced.
    testing_support::WriteBytes(file, c.chosen == Charset::kUtf8 ? "cp437\r\n" : "utf8\r\n");
    ChoiceCall call(c.setting, file.string());
    // A local call opens no remote line and is given no replies; even under auto it has to end in
    // cp437 and write that down.
    if (c.local) {
      call.door->call.LocalMode = 1;
    } else {
      core_samples::OpenRemoteCall(*call.door);
      call.fixture.line.AnswerProbesInTurn(c.replies);
    }
    // Under auto the set is settled in here, so the replies must be queued before this call.
    lintel::DetectAnsi(*call.door);
    EXPECT_EQ(ReadBytes(file), Label(c.chosen) + "\r\n");
    // The reader gets the very file the door wrote, so the two sides are held to one format: the
    // label, then CR LF. An empty notice shows that it was accepted and not merely replaced by the
    // fallback.
    const platform::ChosenCharset read = platform::ReadCharsetChoice(file.string());
    EXPECT_EQ(read.charset, c.chosen);
    EXPECT_EQ(read.notice, "");
  }
}

TEST(CharsetChoice, AFileThatCannotBeWrittenIsTheSysopsNoteAndTheDoorGoesOn) {
  testing_support::TempDir scratch;
  // The parent folder is never created, so the file cannot be opened for writing.
  const std::string file = (scratch.path() / "no such folder" / "charset").string();
  ChoiceCall call(Charset::kUtf8, file);
  core_samples::OpenRemoteCall(*call.door);
  lintel::DetectAnsi(*call.door);
  // One note exactly: the fixed utf8 setting adds none of its own, and the failed write is
  // reported once.
  ASSERT_EQ(call.fixture.sysop_notes.size(), 1u);
  EXPECT_NE(call.fixture.sysop_notes[0].find("NEXAVERSE_CHARSET_FILE: error 76"), std::string::npos)
      << call.fixture.sysop_notes[0];
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(CharsetChoice, WithoutTheSettingNothingIsWritten) {
  testing_support::DoorFixture fixture;
  lintel::Door& door = fixture.MakeDoor("CONFIG.CFG");
  core_samples::OpenRemoteCall(door);
  // Counted after the door is made and the call opened, so files from the set-up do not matter.
  // The iterator does not descend into subfolders; only entries directly under the root are
  // compared.
  const auto before = std::distance(std::filesystem::directory_iterator(fixture.root()), {});
  lintel::DetectAnsi(door);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fixture.root()), {}), before);
  EXPECT_TRUE(fixture.sysop_notes.empty());
}

TEST(CharsetChoice, TheReaderFallsBackToCodePage437AndSaysWhyWhenTheFileIsWrong) {
  struct Case {
    const char* what;
    const char* content;  // nullptr: no file; "/": a folder in its place
    Charset read;
    const char* notice;  // a part of it; "" for none
  };
  // A missing file is an ordinary case and stays silent. A known label is taken whatever its line
  // end. Anything else gives cp437 together with a notice, and that includes "auto", which is a
  // request to probe and not a result.
  const std::vector<Case> cases = {
      {"absent: the door wrote none", nullptr, Charset::kCp437, ""},
      {"utf8 without a line end", "utf8", Charset::kUtf8, ""},
      {"cp437 with a lone LF", "cp437\n", Charset::kCp437, ""},
      {"auto is no decision", "auto\r\n", Charset::kCp437, "no character set"},
      {"empty", "", Charset::kCp437, "no character set"},
      {"a folder", "/", Charset::kCp437, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir scratch;
    const std::filesystem::path file = scratch.path() / "charset";
    // The null test comes first because building a std::string from a null pointer is undefined;
    // with null the path is simply left absent.
    if (c.content && std::string(c.content) == "/") {
      std::filesystem::create_directory(file);
    } else if (c.content) {
      testing_support::WriteBytes(file, c.content);
    }
    const platform::ChosenCharset read = platform::ReadCharsetChoice(file.string());
    EXPECT_EQ(read.charset, c.read);
    // No notice needs an exact comparison: find("") succeeds at position 0 in every string, so the
    // other branch would accept any notice.
    if (std::string(c.notice).empty()) {
      EXPECT_EQ(read.notice, "");
    } else {
      EXPECT_NE(read.notice.find(c.notice), std::string::npos) << read.notice;
    }
  }
}

}  // namespace
