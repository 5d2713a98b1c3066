#include "lintel/boxit.h"

#include <array>

#include "lintel/display.h"
#include "lintel/errors.h"
#include "lintel/serial.h"

namespace lintel {
namespace {

// The eight code page 437 characters of a frame style.
struct FrameStyle {
  uint8_t top_left;
  uint8_t top_right;
  uint8_t bottom_left;
  uint8_t bottom_right;
  uint8_t vertical;
  uint8_t horizontal;
  uint8_t before_caption;
  uint8_t after_caption;
};

// Corners (top left, top right, bottom left, bottom right), vertical, horizontal, and the
// pieces either side of a caption, as they look on the screen:
constexpr std::array<FrameStyle, 5> kFrameStyles = {{
    {32, 32, 32, 32, 32, 32, 32, 32},          // any other value: blanks
    {218, 191, 192, 217, 179, 196, 180, 195},  // 1 single             ┌ ┐ └ ┘ │ ─ ┤ ├
    {201, 187, 200, 188, 186, 205, 181, 198},  // 2 double             ╔ ╗ ╚ ╝ ║ ═ ╡ ╞
    {214, 183, 211, 189, 186, 196, 180, 195},  // 3 double vertical    ╓ ╖ ╙ ╜ ║ ─ ┤ ├
    {213, 184, 212, 190, 179, 205, 181, 198},  // 4 double horizontal  ╒ ╕ ╘ ╛ │ ═ ╡ ╞
}};

const FrameStyle& FrameStyleOf(int16_t style) {
  return kFrameStyles[style >= 1 && style < static_cast<int16_t>(kFrameStyles.size()) ? style : 0];
}

std::string Repeated(uint8_t character, int count) {
  return std::string(static_cast<size_t>(std::max(count, 0)), static_cast<char>(character));
}

std::string Glyph(uint8_t character) {
  return std::string(1, static_cast<char>(character));
}

// A piece of the box: plain text, no bell, no line end, no centring, no codes.
void Piece(Door& door, const std::string& text, int16_t foreground, int16_t background,
           int16_t row = 0, int16_t column = 0) {
  TextSettings settings;
  settings.foreground = foreground;
  settings.background = background;
  settings.row = row;
  settings.column = column;
  DisplayText(door, text, settings);
}

// A shadow run darkens what the local screen already shows in its cells; cells beyond
// the screen are neither read nor drawn.
void ShadowRun(Door& door, int row, int first_column, int length) {
  if (row < 1 || row > platform::Screen::kRows) return;
  std::string text;
  int start = 0;
  uint8_t last_attribute = 0;
  for (int column = first_column; column < first_column + length; ++column) {
    if (column < 1 || column > platform::Screen::kColumns) continue;
    const platform::Cell cell = door.screen().At(row, column);
    if (text.empty()) start = column;
    text += static_cast<char>(cell.character);
    last_attribute = cell.attribute;
  }
  if (text.empty()) return;
  int16_t colour = static_cast<int16_t>((last_attribute & 0x0F) - 8);
  if (colour < 1) colour = 8;
  Piece(door, text, colour, 0, static_cast<int16_t>(row), static_cast<int16_t>(start));
}

}  // namespace

void DrawBox(Door& door, const BoxSettings& box) {
  Trapped(location::kDrawBox, [&] {
    const FrameStyle& frame = FrameStyleOf(box.frame_style);
    const int width = box.right - box.left - 1;
    // The DOS original's STRING$ refused a negative count with error 5.
    if (width < 0) throw RuntimeError(error::kIllegalFunctionCall, "DrawBox: right of left");
    if (box.fill_character < 0 || box.fill_character > 255) {
      throw RuntimeError(error::kIllegalFunctionCall, "DrawBox: fill character");
    }
    const bool filled = box.fill_foreground != 0 || box.fill_background != 0;
    const bool captioned =
        !box.caption.empty() && static_cast<int>(box.caption.size()) <= width - 4;
    const int16_t fg = box.frame_foreground;
    const int16_t bg = box.frame_background;

    if (!captioned) {
      Piece(door,
            Glyph(frame.top_left) + Repeated(frame.horizontal, width) + Glyph(frame.top_right), fg,
            bg, box.top, box.left);
    } else {
      const std::string caption = " " + box.caption + " ";
      const int spare = width - static_cast<int>(caption.size());
      const int side = spare / 2 - 1;
      Piece(door,
            Glyph(frame.top_left) + Repeated(frame.horizontal, side) + Glyph(frame.before_caption),
            fg, bg, box.top, box.left);
      Piece(door, caption, box.caption_foreground, box.caption_background, box.top);
      // An odd remainder goes to the right-hand side.
      Piece(door,
            Glyph(frame.after_caption) + Repeated(frame.horizontal, side + spare % 2) +
                Glyph(frame.top_right),
            fg, bg);
    }

    for (int row = box.top + 1; row <= box.bottom - 1; ++row) {
      const auto r = static_cast<int16_t>(row);
      Piece(door, Glyph(frame.vertical), fg, bg, r, box.left);
      if (filled) {
        Piece(door, Repeated(static_cast<uint8_t>(box.fill_character), width), box.fill_foreground,
              box.fill_background);
      }
      Piece(door, Glyph(frame.vertical), fg, bg, r, box.right);
      if (box.shadow != 0) ShadowRun(door, row, box.right + 1, 2);
    }

    Piece(door,
          Glyph(frame.bottom_left) + Repeated(frame.horizontal, width) + Glyph(frame.bottom_right),
          fg, bg, box.bottom, box.left);

    if (box.shadow != 0) {
      ShadowRun(door, box.bottom, box.right + 1, 2);
      ShadowRun(door, box.bottom + 1, box.left + 2, width + 2);
    }
    if (filled) door.screen().SetColour(box.fill_foreground, box.fill_background);
  });
}

uint8_t EncodeAttribute(int16_t foreground, int16_t background) {
  // Bits are combined rather than added: a blinking foreground on a background of 8 or
  // more would otherwise carry out of the byte and lose the blink and the colours.
  unsigned attribute =
      (static_cast<unsigned>(foreground) & 15u) | ((static_cast<unsigned>(background) & 15u) << 4);
  if ((foreground & 16) != 0) attribute |= 0x80u;
  return static_cast<uint8_t>(attribute);
}

void DelaySeconds(Door& door, int16_t seconds) {
  if (seconds <= 0) return;
  // The sysop sees what the wait holds on the caller's screen.
  door.screen().Present();
  door.clock().SleepMs(platform::TicksToMs(18 * int64_t{seconds}));
}

void DelaySecondsOrKey(Door& door, int16_t seconds) {
  if (seconds <= 0) return;
  door.screen().Present();
  // A key pressed early is taken and only ends the wait.
  static_cast<void>(
      door.host.keyboard.WaitKey(static_cast<int>(platform::TicksToMs(18 * int64_t{seconds}))));
}

void HoldScreen(Door& door, int16_t seconds, HoldEnd end) {
  if (seconds <= 0) return;
  if (door.call.LocalMode != 0 || !door.serial.line) {
    DelaySeconds(door, seconds);
    return;
  }
  door.screen().Present();
  platform::Clock& clock = door.clock();
  const int64_t deadline = clock.MonotonicMs() + platform::TicksToMs(18 * int64_t{seconds});
  // A key pressed before the screen was there does not end it.
  if (end == HoldEnd::kCarrierLostOrKey) SerialFlushInput(door);
  for (int64_t remaining = deadline - clock.MonotonicMs(); remaining > 0;
       remaining = deadline - clock.MonotonicMs()) {
    if (!SerialAwaitInput(door, static_cast<int>(remaining))) return;
    if (end == HoldEnd::kCarrierLostOrKey && !door.serial.received.empty()) {
      SerialFlushInput(door);
      return;
    }
  }
}

int16_t FileExists(Door& door, std::string_view name) {
  return FileExists(door.files(), name);
}

int16_t FileExists(const platform::DosFiles& files, std::string_view name) {
  // DOS took the name as a zero-terminated string of at most 79 characters; a host path (one
  // without a drive letter) is the sysop's own and is looked for whole, however long.
  constexpr size_t kLongestName = 79;
  name = name.substr(0, name.find('\0'));
  if (platform::ParseDosPath(name).drive != 0) name = name.substr(0, kLongestName);
  if (name.empty()) return 0;
  return files.FileExists(name) ? int16_t{-1} : int16_t{0};
}

void DosVersion(Door& door, int16_t& major, int16_t& minor) {
  major = door.host.dos_major;
  minor = door.host.dos_minor;
  // DOS 1 answered function 30h with a major version of 0.
  if (major == 0) {
    major = 1;
    minor = 0;
  }
}

}  // namespace lintel
