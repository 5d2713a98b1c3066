// The output of a line layer that changes the bytes on their way (the telnet protocol's
// doubled IAC, code page 437 as UTF-8) when the channel below takes them without waiting:
// what the layer made and the channel did not take is held, in order, for the next offer.
// The layer turns out a small piece at a time, so what is held stays small.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/line/line.h"

namespace platform {

class HeldOutput {
 public:
  // How a layer changes a piece of its text: appends the piece's bytes for the channel.
  using Transform = void (*)(std::string_view piece, std::string& out);

  // Writes what is held first; then, only when nothing is held any more, `bytes` a piece at
  // a time through `transform`, until the channel takes less than a whole piece. `taken`
  // counts the layer's own bytes taken: sent, or made and held.
  LineProgress Offer(Line& below, std::string_view bytes, Transform transform);
  // Bytes the layer made outside any text (the telnet layer's answers), after what is held.
  LineProgress Add(Line& below, std::string_view made);
  // For a blocking Send: what is held goes first, whole. False once the carrier is gone.
  bool SendHeld(Line& below);
  bool held() const { return !held_.empty(); }

 private:
  LineProgress Flush(Line& below);

  std::string held_;
  std::string piece_;  // spares an allocation per piece
};

}  // namespace platform
