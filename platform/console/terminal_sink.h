// Shows the local screen model on a terminal (or in a file a sysop replays with cat):
// code page 437 as UTF-8, attributes as SGR, and after the first frame only the cells that
// changed, with short cursor moves.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/console/screen.h"

namespace platform {

// The bytes that bring a terminal from the last frame to the model. Pure, for the sink
// and its tests.
class TerminalRenderer {
 public:
  // The first frame clears the terminal and draws every cell; later frames draw what
  // changed, and nothing at all when nothing did.
  std::string Frame(const Screen& screen);
  // Leaves the terminal usable below the screen: colours reset, cursor shown, on a new line.
  std::string Farewell() const;

 private:
  void MoveTo(std::string& out, int row, int column);
  void SetAttribute(std::string& out, uint8_t attribute);
  void DrawCell(std::string& out, int row, int column, Cell cell);

  bool drawn_ = false;
  std::array<std::array<Cell, Screen::kColumns>, Screen::kRows> shown_{};
  // Where the terminal's cursor is; unknown after the last column, where terminals differ.
  bool pen_known_ = false;
  int pen_row_ = 1;
  int pen_column_ = 1;
  int pen_attribute_ = -1;
  bool cursor_visible_ = true;
  int beeps_ = 0;
};

// Told once, when the sink stops showing because its output failed.
using SinkFailureNote = std::function<void(std::string_view)>;

// A sink writing to `fd`, which stays the caller's (standard output).
std::unique_ptr<ScreenSink> MakeTerminalSink(int fd, SinkFailureNote note = {});

// A sink on a device or file path (LINTEL_CONSOLE), opened for writing without becoming the
// controlling terminal; a file is appended to.
Result<std::unique_ptr<ScreenSink>> OpenConsoleSink(const std::string& path,
                                                    SinkFailureNote note = {});

}  // namespace platform
