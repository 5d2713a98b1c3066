#include "platform/console/ansi_parser.h"

namespace platform {
namespace {

// What a byte is to the grammar, whatever the state.
enum class ByteClass : uint8_t {
  kControl,       // BEL, BS, TAB, LF, CR: what the driver acts on
  kEscape,        // ESC
  kBracket,       // '['
  kDigit,         // '0'..'9'
  kSeparator,     // ';'
  kMarker,        // ':' '<' '=' '>' '?'
  kIntermediate,  // ' '..'/'
  kFinal,         // '@'..'~' except '['
  kGlyph,         // everything else: code page 437 glyphs, DEL included
};

constexpr ByteClass Classify(uint8_t byte) {
  switch (byte) {
    case 7:
    case 8:
    case 9:
    case 10:
    case 13:
      return ByteClass::kControl;
    case 27:
      return ByteClass::kEscape;
    case '[':
      return ByteClass::kBracket;
    case ';':
      return ByteClass::kSeparator;
    default:
      break;
  }
  if (byte >= '0' && byte <= '9') return ByteClass::kDigit;
  if (byte == ':' || (byte >= '<' && byte <= '?')) return ByteClass::kMarker;
  if (byte >= ' ' && byte <= '/') return ByteClass::kIntermediate;
  if (byte >= '@' && byte <= '~') return ByteClass::kFinal;
  return ByteClass::kGlyph;
}

enum class Action : uint8_t {
  kGlyph,     // emit the byte as a glyph
  kControl,   // emit the byte as a control
  kStart,     // ESC [ seen: a new sequence
  kDigit,     // add a digit to the current parameter
  kNext,      // ';': on to the next parameter
  kMarker,    // remember a private marker
  kDispatch,  // final byte: emit the sequence
  kSkip,      // consume the byte, emit nothing
  kReplay,    // the sequence is broken off: handle the byte again in the ground state
};

struct Transition {
  Action action;
  AnsiParser::State next;
};

using S = AnsiParser::State;
using A = Action;
constexpr int kClasses = 9;
constexpr int kStates = 4;

// The whole grammar: one row per state, one column per ByteClass in its order.
// A sequence with an intermediate byte is none the driver knows; it is swallowed up to its
// final byte. A glyph or control inside a sequence breaks it off and is shown as itself.
constexpr Transition kTable[kStates][kClasses] = {
    // kGround
    {{A::kControl, S::kGround},
     {A::kSkip, S::kEscape},
     {A::kGlyph, S::kGround},
     {A::kGlyph, S::kGround},
     {A::kGlyph, S::kGround},
     {A::kGlyph, S::kGround},
     {A::kGlyph, S::kGround},
     {A::kGlyph, S::kGround},
     {A::kGlyph, S::kGround}},
    // kEscape: only ESC [ starts a sequence; a lone ESC is dropped
    {{A::kReplay, S::kGround},
     {A::kSkip, S::kEscape},
     {A::kStart, S::kSequence},
     {A::kReplay, S::kGround},
     {A::kReplay, S::kGround},
     {A::kReplay, S::kGround},
     {A::kReplay, S::kGround},
     {A::kReplay, S::kGround},
     {A::kReplay, S::kGround}},
    // kSequence
    {{A::kReplay, S::kGround},
     {A::kSkip, S::kEscape},
     {A::kSkip, S::kIgnore},
     {A::kDigit, S::kSequence},
     {A::kNext, S::kSequence},
     {A::kMarker, S::kSequence},
     {A::kSkip, S::kIgnore},
     {A::kDispatch, S::kGround},
     {A::kReplay, S::kGround}},
    // kIgnore
    {{A::kReplay, S::kGround},
     {A::kSkip, S::kEscape},
     {A::kSkip, S::kIgnore},
     {A::kSkip, S::kIgnore},
     {A::kSkip, S::kIgnore},
     {A::kSkip, S::kIgnore},
     {A::kSkip, S::kIgnore},
     {A::kSkip, S::kGround},
     {A::kReplay, S::kGround}},
};

}  // namespace

ConsoleEvent AnsiParser::Feed(uint8_t byte) {
  Transition step = kTable[static_cast<int>(state_)][static_cast<int>(Classify(byte))];
  if (step.action == Action::kReplay) {
    step = kTable[static_cast<int>(State::kGround)][static_cast<int>(Classify(byte))];
  }
  state_ = step.next;
  switch (step.action) {
    case Action::kGlyph:
      return {ConsoleEvent::Kind::kGlyph, byte};
    case Action::kControl:
      return {ConsoleEvent::Kind::kControl, byte};
    case Action::kStart:
      parameters_.fill(0);
      count_ = 0;
      private_marker_ = false;
      break;
    case Action::kDigit:
      if (count_ == 0) count_ = 1;
      if (count_ <= kMaxParameters) {
        int& value = parameters_[count_ - 1];
        value = value * 10 + (byte - '0');
        if (value > kMaxParameterValue) value = kMaxParameterValue;
      }
      break;
    case Action::kNext:
      // "ESC[;5H": the empty first parameter still counts.
      if (count_ == 0) count_ = 1;
      if (count_ <= kMaxParameters) ++count_;
      break;
    case Action::kMarker:
      private_marker_ = true;
      break;
    case Action::kDispatch:
      if (count_ > kMaxParameters) count_ = kMaxParameters;
      return {ConsoleEvent::Kind::kSequence, byte};
    case Action::kSkip:
    case Action::kReplay:
      break;
  }
  return {};
}

}  // namespace platform
