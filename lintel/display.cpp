#include "lintel/display.h"

#include <algorithm>
#include <array>

#include "lintel/errors.h"
#include "lintel/lintel.h"
#include "lintel/serial.h"

namespace lintel {
namespace {

// The caller's screen as the tracker sees it.
constexpr int16_t kLastRow = 23;
constexpr int16_t kLastColumn = 80;

// A failure inside DisplayText can only come from the send to the caller: the colour-code
// pass and ColourToAnsi work on text alone and cannot fail.
// The colour-code language: the code characters and their colours without prefix; the
// "*" prefix takes 8 off (the dark half of the palette).
struct CodeColour {
  char code;
  int16_t colour;
};
constexpr std::array<CodeColour, 7> kCodeColours = {{
    {'@', 11},
    {'^', 12},
    {'|', 13},
    {'{', 14},
    {'}', 15},
    {'~', 9},
    {'`', 10},
}};
constexpr int16_t kDarkPrefixOffset = 8;

bool IsCodeCharacter(char c) {
  return std::any_of(kCodeColours.begin(), kCodeColours.end(),
                     [c](const CodeColour& entry) { return entry.code == c; });
}

int16_t CodeColourOf(char c) {
  for (const CodeColour& entry : kCodeColours) {
    if (entry.code == c) return entry.colour;
  }
  return 15;
}

bool IsPrefix(char c) {
  return c == '*' || c == '%';
}

std::string Esc(const Door& door, std::string_view rest) {
  return door.call.TextEsc + std::string(rest);
}

// The colour sequence of (foreground, background), in its blinking form when asked: the
// digit after "[" becomes 5; bright colours keep the plain sequence in front, because
// "5" alone would drop the brightness.
std::string ColourSequence(const Door& door, int16_t foreground, int16_t background,
                           bool blinking) {
  auto [front, back] = ColourToAnsi(door, foreground, background);
  std::string plain = front + back;
  if (!blinking) return plain;
  std::string blinked = plain;
  const size_t digit = door.call.TextEsc.size() + 1;
  if (digit < blinked.size()) blinked[digit] = '5';
  if (foreground >= 0 && foreground <= 7) return blinked;
  return plain + blinked;
}

void ApplyLetterCase(std::string& text, int16_t letter_case) {
  // Only ASCII letters change, as in the DOS original.
  for (char& c : text) {
    if (letter_case == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (letter_case == -1 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

void EraseFirst(std::string& text, char c) {
  const size_t at = text.find(c);
  if (at != std::string::npos) text.erase(at, 1);
}

// Rewrites both copies: prefixed openings leave the plain copy, and each segment between
// twin code characters gets its colour in the coloured copy.
void ColourCodePass(const Door& door, std::string& coloured, std::string& plain,
                    const TextSettings& settings) {
  const size_t star = plain.find('*');
  const size_t percent = plain.find('%');
  if (star != std::string::npos || percent != std::string::npos) {
    const bool both = star != std::string::npos && percent != std::string::npos;
    StripColourCodes(plain, both ? static_cast<int>(std::min(star, percent)) + 1 : 1);
  }

  size_t scan_from = 0;
  for (;;) {
    size_t p = scan_from;
    size_t q = std::string::npos;
    for (; p < coloured.size(); ++p) {
      if (!IsCodeCharacter(coloured[p])) continue;
      q = coloured.find(coloured[p], p + 1);
      if (q != std::string::npos) break;
    }
    if (q == std::string::npos) return;

    const char code = coloured[p];
    EraseFirst(plain, code);
    EraseFirst(plain, code);

    int16_t colour = CodeColourOf(code);
    bool segment_blinks = false;
    size_t prefix = 0;
    const char one_before = p >= 1 ? coloured[p - 1] : '\0';
    const char two_before = p >= 2 ? coloured[p - 2] : '\0';
    if (IsPrefix(one_before) && IsPrefix(two_before) && one_before != two_before) {
      prefix = 2;
      segment_blinks = true;
      colour -= kDarkPrefixOffset;
    } else if (one_before == '*') {
      prefix = 1;
      colour -= kDarkPrefixOffset;
    } else if (one_before == '%') {
      prefix = 1;
      segment_blinks = true;
    }

    const std::string segment = coloured.substr(p + 1, q - p - 1);
    coloured = coloured.substr(0, p - prefix) + Esc(door, "[0m") +
               ColourSequence(door, colour, settings.background, segment_blinks) + segment +
               Esc(door, "[0m") +
               ColourSequence(door, settings.foreground, settings.background, settings.blink != 0) +
               coloured.substr(q + 1);
    scan_from = p + 1;
  }
}

int16_t ClampTo(int64_t value, int16_t low, int16_t high) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, low, high));
}

// A caller without ANSI gets no positioning, so a text would follow the last one directly
// ("NexaverseV0.61"). The way from where that caller's cursor stands (the tracker before
// the text) to where the text starts goes out as what a plain terminal can do: a line end
// per row down, then blanks to a later column. It cannot go up or left: a text meant for a
// row above stays on the caller's line, still moved on by blanks to a later column.
std::string PlainMove(const Door& door, int16_t from_row, int16_t from_column) {
  std::string move;
  int16_t column = from_column;
  if (door.CursorRow > from_row) {
    for (int16_t row = from_row; row < door.CursorRow; ++row) move += door.call.TextCrLf;
    column = 1;
  }
  if (door.CursorColumn > column) move.append(static_cast<size_t>(door.CursorColumn - column), ' ');
  return move;
}

}  // namespace

namespace {

// ColourToAnsi's table: the foreground and background pieces of each colour number.
struct ColourPieces {
  std::string_view foreground;
  std::string_view background;
};
constexpr std::array<ColourPieces, 16> kColourPieces = {{
    {"[0;30;", "40m"},  // 0 black
    {"[0;34;", "44m"},  // 1 blue
    {"[0;32;", "42m"},  // 2 green
    {"[0;36;", "46m"},  // 3 cyan
    {"[0;31;", "41m"},  // 4 red
    {"[0;35;", "45m"},  // 5 magenta
    {"[0;33;", "43m"},  // 6 brown
    {"[0;37;", "47m"},  // 7 light grey
    {"[1;30;", "40m"},  // 8 dark grey
    {"[1;34;", "40m"},  // 9 light blue
    {"[1;32;", "40m"},  // 10 light green
    {"[1;36;", "40m"},  // 11 light cyan
    {"[1;31;", "40m"},  // 12 light red
    {"[1;35;", "40m"},  // 13 light magenta
    {"[1;33;", "40m"},  // 14 yellow
    {"[1;37;", "40m"},  // 15 white
}};
// Any other number, and every number while the drop file has colour off.
constexpr ColourPieces kOtherColour = {"[1;37;", "40m"};

const ColourPieces& PiecesOf(int16_t number) {
  return number >= 0 && number < static_cast<int16_t>(kColourPieces.size()) ? kColourPieces[number]
                                                                            : kOtherColour;
}

}  // namespace

std::pair<std::string, std::string> ColourToAnsi(const Door& door, int16_t foreground,
                                                 int16_t background) {
  // The drop file can switch colour off: everything is then white on black.
  const bool colour_on = door.call.AnsiFromDropFile != 0;
  const std::string_view front =
      colour_on ? PiecesOf(foreground).foreground : kOtherColour.foreground;
  const std::string_view back =
      colour_on ? PiecesOf(background).background : kOtherColour.background;
  return {Esc(door, front), std::string(back)};
}

void StripColourCodes(std::string& text, int start) {
  auto opening_at = [&text](size_t d, size_t prefix_length) {
    if (d + prefix_length >= text.size()) return false;
    for (size_t i = 0; i < prefix_length; ++i) {
      if (!IsPrefix(text[d + i])) return false;
    }
    if (prefix_length == 2 && text[d] == text[d + 1]) return false;  // "%*" or "*%" only
    return IsCodeCharacter(text[d + prefix_length]);
  };
  size_t d = static_cast<size_t>(std::max(start, 1)) - 1;
  while (d < text.size()) {
    bool removed = false;
    if (opening_at(d, 2)) {
      text.erase(d, 3);
      removed = true;
    }
    if (opening_at(d, 1)) {
      text.erase(d, 2);
      removed = true;
    }
    if (!removed) ++d;
  }
}

void DisplayText(Door& door, std::string_view text, const TextSettings& settings) {
  std::string plain(text);
  const int16_t from_row = ClampTo(door.CursorRow, 1, kLastRow);
  const int16_t from_column = ClampTo(door.CursorColumn, 1, kLastColumn);
  if (settings.row != 0) door.CursorRow = settings.row;
  if (settings.column != 0) door.CursorColumn = settings.column;
  ApplyLetterCase(plain, settings.letter_case);
  std::string coloured =
      ColourSequence(door, settings.foreground, settings.background, settings.blink != 0) + plain;
  if (settings.colour_codes != 0) ColourCodePass(door, coloured, plain, settings);
  door.CursorRow = ClampTo(door.CursorRow, 1, kLastRow);
  door.CursorColumn = ClampTo(door.CursorColumn, 1, kLastColumn);
  if (settings.centre == 1 && plain.size() <= static_cast<size_t>(kLastColumn)) {
    const auto spare = static_cast<int16_t>(kLastColumn - plain.size());
    door.CursorColumn = spare <= 1 ? int16_t{1} : static_cast<int16_t>(spare / 2);
  }
  std::string to_send = plain;
  if (door.call.AnsiEnabled == -1) {
    to_send = Esc(door, "[") + std::to_string(door.CursorRow) + ";" +
              std::to_string(door.CursorColumn) + "f" +
              (door.call.AnsiFromDropFile == -1 ? coloured : plain) + Esc(door, "[0m");
  }
  if (door.call.LocalDisplay == -1) {
    door.screen().Locate(door.CursorRow, door.CursorColumn);
    door.screen().WriteConsole(to_send);
  }
  if (door.call.LocalMode == 0) {
    // The local screen takes the positioning itself; only the caller's line needs the move.
    if (door.call.AnsiEnabled != -1) to_send.insert(0, PlainMove(door, from_row, from_column));
    // The bell rings on the caller's side only, in the same send as the text.
    if (settings.bell != 0) to_send += '\a';
    Trapped(location::kDisplayTextSend, [&] { SerialSendString(door, to_send); });
  }
  door.CursorColumn =
      ClampTo(int64_t{door.CursorColumn} + static_cast<int64_t>(plain.size()), 1, kLastColumn);
  if (settings.line_after != 0) NewLines(door, 1);
  door.screen().SetColour(15, 0);
}

void ClearScreen(Door& door, int16_t background) {
  Trapped(location::kClearScreen, [&] {
    door.CursorRow = 1;
    door.CursorColumn = 1;
    // Blinking and bright numbers (up to 31) fold back onto the eight backgrounds.
    if (background >= 32) {
      background = 0;
    } else if (background >= 8) {
      background = static_cast<int16_t>(background % 8);
    }
    const std::string clearing = ColourSequence(door, 15, background, false) + Esc(door, "[2J");
    if (door.call.LocalMode == 0) {
      // A caller without ANSI gets a form feed, which most terminals take as a clear.
      SerialSendString(door, door.call.AnsiEnabled == -1 ? clearing : std::string("\f"));
    }
    if (door.call.LocalDisplay == -1) {
      door.screen().Locate(1, 1);
      door.screen().WriteConsole(clearing + "\r\n");
      DrawStatusLine(door);
    }
  });
}

void NewLines(Door& door, int16_t count) {
  Trapped(location::kNewLines, [&] {
    if (count <= 0) return;
    for (int16_t line = 0; line < count; ++line) {
      if (door.call.LocalMode == 0) SerialSendString(door, door.call.TextCrLf);
      if (door.call.LocalDisplay == -1) door.screen().Write("\r\n");
      ++door.CursorRow;
      if (door.CursorRow > kLastRow) {
        door.CursorRow = kLastRow;
        // Sends nothing when no line is open, as in a local call.
        SerialSendString(door, door.call.TextCrLf);
      }
    }
    door.CursorColumn = 1;
  });
}

}  // namespace lintel
