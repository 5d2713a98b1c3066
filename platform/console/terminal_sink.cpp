#include "platform/console/terminal_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/cp437.h"
#include "platform/base/fd_write.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace platform {
namespace {

// The terminal sequences the renderer sends, in one place.
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kClear = "\x1b[2J";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr char kBell = '\a';
// More beeps than this in one frame would only hold the terminal up.
constexpr int kMaxBellsPerFrame = 3;

void AppendNumber(std::string& out, int value) {
  out += std::to_string(value);
}

// Bright foregrounds as 90-97, which every current terminal shows bright (bold need not
// be); bit 7 is blink, as on the PC in text mode.
void AppendSgr(std::string& out, uint8_t attribute) {
  out += "\x1b[0;";
  AppendNumber(out, ((attribute & 0x08) ? 90 : 30) + kAnsiPcColourSwap[attribute & 7]);
  out += ';';
  AppendNumber(out, 40 + kAnsiPcColourSwap[(attribute >> 4) & 7]);
  if (attribute & 0x80) out += ";5";
  out += 'm';
}

void AppendMove(std::string& out, int count, char direction) {
  out += "\x1b[";
  if (count != 1) AppendNumber(out, count);
  out += direction;
}

}  // namespace

void TerminalRenderer::MoveTo(std::string& out, int row, int column) {
  if (pen_known_ && pen_row_ == row && pen_column_ == column) return;
  if (pen_known_ && pen_row_ == row) {
    AppendMove(out, std::abs(column - pen_column_), column > pen_column_ ? 'C' : 'D');
  } else {
    out += "\x1b[";
    AppendNumber(out, row);
    if (column != 1) {
      out += ';';
      AppendNumber(out, column);
    }
    out += 'H';
  }
  pen_known_ = true;
  pen_row_ = row;
  pen_column_ = column;
}

void TerminalRenderer::SetAttribute(std::string& out, uint8_t attribute) {
  if (pen_attribute_ == attribute) return;
  AppendSgr(out, attribute);
  pen_attribute_ = attribute;
}

void TerminalRenderer::DrawCell(std::string& out, int row, int column, Cell cell) {
  MoveTo(out, row, column);
  SetAttribute(out, cell.attribute);
  out += Cp437ToUtf8(cell.character);
  shown_[row - 1][column - 1] = cell;
  if (++pen_column_ > Screen::kColumns) pen_known_ = false;
}

std::string TerminalRenderer::Frame(const Screen& screen) {
  std::string cells;
  const bool first = !drawn_;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const Cell cell = screen.At(row, column);
      if (!first && shown_[row - 1][column - 1] == cell) continue;
      // A short run of unchanged cells in the pen's colour costs less redrawn than skipped.
      if (pen_known_ && pen_row_ == row && column > pen_column_ && column - pen_column_ <= 3) {
        bool cheaper = true;
        for (int between = pen_column_; between < column; ++between) {
          const Cell skipped = shown_[row - 1][between - 1];
          cheaper = cheaper && skipped.attribute == pen_attribute_ && skipped.character >= ' ' &&
                    skipped.character < 127;
        }
        for (int between = pen_column_; cheaper && between < column; ++between) {
          DrawCell(cells, row, between, shown_[row - 1][between - 1]);
        }
      }
      DrawCell(cells, row, column, cell);
    }
  }

  std::string out;
  if (first) {
    out += kReset;
    out += kClear;
  }
  // The cursor would flicker across the screen while the cells are drawn.
  bool terminal_visible = cursor_visible_;
  if (!cells.empty() && terminal_visible) {
    out += kHideCursor;
    terminal_visible = false;
  }
  out += cells;
  MoveTo(out, screen.cursor_row(), screen.cursor_column());
  const bool visible = screen.cursor_visible();
  if (first || visible != terminal_visible) out += visible ? kShowCursor : kHideCursor;
  cursor_visible_ = visible;
  if (!first) out.append(std::min(std::max(screen.beeps() - beeps_, 0), kMaxBellsPerFrame), kBell);
  beeps_ = screen.beeps();
  drawn_ = true;
  return out;
}

std::string TerminalRenderer::Farewell() const {
  std::string out(kReset);
  out += kShowCursor;
  out += "\x1b[";
  AppendNumber(out, Screen::kRows);
  out += "H\r\n";
  return out;
}

namespace {

class TerminalSink final : public ScreenSink {
 public:
  // A descriptor that stays its owner's (standard output).
  TerminalSink(int fd, SinkFailureNote note) : fd_(fd), note_(std::move(note)) {}
  // One the sink opened itself and closes.
  TerminalSink(UniqueFd fd, SinkFailureNote note)
      : fd_(fd.get()), owned_(std::move(fd)), note_(std::move(note)) {}
  TerminalSink(const TerminalSink&) = delete;
  TerminalSink& operator=(const TerminalSink&) = delete;

  ~TerminalSink() override {
    if (drawn_) Send(renderer_.Farewell());
    // LINTEL_CONSOLE may name a file: its close may report a write the disk did not take.
    if (const Status closed = owned_.Close(); !closed) Fail(closed.failure());
  }

  void Show(const Screen& screen) override {
    drawn_ = true;
    Send(renderer_.Frame(screen));
  }

 private:
  void Send(std::string_view bytes) {
    if (failed_ || bytes.empty()) return;
    if (const Status written = WriteFully(fd_, bytes, "write"); !written) Fail(written.failure());
  }

  // The door goes on without its local display: the sysop's terminal is not the caller's.
  void Fail(const Failure& failure) {
    failed_ = true;
    if (note_) note_("local screen display stopped: " + failure.text());
  }

  int fd_;
  UniqueFd owned_;  // the descriptor, when the sink opened it itself
  SinkFailureNote note_;
  TerminalRenderer renderer_;
  bool drawn_ = false;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<ScreenSink> MakeTerminalSink(int fd, SinkFailureNote note) {
  return std::make_unique<TerminalSink>(fd, std::move(note));
}

Result<std::unique_ptr<ScreenSink>> OpenConsoleSink(const std::string& path, SinkFailureNote note) {
  // Never blocking: a FIFO nobody reads yet, or a terminal that stopped reading, must not
  // hold the caller's door (a write that stalls ends the display instead).
  UniqueFd fd =
      TRY(Open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644));
  return std::make_unique<TerminalSink>(std::move(fd), std::move(note));
}

}  // namespace platform
