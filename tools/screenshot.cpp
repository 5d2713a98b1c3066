// nexshot: a picture of what a caller saw. Reads a recorded byte stream of the caller's
// line (ANSI text in code page 437), plays it on the screen model and writes an SVG.
//   nexshot RECORDING PICTURE.svg
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/screen.h"
#include "platform/screen_svg.h"

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help")) {
    std::cout << "usage: nexshot RECORDING PICTURE.svg\n"
                 "Plays a recorded caller byte stream on an 80x25 screen and draws it as SVG.\n";
    return 0;
  }
  if (argc != 3) {
    std::cerr << "usage: nexshot RECORDING PICTURE.svg\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "nexshot: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  platform::Screen screen;
  // A caller's terminal scrolls the whole screen; the sysop's status rows are not there.
  screen.SetOutputWindow(1, platform::Screen::kRows);
  screen.Write(bytes);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << platform::ScreenToSvg(screen);
  out.close();
  if (!out) {
    std::cerr << "nexshot: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
