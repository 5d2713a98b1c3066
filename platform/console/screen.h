// The local screen: an 80x25 model of the PC text screen (character, attribute), written
// through the console device "CONS:" (an ANSI interpreter with the DOS console driver's
// rules) or cell by cell as the video BIOS did. The model does no I/O; a ScreenSink shows
// it somewhere (a terminal the sysop watches) and sees only what changed. Changes are
// shown together at presentation points (the kit's waits, the program's end) and, with a
// frame clock, at least every kFrameIntervalMs while output goes on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/console/ansi_parser.h"

namespace platform {

// The PC's attribute numbers blue 1 and red 4, ANSI the other way round (and cyan 3 and
// yellow 6 likewise); the swap is its own inverse, so one table serves both ways.
inline constexpr int kAnsiPcColourSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

class Screen;

// Shows the model; called with the whole model at a presentation point when it changed.
class ScreenSink {
 public:
  virtual ~ScreenSink() = default;
  virtual void Show(const Screen& screen) = 0;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  // Output running this long without a wait is shown all the same.
  static constexpr int64_t kFrameIntervalMs = 40;

  Screen();
  ~Screen();
  Screen(Screen&&) = default;
  Screen& operator=(Screen&&) = default;

  // What the kit writes to "CONS:": ANSI cursor positioning, clear screen and line, SGR
  // 0, 1, 5, 7, 30-37, 40-47, CR, LF (scrolling inside the output window), BS, BEL (a beep),
  // TAB (blanks to the next multiple of 8), wrap at column 80. Bytes 128-255, and 0-31 other
  // than those controls and ESC, are code page 437 glyphs. A sequence may span two writes.
  void Write(std::string_view bytes);
  // The same through the console device "CONS:", which keeps its own colour: only its SGR
  // sequences change it, never SetColour (BASIC's COLOR did not reach the DOS console).
  void WriteConsole(std::string_view bytes);

  // The BASIC-style console services the kit's local-only output uses.
  void Locate(int row, int column);                // 1-based, clamped to the screen
  void SetColour(int foreground, int background);  // foreground 16-31: blinking 0-15
  void ClearAll();  // clears the output window in the current colour, cursor home
  void SetOutputWindow(int top, int bottom);  // rows 1..23, or 1..25 while status rows are drawn
  void ShowCursor(bool visible);
  void Beep();

  // Direct cell access (video BIOS): reads for box shadows, writes for the banner.
  Cell At(int row, int column) const;        // 1-based; out of range gives a blank cell
  void Put(int row, int column, Cell cell);  // 1-based; out of range is ignored

  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  bool cursor_visible() const { return cursor_visible_; }
  uint8_t attribute() const { return attribute_; }
  int window_top() const { return window_top_; }
  int window_bottom() const { return window_bottom_; }
  int beeps() const { return beeps_; }

  // 25 lines of text (UTF-8 of the code page 437 glyphs), then 25 lines of two hex digits
  // per cell: the LINTEL_SCREEN_DUMP format.
  std::string Dump() const;
  // One row's characters as UTF-8, trailing blanks kept (80 glyphs).
  std::string RowText(int row) const;

  // Shows the new sink the whole model at once.
  void AttachSink(std::unique_ptr<ScreenSink> sink);
  // A presentation point: the sink is shown the model if it changed since it last was.
  void Present();
  // Without one (the default) only Present shows changes; `clock` outlives the screen.
  void SetFrameClock(Clock* clock) { frame_clock_ = clock; }

 private:
  void Changed();
  // The DOS console driver's rules, fed by the parser.
  void Interpret(ConsoleEvent event);
  void Sequence(uint8_t final_byte);
  void SelectGraphicRendition();
  void Glyph(uint8_t byte);
  void LineFeed();
  void ScrollWindowUp();
  void ClearRows(int first, int last);
  void UpdateAttribute();

  std::array<std::array<Cell, kColumns>, kRows> cells_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  int saved_row_ = 1;
  int saved_column_ = 1;
  bool cursor_visible_ = true;
  uint8_t attribute_ = 0x07;
  // SGR works on the parts of the attribute; reverse swaps them when the byte is built.
  struct Rendition {
    int foreground = 7;  // 0-7
    int background = 0;  // 0-7
    bool bright = false;
    bool blink = false;
    bool reverse = false;
  } rendition_;
  // The console device's colour while it is not the one in use (white on black at boot).
  uint8_t console_attribute_ = 0x07;
  Rendition console_rendition_;
  int window_top_ = 1;
  int window_bottom_ = 23;
  int beeps_ = 0;
  AnsiParser parser_;
  std::unique_ptr<ScreenSink> sink_;
  bool dirty_ = false;
  Clock* frame_clock_ = nullptr;
  int64_t shown_at_ms_ = 0;
};

}  // namespace platform
