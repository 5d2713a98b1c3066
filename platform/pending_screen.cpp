// Placeholders until the screen model lands; the owner deletes this file.
#include "platform/screen.h"

namespace platform {
// Completes the nested type that Screen declares; it holds no state.
struct Screen::Parser {};
Screen::Screen() {}
void Screen::Write(std::string_view) {}
void Screen::Locate(int, int) {}
void Screen::SetColour(int, int) {}
void Screen::ClearAll() {}
void Screen::SetOutputWindow(int, int) {}
void Screen::ShowCursor(bool) {}
void Screen::Beep() {}
// Gives a default cell for any position, since Put stores nothing, and checks no range.
Cell Screen::At(int, int) const { return {}; }
void Screen::Put(int, int, Cell) {}
std::string Screen::Dump() const { return {}; }
std::string Screen::RowText(int) const { return {}; }
void Screen::AttachSink(std::unique_ptr<ScreenSink>) {}
void Screen::Changed() {}
// Every byte becomes one space, so each character still yields one glyph.
std::string_view Cp437ToUtf8(uint8_t) { return " "; }
}  // namespace platform
