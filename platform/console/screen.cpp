/*
 * Keeps a text screen in memory as cells of character and attribute, driven by a byte stream or by
 * direct calls. Written bytes pass through the parser, whose events become glyphs, controls or
 * sequences that move the cursor, change the rendition or fill cells. Rows and columns count from
 * 1 in every call and in the cursor, and from 0 in cells_. Changes to the picture mark the model
 * dirty, and Present hands it to the attached sink, at once or at a later frame.
 */
#include "platform/console/screen.h"

#include <algorithm>
#include <utility>

#include "platform/base/cp437.h"

namespace platform {
namespace {

constexpr uint8_t kBell = 7;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;
constexpr int kTabWidth = 8;

// A parameter of 0 or none means 1 for moves and positions, as in the console driver.
int AtLeastOne(int value) {
  return value < 1 ? 1 : value;
}

}  // namespace

// Fills the cells with blanks in the starting attribute, so the first frame is a cleared screen.
Screen::Screen() {
  ClearRows(1, kRows);
}

// The last changes reach the sink before it says farewell.
Screen::~Screen() {
  Present();
}

// The parser keeps its state between calls, so a sequence split over two writes still works.
// Changed runs once for the whole run of bytes, not for each glyph.
void Screen::Write(std::string_view bytes) {
  for (char byte : bytes) Interpret(parser_.Feed(static_cast<uint8_t>(byte)));
  Changed();
}

// Lends the console's own colours to one Write and then swaps them back, so colour sequences in
// either stream leave the other's colours alone. The cursor, the window and the parser are common
// to both.
void Screen::WriteConsole(std::string_view bytes) {
  std::swap(rendition_, console_rendition_);
  std::swap(attribute_, console_attribute_);
  Write(bytes);
  std::swap(rendition_, console_rendition_);
  std::swap(attribute_, console_attribute_);
}

void Screen::Interpret(ConsoleEvent event) {
  switch (event.kind) {
    case ConsoleEvent::Kind::kNone:
      return;
    case ConsoleEvent::Kind::kGlyph:
      Glyph(event.byte);
      return;
    case ConsoleEvent::Kind::kSequence:
      Sequence(event.byte);
      return;
    case ConsoleEvent::Kind::kControl:
      break;
  }
  switch (event.byte) {
    case kCarriageReturn:
      cursor_column_ = 1;
      break;
    case kLineFeed:
      LineFeed();
      break;
    case kBackspace:
      // The console moves back without erasing and never into the row above.
      if (cursor_column_ > 1) --cursor_column_;
      break;
    case kBell:
      ++beeps_;
      break;
    case kTab:
      // DOS expands a tab into blanks up to the next tab stop.
      do {
        // At least one blank is written, even on a tab stop: from column 1 the cursor goes to 9.
        // From column 80 the glyph wraps to column 1, which is itself a stop, so the loop ends
        // there.
        Glyph(' ');
      } while ((cursor_column_ - 1) % kTabWidth != 0);
      break;
    default:
      break;
  }
}

void Screen::Sequence(uint8_t final_byte) {
  // The driver's mode settings (ESC[=7h ...) change nothing the model keeps.
  if (parser_.private_marker()) return;
  const int first = parser_.parameter(0);
  switch (final_byte) {
    case 'H':
    case 'f':
      cursor_row_ = std::min(AtLeastOne(first), kRows);
      cursor_column_ = std::min(AtLeastOne(parser_.parameter(1)), kColumns);
      break;
    case 'A':
      cursor_row_ = std::max(1, cursor_row_ - AtLeastOne(first));
      break;
    case 'B':
      cursor_row_ = std::min(kRows, cursor_row_ + AtLeastOne(first));
      break;
    case 'C':
      cursor_column_ = std::min(kColumns, cursor_column_ + AtLeastOne(first));
      break;
    case 'D':
      cursor_column_ = std::max(1, cursor_column_ - AtLeastOne(first));
      break;
    case 's':
      saved_row_ = cursor_row_;
      saved_column_ = cursor_column_;
      break;
    case 'u':
      cursor_row_ = saved_row_;
      cursor_column_ = saved_column_;
      break;
    case 'J':
      // The console driver knows only "2J": the whole screen, and the cursor goes home.
      if (first == 2) {
        ClearRows(1, kRows);
        cursor_row_ = 1;
        cursor_column_ = 1;
      }
      break;
    case 'K':
      // The cell under the cursor is cleared too, and the blanks take the current attribute, so a
      // coloured background runs to the end of the row. The cursor stays.
      std::fill(cells_[cursor_row_ - 1].begin() + (cursor_column_ - 1),
                cells_[cursor_row_ - 1].end(), Cell{' ', attribute_});
      break;
    case 'm':
      SelectGraphicRendition();
      break;
    default:
      // "ESC[6n" asks the caller's terminal, not this one; the rest is unknown here.
      break;
  }
}

void Screen::SelectGraphicRendition() {
  // "ESC[m" has a count of 0; the floor of 1 makes the loop read parameter 0, which is then 0 and
  // resets the rendition.
  const int count = std::max(1, parser_.count());
  for (int index = 0; index < count; ++index) {
    const int value = parser_.parameter(index);
    if (value == 0) {
      rendition_ = Rendition{};
    } else if (value == 1) {
      rendition_.bright = true;
    } else if (value == 5) {
      rendition_.blink = true;
    } else if (value == 7) {
      rendition_.reverse = true;
    } else if (value >= 30 && value <= 37) {
      // ANSI and the PC attribute byte number the colours differently (ANSI red is 1, PC red is
      // 4), so the value goes through the table.
      rendition_.foreground = kAnsiPcColourSwap[value - 30];
    } else if (value >= 40 && value <= 47) {
      rendition_.background = kAnsiPcColourSwap[value - 40];
    }
  }
  UpdateAttribute();
}

// Packs the rendition into a PC attribute byte: foreground in bits 0-2, bright in bit 3,
// background in bits 4-6, blink in bit 7. Reverse swaps the two colours but leaves bright with the
// foreground: 7 on 0 with bright gives 0x0F, and 0x78 once reversed.
void Screen::UpdateAttribute() {
  const Rendition& r = rendition_;
  const int foreground = r.reverse ? r.background : r.foreground;
  const int background = r.reverse ? r.foreground : r.background;
  attribute_ = static_cast<uint8_t>(foreground | (r.bright ? 0x08 : 0) | background << 4 |
                                    (r.blink ? 0x80 : 0));
}

void Screen::Glyph(uint8_t byte) {
  cells_[cursor_row_ - 1][cursor_column_ - 1] = Cell{byte, attribute_};
  // The DOS console wraps as soon as the 80th column is written.
  if (++cursor_column_ > kColumns) {
    cursor_column_ = 1;
    LineFeed();
  }
}

// Only the window's bottom row scrolls. A cursor below the window moves down to the screen's last
// row and stays there, so rows outside the window are never shifted.
void Screen::LineFeed() {
  if (cursor_row_ == window_bottom_) {
    ScrollWindowUp();
  } else if (cursor_row_ < kRows) {
    ++cursor_row_;
  }
}

void Screen::ScrollWindowUp() {
  // cells_[row] is the row below, because the index counts from 0. Going downwards copies each row
  // before it is overwritten.
  for (int row = window_top_; row < window_bottom_; ++row) cells_[row - 1] = cells_[row];
  ClearRows(window_bottom_, window_bottom_);
}

void Screen::ClearRows(int first, int last) {
  for (int row = first; row <= last; ++row) cells_[row - 1].fill(Cell{' ', attribute_});
}

void Screen::Locate(int row, int column) {
  cursor_row_ = std::clamp(row, 1, kRows);
  cursor_column_ = std::clamp(column, 1, kColumns);
  Changed();
}

// Takes colours already in PC order, so no swap is needed. Foreground 30 is 16 + 8 + 6: blinking,
// bright, colour 6. Earlier attributes, reverse among them, are dropped.
void Screen::SetColour(int foreground, int background) {
  rendition_ = Rendition{};
  rendition_.foreground = foreground & 7;
  rendition_.bright = (foreground & 8) != 0;
  rendition_.blink = (foreground & 16) != 0;
  rendition_.background = background & 7;
  UpdateAttribute();
}

// Clears the output window only, unlike "ESC[2J", which clears every row and homes to row 1.
void Screen::ClearAll() {
  ClearRows(window_top_, window_bottom_);
  cursor_row_ = window_top_;
  cursor_column_ = 1;
  Changed();
}

void Screen::SetOutputWindow(int top, int bottom) {
  window_top_ = std::clamp(top, 1, kRows);
  // The bottom is clamped against the new top, so top must be set first; a bottom above it gives a
  // window of one row.
  window_bottom_ = std::clamp(bottom, window_top_, kRows);
}

void Screen::ShowCursor(bool visible) {
  cursor_visible_ = visible;
  Changed();
}

void Screen::Beep() {
  ++beeps_;
  Changed();
}

Cell Screen::At(int row, int column) const {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) return Cell{};
  return cells_[row - 1][column - 1];
}

