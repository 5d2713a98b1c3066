// nexscreen: what a caller saw, as text. Plays a recorded byte stream of the caller's line
// (ANSI text in code page 437) on the screen model and prints the screen each time it is
// about to be cleared, then the last one, so every screen the caller saw is shown.
//   nexscreen RECORDING
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace {

// The clears of the kit's ClearScreen: ANSI erase-display, or a form feed without ANSI.
constexpr std::string_view kClears[] = {"\x1b[2J", "\f"};

bool Blank(const platform::Screen& screen, int row) {
  return screen.RowText(row).find_first_not_of(' ') == std::string::npos;
}

// Prints the screen unless it is blank; true when it was printed.
bool Print(const platform::Screen& screen, int number) {
  int last = platform::Screen::kRows;
  while (last > 0 && Blank(screen, last)) --last;
  if (last == 0) return false;
  std::cout << "+-- screen " << number << " " << std::string(66, '-') << "\n";
  for (int row = 1; row <= last; ++row) {
    std::string text = screen.RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    std::cout << "| " << text << "\n";
  }
  return true;
}

size_t NextClear(std::string_view bytes, size_t from) {
  size_t next = std::string_view::npos;
  for (std::string_view clear : kClears) next = std::min(next, bytes.find(clear, from));
  return next;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string_view(argv[1]) == "--help") {
    (argc == 2 ? std::cout : std::cerr) << "usage: nexscreen RECORDING\n"
                                           "Prints, as text, every screen a recorded caller "
                                           "byte stream showed.\n";
    return argc == 2 ? 0 : 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "nexscreen: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  platform::Screen screen;
  // A caller's terminal scrolls the whole screen; the sysop's status rows are not there.
  screen.SetOutputWindow(1, platform::Screen::kRows);
  int shown = 0;
  size_t at = 0;
  while (at < bytes.size()) {
    // A caller's terminal clears its screen on a form feed; the DOS console would show it.
    while (at < bytes.size() && bytes[at] == '\f') {
      screen.Locate(1, 1);
      screen.ClearAll();
      ++at;
    }
    const size_t clear = NextClear(bytes, at + 1);
    const size_t end = clear == std::string::npos ? bytes.size() : clear;
    screen.Write(std::string_view(bytes).substr(at, end - at));
    if (clear != std::string::npos && Print(screen, shown + 1)) ++shown;
    at = end;
  }
  Print(screen, shown + 1);
  return 0;
}
