// nexscreen: what a caller saw, as text. Plays a recorded byte stream of the caller's line
// (ANSI text in code page 437) on the screen model and prints the screen each time it is
// about to be cleared, then the last one, so every screen the caller saw is shown.
//   nexscreen RECORDING
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/console/screen.h"
#include "tools/recording/caller_screens.h"

namespace {

bool Blank(const platform::Screen& screen, int row) {
  return screen.RowText(row).find_first_not_of(' ') == std::string::npos;
}

void Print(const platform::Screen& screen, int number) {
  int last = platform::Screen::kRows;
  while (last > 0 && Blank(screen, last)) --last;
  std::cout << "+-- screen " << number << " " << std::string(66, '-') << "\n";
  for (int row = 1; row <= last; ++row) {
    std::string text = screen.RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    std::cout << "| " << text << "\n";
  }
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
  int shown = 0;
  recording::PlayCallerScreens(bytes,
                               [&](const platform::Screen& screen) { Print(screen, ++shown); });
  return 0;
}