void Screen::Put(int row, int column, Cell cell) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) return;
  cells_[row - 1][column - 1] = cell;
  Changed();
}

std::string Screen::RowText(int row) const {
  std::string text;
  if (row < 1 || row > kRows) return text;
  for (const Cell& cell : cells_[row - 1]) text += Cp437ToUtf8(cell.character);
  return text;
}

// Writes the text of all rows first, then one line per row with two hex digits for each cell's
// attribute.
std::string Screen::Dump() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string dump;
  for (int row = 1; row <= kRows; ++row) dump += RowText(row) + '\n';
  for (const auto& row : cells_) {
    for (const Cell& cell : row) {
      dump += kHex[cell.attribute >> 4];
      dump += kHex[cell.attribute & 15];
    }
    dump += '\n';
  }
  return dump;
}

void Screen::AttachSink(std::unique_ptr<ScreenSink> sink) {
  sink_ = std::move(sink);
  // Marked dirty so that a new sink gets the whole picture at once, even if nothing changed since
  // the last frame.
  dirty_ = true;
  Present();
}

// Shows pending changes without regard to the frame interval. With no sink the dirty mark stays
// for one attached later.
void Screen::Present() {
  if (!dirty_ || !sink_) return;
  dirty_ = false;
  if (frame_clock_) shown_at_ms_ = frame_clock_->MonotonicMs();
  sink_->Show(*this);
}

// Drawing after every change cost the whole model's diff per glyph run; frames are
// gathered instead, and the sysop still sees each screen a wait holds up.
void Screen::Changed() {
  dirty_ = true;
  // A change that comes too soon after the last frame only stays marked; a later change or a call
  // to Present shows it. Without a frame clock, nothing is drawn from here.
  if (frame_clock_ && sink_ && frame_clock_->MonotonicMs() - shown_at_ms_ >= kFrameIntervalMs) {
    Present();
  }
}

}  // namespace platform
