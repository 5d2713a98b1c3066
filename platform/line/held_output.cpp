#include "platform/line/held_output.h"

namespace platform {
namespace {

// A piece of the layer's text: what one offer may leave held is what a piece becomes.
constexpr size_t kPiece = 512;

}  // namespace

LineProgress HeldOutput::Flush(Line& below) {
  // With nothing held here, a layer below may still hold some: the offer reaches it.
  LineProgress sent = below.Offer(held_);
  if (sent.state == LineState::kUp) held_.erase(0, sent.taken);
  sent.taken = 0;  // none of the layer's text
  return sent;
}

LineProgress HeldOutput::Offer(Line& below, std::string_view bytes, Transform transform) {
  LineProgress progress = Flush(below);
  if (progress.state != LineState::kUp || !held_.empty()) return progress;
  while (progress.taken < bytes.size()) {
    const std::string_view piece = bytes.substr(progress.taken, kPiece);
    piece_.clear();
    transform(piece, piece_);
    const LineProgress sent = below.Offer(piece_);
    if (sent.state != LineState::kUp) return sent;
    // A piece the channel took none of stays the caller's to offer again.
    if (sent.taken == 0) break;
    progress.taken += piece.size();
    if (sent.taken < piece_.size()) {
      held_.assign(piece_, sent.taken);
      break;
    }
  }
  return progress;
}

LineProgress HeldOutput::Add(Line& below, std::string_view made) {
  held_.append(made);
  return Flush(below);
}

bool HeldOutput::SendHeld(Line& below) {
  if (held_.empty()) return true;
  const bool sent = below.Send(held_);
  held_.clear();
  return sent;
}

}  // namespace platform
