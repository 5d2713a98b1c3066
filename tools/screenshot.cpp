// nexshot: pictures of what a caller saw. Plays a recorded byte stream of the caller's line
// (ANSI text in code page 437) on the screen model and writes every screen the caller saw,
// just before it was cleared, as PREFIX-1.svg, PREFIX-2.svg ...; prints their names.
//   nexshot RECORDING PREFIX
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "tools/recording/caller_screens.h"
#include "tools/recording/screen_svg.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    const bool help = argc == 2 && std::string_view(argv[1]) == "--help";
    (help ? std::cout : std::cerr)
        << "usage: nexshot RECORDING PREFIX\n"
           "Writes every screen a recorded caller byte stream showed as PREFIX-N.svg.\n";
    return help ? 0 : 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "nexshot: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string prefix = argv[2];
  int written = 0;
  bool failed = false;
  recording::PlayCallerScreens(bytes, [&](const platform::Screen& screen) {
    const std::string name = prefix + "-" + std::to_string(++written) + ".svg";
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << recording::ScreenToSvg(screen);
    out.close();
    if (!out) {
      std::cerr << "nexshot: cannot write " << name << "\n";
      failed = true;
      return;
    }
    std::cout << name << "\n";
  });
  return failed ? 1 : 0;
}
