#include "tools/recording/caller_screens.h"

#include <algorithm>
#include <string>

namespace recording {

using platform::Cell;
using platform::Screen;

namespace {

// The clears of the kit's ClearScreen: ANSI erase-display, or a form feed without ANSI.
constexpr std::string_view kClears[] = {"\x1b[2J", "\f"};

bool IsBlank(const Screen& screen) {
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const Cell cell = screen.At(row, column);
      if ((cell.character != ' ' && cell.character != 0) || (cell.attribute & 0x70) != 0) {
        return false;
      }
    }
  }
  return true;
}

size_t NextClear(std::string_view bytes, size_t from) {
  size_t next = std::string_view::npos;
  for (const std::string_view clear : kClears) next = std::min(next, bytes.find(clear, from));
  return next;
}

}  // namespace

int PlayCallerScreens(std::string_view bytes, const std::function<void(const Screen&)>& each) {
  Screen screen;
  // A caller's terminal scrolls the whole screen; the sysop's status rows are not there.
  screen.SetOutputWindow(1, Screen::kRows);
  int shown = 0;
  const auto hand_over = [&] {
    if (IsBlank(screen)) return;
    each(screen);
    ++shown;
  };
  size_t at = 0;
  while (at < bytes.size()) {
    // The DOS console shows a form feed as a glyph; a caller's terminal clears.
    while (at < bytes.size() && bytes[at] == '\f') {
      screen.Locate(1, 1);
      screen.ClearAll();
      ++at;
    }
    const size_t clear = NextClear(bytes, at + 1);
    const size_t end = clear == std::string_view::npos ? bytes.size() : clear;
    screen.Write(bytes.substr(at, end - at));
    if (clear != std::string_view::npos) hand_over();
    at = end;
  }
  hand_over();
  return shown;
}

}  // namespace recording
