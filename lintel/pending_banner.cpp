// Placeholder until the banner lands; the owner deletes this file.
#include "lintel/boxit.h"

namespace lintel {
void DrawBanner(Door&, std::string_view, std::string_view, int, int, uint8_t) {}
}  // namespace lintel
