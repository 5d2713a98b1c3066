#include "lintel/banner_font.h"
#include "lintel/boxit.h"

namespace lintel {

void DrawBanner(Door& door, std::string_view text, std::string_view fill, int row, int column,
                uint8_t attribute) {
  if (text.empty()) return;
  constexpr uint8_t kSolidBlock = 219;
  const platform::Cell ink{fill.empty() ? kSolidBlock : static_cast<uint8_t>(fill.front()),
                           attribute};
  platform::Screen& screen = door.screen();
  for (int scan_line = 0; scan_line < 8; ++scan_line) {
    int left = column;
    for (char character : text) {
      // Letters wholly right of the screen would only be ignored cell by cell.
      if (left > platform::Screen::kColumns) break;
      const uint8_t bits = BannerGlyphOf(static_cast<uint8_t>(character))[scan_line];
      for (int bit = 0; bit < 8; ++bit) {
        // A clear bit leaves the cell as it was: the banner lies over what is there.
        if (bits & (0x80 >> bit)) screen.Put(row + scan_line, left + bit, ink);
      }
      left += 8;
    }
  }
}

void DrawErrorBanner(Door& door) {
  DrawBanner(door, "ERROR!", "#", 8, 20, EncodeAttribute(31, 4));
}

}  // namespace lintel
