// What a caller's UTF-8 terminal shows of the title box: nexin's bytes, as the UTF-8 line
// sends them, fed to a real terminal emulator (libvterm), cell by cell.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "nexin/entry_door.h"
#include "platform/base/cp437.h"
#include "platform/console/screen.h"
#include "platform/line/charset_line.h"
#include "tests/support/door_fixture.h"
#include "tests/support/universe_tree.h"
#include "tests/vterm/vterm_terminal.h"
#include "tools/recording/caller_screens.h"

namespace {

constexpr int kRows = testing_support::VtermTerminal::kRows;
constexpr int kColumns = testing_support::VtermTerminal::kColumns;

// One glyph's UTF-8 as its code point.
char32_t Decode(std::string_view utf8) {
  const auto lead = static_cast<unsigned char>(utf8[0]);
  if (lead < 0x80) return lead;
  char32_t point = lead & (utf8.size() == 2 ? 0x1f : 0x0f);
  for (size_t i = 1; i < utf8.size(); ++i) point = (point << 6) | (utf8[i] & 0x3f);
  return point;
}

using Terminal = testing_support::VtermTerminal;

// The bytes nexin sends a caller up to the clear that ends its title screen.
std::string TitleScreenBytes() {
  testing_support::DoorFixture fixture;
  testing_support::UniverseTree tree(fixture.root(), 3);
  tree.WriteConfig();
  tree.WriteDoorSys("James Kirk", "Kirk");
  fixture.line.AnswerProbe();
  fixture.MakeDoor(tree.config_dos);
  EXPECT_EQ(fixture.Run(nexin::RunEntryDoor), 0);
  const std::string& sent = fixture.line.sent();
  const size_t version = sent.find("V0.61");
  EXPECT_NE(version, std::string::npos);
  return sent.substr(0, sent.find("\x1b[2J", version));
}

TEST(TitleBoxOnAUtf8Terminal, TheBoxStandsInItsCellsWithItsGlyphs) {
  const std::string cp437 = TitleScreenBytes();
  Terminal terminal;
  terminal.Feed(platform::Cp437TextToUtf8(cp437));

  // Rows 8-12, columns 15-63, a double frame filled with solid blocks.
  EXPECT_EQ(terminal.At(8, 15), U'╔');
  EXPECT_EQ(terminal.At(8, 63), U'╗');
  EXPECT_EQ(terminal.At(12, 15), U'╚');
  EXPECT_EQ(terminal.At(12, 63), U'╝');
  EXPECT_EQ(terminal.Row(12, 16, 62), std::u32string(47, U'═'));
  for (int row = 9; row <= 11; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(terminal.At(row, 15), U'║');
    EXPECT_EQ(terminal.At(row, 63), U'║');
    EXPECT_EQ(terminal.At(row, 14), U' ');
    EXPECT_EQ(terminal.At(row, 64), U' ');
  }
  EXPECT_EQ(terminal.Row(11, 16, 62), std::u32string(47, U'█'));
  EXPECT_EQ(terminal.Row(7, 1, 80), std::u32string(80, U' '));
  // Centring counted in code page 437 bytes holds on the UTF-8 terminal: every cell is the
  // glyph of the cell a code page 437 screen shows for the same bytes.
  std::vector<std::u32string> expected;
  recording::PlayCallerScreens(cp437, [&](const platform::Screen& model) {
    expected.clear();
    for (int row = 1; row <= kRows; ++row) {
      std::u32string text;
      for (int column = 1; column <= kColumns; ++column) {
        text += Decode(platform::Cp437ToUtf8(model.At(row, column).character));
      }
      expected.push_back(text);
    }
  });
  ASSERT_EQ(expected.size(), static_cast<size_t>(kRows));
  for (int row = 1; row <= kRows; ++row) {
    EXPECT_EQ(terminal.Row(row, 1, kColumns), expected[row - 1]) << "row " << row;
  }
  const size_t title = terminal.Row(9, 1, kColumns).find(U"Nexaverse");
  ASSERT_NE(title, std::u32string::npos);
  EXPECT_EQ(terminal.Row(9, 16, 62),
            std::u32string(title - 15, U'█') + U"Nexaverse" + std::u32string(62 - title - 9, U'█'));
  EXPECT_TRUE(terminal.BackgroundIsGrey(9, static_cast<int>(title) + 1));
}

}  // namespace
