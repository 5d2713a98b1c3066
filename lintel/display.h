// Text output to the caller and the local screen, with the colour-code language rendered
// as ANSI colour or stripped for callers without ANSI.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "lintel/door.h"

namespace lintel {

// DisplayText's ten settings, in the order every call gives them.
struct TextSettings {
  int16_t foreground = 15;
  int16_t background = 0;
  int16_t blink = 0;
  int16_t bell = 0;
  int16_t row = 0;
  int16_t column = 0;
  int16_t line_after = 0;
  int16_t centre = 0;
  int16_t letter_case = 0;
  int16_t colour_codes = 0;
};

void DisplayText(Door& door, std::string_view text, const TextSettings& settings);

// ESC plus the foreground piece, and the background piece.
std::pair<std::string, std::string> ColourToAnsi(const Door& door, int16_t foreground,
                                                 int16_t background);

// Removes every prefixed opening code form from position `start` (1-based) on.
void StripColourCodes(std::string& text, int start);

void ClearScreen(Door& door, int16_t background);
void NewLines(Door& door, int16_t count);

}  // namespace lintel
