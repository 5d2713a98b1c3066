// Boxes, banners and local screen services.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lintel/door.h"

namespace lintel {

// DrawBox's fourteen settings, in their order.
struct BoxSettings {
  int16_t top = 1;
  int16_t left = 1;
  int16_t bottom = 1;
  int16_t right = 1;
  int16_t frame_style = 1;
  int16_t frame_foreground = 15;
  int16_t frame_background = 0;
  int16_t fill_foreground = 0;
  int16_t fill_background = 0;
  int16_t fill_character = 32;
  int16_t shadow = 0;
  std::string caption;
  int16_t caption_foreground = 15;
  int16_t caption_background = 0;
};

void DrawBox(Door& door, const BoxSettings& box);

// Large letters of the 8x8 font on the local screen; row and column are the top-left
// cell of the first letter.
void DrawBanner(Door& door, std::string_view text, std::string_view fill, int row, int column,
                uint8_t attribute);

uint8_t EncodeAttribute(int16_t foreground, int16_t background);

// The kit's failure screens begin alike: "ERROR!" in large letters of "#", blinking bright
// white on red, from row 8, column 20.
void DrawErrorBanner(Door& door);

// Waits 18 ticks a second.
void DelaySeconds(Door& door, int16_t seconds);
// The same, ended early by a key on the local keyboard.
void DelaySecondsOrKey(Door& door, int16_t seconds);

// What ends a screen held for the caller before its time is up.
enum class HoldEnd {
  kCarrierLost,       // only a hang-up
  kCarrierLostOrKey,  // a hang-up, or a key from the caller
};
// Holds a screen for the caller to read: `seconds` of 18 ticks, ended at once when the
// carrier goes (raising the carrier-lost event, or returning when it is not armed) and with
// kCarrierLostOrKey by a key the caller presses once the hold has begun. The key is read and
// dropped, with whatever came before it, so that it reaches nothing that runs after. What
// the caller sends meanwhile is taken into the receive buffer. Without a caller's line (a
// local call, port 0) it is DelaySeconds.
void HoldScreen(Door& door, int16_t seconds, HoldEnd end);

// -1 when the file can be opened for reading, 0 otherwise; never fails.
int16_t FileExists(Door& door, std::string_view name);
int16_t FileExists(const platform::DosFiles& files, std::string_view name);

void DosVersion(Door& door, int16_t& major, int16_t& minor);

}  // namespace lintel
