// LINTEL_CHARSET=auto with real terminals: nexin on a pseudo-terminal whose caller is
// libvterm, once in UTF-8 mode and once as a single-byte terminal (its cursor moves two
// columns for a two-byte UTF-8 character). Both callers see the title box in their own
// character set, and nothing of the probe is left on their screens.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "tests/support/door_fixture.h"
#include "tests/support/pty_caller.h"
#include "tests/support/universe_tree.h"
#include "tests/vterm/vterm_terminal.h"

namespace {

using namespace testing_support;

const std::string kNexin = std::string(NEXAVERSE_BIN_DIR) + "/nexin";
constexpr int kColumns = testing_support::VtermTerminal::kColumns;

using Terminal = VtermTerminal;
using Mode = VtermTerminal::Mode;

// One nexin call with LINTEL_CHARSET=auto.
class AutoCharsetCall : public ::testing::Test {
 protected:
  AutoCharsetCall() : tree_(dir_.path(), 3) {
    tree_.WriteConfig();
    tree_.WriteDoorSys("James Kirk", "Kirk");
    tree_.FillUniverses(20);
    tree_.PlacePlayer(17, "Kirk", "Captain Kirk", {1001, 333, 1001});
    environment_["LINTEL_DRIVE_C"] = dir_.path().string();
    environment_["LINTEL_CHARSET"] = "auto";
    environment_["LINTEL_SCREEN_DUMP"] = (dir_.path() / "screen.txt").string();
  }
  CallResult Call(CallerScript script) {
    CallResult result =
        RunCaller(kNexin, {tree_.config_dos}, environment_, dir_.path().string(), script);
    EXPECT_FALSE(result.killed_at_deadline) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.terminal_restored);
    return result;
  }
  CallResult CallWith(Terminal& terminal) {
    CallerScript script;
    script.terminal = [&](std::string_view bytes) { return terminal.Feed(bytes); };
    return Call(script);
  }
  // The sysop's row 25, from the screen dump.
  std::string StatusRow() {
    const std::vector<std::string> rows = SplitLines(ReadBytes(dir_.path() / "screen.txt"));
    return rows.size() >= 25 ? rows[24] : std::string();
  }
  static std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
      const size_t end = std::min(text.find('\n', start), text.size());
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
  // The bytes up to the clear that ends the title screen.
  static std::string TitleScreen(const std::string& received) {
    const size_t version = received.find("V0.61");
    EXPECT_NE(version, std::string::npos);
    return received.substr(0, received.find("\x1b[2J", version));
  }

  TempDir dir_;
  UniverseTree tree_;
  std::map<std::string, std::string> environment_;
};

TEST_F(AutoCharsetCall, AUtf8TerminalGetsUtf8AndAClearScreen) {
  Terminal live(Mode::kUtf8);
  const CallResult result = CallWith(live);
  EXPECT_NE(result.err.find("moved the cursor 1 column: sending utf8"), std::string::npos)
      << result.err;
  EXPECT_EQ(StatusRow().substr(0, 3), "GU(");

  Terminal title(Mode::kUtf8);
  title.Feed(TitleScreen(result.received));
  EXPECT_EQ(title.At(8, 15), U'╔');
  EXPECT_EQ(title.At(8, 63), U'╗');
  EXPECT_EQ(title.At(12, 15), U'╚');
  EXPECT_EQ(title.Row(11, 16, 62), std::u32string(47, U'█'));
  EXPECT_NE(title.Row(9).find(U"Nexaverse"), std::u32string::npos);
  // The probe's test character was blanked.
  EXPECT_EQ(title.Row(1), std::u32string(kColumns, U' '));
}

TEST_F(AutoCharsetCall, ASingleByteTerminalGetsCodePage437AndAClearScreen) {
  Terminal live(Mode::kSingleByte);
  const CallResult result = CallWith(live);
  EXPECT_NE(result.err.find("moved the cursor 2 columns: sending cp437"), std::string::npos)
      << result.err;
  EXPECT_EQ(StatusRow().substr(0, 3), "G (");

  const std::string bytes = TitleScreen(result.received);
  // The frame and the blocks go as the code page 437 bytes a CP437 terminal draws.
  EXPECT_NE(bytes.find("\xc9\xcd\xcd"), std::string::npos);
  EXPECT_NE(bytes.find(std::string(47, '\xdb')), std::string::npos);
  EXPECT_EQ(bytes.find("\xe2\x95\x94"), std::string::npos);
  Terminal title(Mode::kSingleByte);
  title.Feed(bytes);
  // One cell per byte: the frame stands in columns 15 to 63.
  EXPECT_NE(title.At(8, 15), U' ');
  EXPECT_NE(title.At(8, 63), U' ');
  EXPECT_EQ(title.At(8, 64), U' ');
  EXPECT_NE(title.Row(9).find(U"Nexaverse"), std::u32string::npos);
  EXPECT_EQ(title.Row(1), std::u32string(kColumns, U' '));
}

TEST_F(AutoCharsetCall, ATerminalThatAnswersOnlyTheFirstRequestGetsCodePage437) {
  CallerScript script;
  script.probes_answered = 1;
  script.probe_reply = "\x1b[1;2R";
  const CallResult result = Call(script);
  EXPECT_NE(result.err.find("no second cursor-position reply within the probe's wait: sending "
                            "cp437"),
            std::string::npos)
      << result.err;
  const std::string bytes = TitleScreen(result.received);
  EXPECT_NE(bytes.find(std::string(47, '\xdb')), std::string::npos);
  // The two cells the test character may have taken are blanked, the cursor put back.
  EXPECT_NE(bytes.find("\x1b[1;2H\xc3\xa9\x1b[6n\x1b[1;2H  \x1b[1;2H"), std::string::npos);
}

}  // namespace
