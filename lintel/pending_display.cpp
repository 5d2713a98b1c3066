// Placeholders until text output, boxes and the status line land; the owner deletes this file.
#include "lintel/boxit.h"
#include "lintel/display.h"
#include "lintel/lintel.h"

namespace lintel {
void DisplayText(Door&, std::string_view, const TextSettings&) {}
std::pair<std::string, std::string> ColourToAnsi(const Door&, int16_t, int16_t) { return {}; }
void StripColourCodes(std::string&, int) {}
void ClearScreen(Door&, int16_t) {}
void NewLines(Door&, int16_t) {}
void DrawStatusLine(Door&) {}
void DrawBox(Door&, const BoxSettings&) {}
uint8_t EncodeAttribute(int16_t, int16_t) { return 0; }
void DelaySeconds(Door&, int16_t) {}
void DelaySecondsOrKey(Door&, int16_t) {}
int16_t FileExists(Door&, std::string_view) { return 0; }
void DosVersion(Door& door, int16_t& major, int16_t& minor) {
  major = door.host.dos_major;
  minor = door.host.dos_minor;
}
}  // namespace lintel
