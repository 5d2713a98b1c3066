// The console interpreter of the local screen: any bytes, cut into writes at any points
// (a sequence may span two writes); the cursor never leaves the screen.
#include <cstdlib>

#include "fuzz/support/fuzz_input.h"
#include "platform/console/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  const int pieces = 1 + input.Below(4);
  const std::string bytes = input.Rest();
  platform::Screen screen;
  if (bytes.size() > 1 && (bytes[0] & 1)) screen.SetOutputWindow(1, 25);
  size_t start = 0;
  for (int piece = 1; piece <= pieces; ++piece) {
    const size_t end = piece == pieces ? bytes.size() : bytes.size() * piece / pieces;
    screen.Write(std::string_view(bytes).substr(start, end - start));
    start = end;
    if (screen.cursor_row() < 1 || screen.cursor_row() > platform::Screen::kRows ||
        screen.cursor_column() < 1 || screen.cursor_column() > platform::Screen::kColumns) {
      std::abort();
    }
  }
  if (screen.Dump().empty()) std::abort();
  return 0;
}
