// The console interpreter's first half: bytes to events. It knows the grammar of the DOS
// console driver's escape sequences (ESC [ parameters final) and nothing of their meaning.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

struct ConsoleEvent {
  enum class Kind : uint8_t { kNone, kGlyph, kControl, kSequence };
  Kind kind = Kind::kNone;
  // The glyph or control byte, or the final byte of a sequence.
  uint8_t byte = 0;
};

class AnsiParser {
 public:
  // Enough for any SGR the kit writes; further parameters are dropped, not stored.
  static constexpr int kMaxParameters = 16;
  // Larger numbers saturate, so "ESC[99999999999A" is a move by 9999.
  static constexpr int kMaxParameterValue = 9999;

  ConsoleEvent Feed(uint8_t byte);

  // The sequence of the last kSequence event. A parameter left out is 0; count is how many
  // were given (at most kMaxParameters), so "ESC[m" has none and "ESC[;5H" has two.
  int parameter(int index) const { return index < count_ ? parameters_[index] : 0; }
  int count() const { return count_; }
  // A marker such as '?' or '=' after the bracket: the driver's mode settings.
  bool private_marker() const { return private_marker_; }

  enum class State : uint8_t { kGround, kEscape, kSequence, kIgnore };
  State state() const { return state_; }

 private:
  State state_ = State::kGround;
  std::array<int, kMaxParameters> parameters_{};
  int count_ = 0;
  bool private_marker_ = false;
};

}  // namespace platform
