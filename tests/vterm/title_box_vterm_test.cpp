// What a caller's UTF-8 terminal shows of the title box: the door's bytes, through the
// UTF-8 line, fed to a real terminal emulator (libvterm), cell by cell.
#include <gtest/gtest.h>
#include <vterm.h>

#include <memory>
#include <string>
#include <string_view>

#include "lintel/boxit.h"
#include "lintel/display.h"
#include "platform/charset_line.h"
#include "platform/screen.h"
#include "tests/support/door_fixture.h"
#include "tests/support/remote_call.h"

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

// One glyph's UTF-8 as its code point.
char32_t Decode(std::string_view utf8) {
  const auto lead = static_cast<unsigned char>(utf8[0]);
  if (lead < 0x80) return lead;
  char32_t point = lead & (utf8.size() == 2 ? 0x1f : 0x0f);
  for (size_t i = 1; i < utf8.size(); ++i) point = (point << 6) | (utf8[i] & 0x3f);
  return point;
}

class Terminal {
 public:
  Terminal() : vt_(vterm_new(kRows, kColumns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Terminal() { vterm_free(vt_); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // 1-based, as the door counts.
  char32_t At(int row, int column) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell.chars[0] == 0 ? U' ' : cell.chars[0];
  }
  bool BackgroundIsGrey(int row, int column) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    vterm_screen_convert_color_to_rgb(screen_, &cell.bg);
    return cell.bg.rgb.red > 0 && cell.bg.rgb.red == cell.bg.rgb.green &&
           cell.bg.rgb.green == cell.bg.rgb.blue;
  }
  std::u32string Row(int row, int first, int last) const {
    std::u32string text;
    for (int column = first; column <= last; ++column) text += At(row, column);
    return text;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

TEST(TitleBoxOnAUtf8Terminal, TheBoxStandsInItsCellsWithItsGlyphs) {
  testing_support::DoorFixture fixture;
  lintel::Door& door = fixture.MakeDoor("NEXA.CFG");
  testing_support::StartRemoteAnsiCall(door, fixture.line);
  door.serial.line = std::make_unique<platform::Utf8Line>(fixture.line.OpenChannel());
  // The local screen gets the same text in code page 437: the kit's own idea of the cells.
  door.call.LocalDisplay = -1;

  // The title screen of both doors: rows 8-12, columns 15-63, a double frame, filled with
  // solid blocks, the title and version centred on grey.
  lintel::ClearScreen(door, 0);
  lintel::DrawBox(door, {.top = 8,
                         .left = 15,
                         .bottom = 12,
                         .right = 63,
                         .frame_style = 2,
                         .frame_foreground = 9,
                         .frame_background = 0,
                         .fill_foreground = 7,
                         .fill_background = 7,
                         .fill_character = 219,
                         .shadow = 0,
                         .caption = "",
                         .caption_foreground = 12,
                         .caption_background = 0});
  lintel::DisplayText(door, "Nexaverse", {.foreground = 0, .background = 7, .row = 9, .centre = 1});
  lintel::DisplayText(door, "V0.61",
                      {.foreground = 0, .background = 7, .row = 10, .line_after = 1, .centre = 1});

  Terminal terminal;
  terminal.Feed(fixture.line.sent());

  EXPECT_EQ(terminal.At(8, 15), U'╔');
  EXPECT_EQ(terminal.At(8, 63), U'╗');
  EXPECT_EQ(terminal.At(12, 15), U'╚');
  EXPECT_EQ(terminal.At(12, 63), U'╝');
  EXPECT_EQ(terminal.Row(8, 16, 62), std::u32string(47, U'═'));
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
  // Centring counted in code page 437 bytes holds on the UTF-8 terminal: every cell of
  // the caller's rows is the glyph of the local screen's cell.
  const platform::Screen& local = door.screen();
  for (int row = 1; row <= 23; ++row) {
    std::u32string expected;
    for (int column = 1; column <= kColumns; ++column) {
      expected += Decode(platform::Cp437ToUtf8(local.At(row, column).character));
    }
    EXPECT_EQ(terminal.Row(row, 1, kColumns), expected) << "row " << row;
  }
  const size_t title = terminal.Row(9, 1, kColumns).find(U"Nexaverse");
  ASSERT_NE(title, std::u32string::npos);
  EXPECT_EQ(terminal.Row(9, 16, 62),
            std::u32string(title - 15, U'█') + U"Nexaverse" + std::u32string(62 - title - 9, U'█'));
  EXPECT_TRUE(terminal.BackgroundIsGrey(9, static_cast<int>(title) + 1));
}

}  // namespace
