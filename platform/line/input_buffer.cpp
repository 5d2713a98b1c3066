/*
 * Queues bytes in one string, reading at start_ and appending at the tail.
 */
#include "platform/line/input_buffer.h"

#include <algorithm>

namespace platform {

void InputBuffer::Append(std::string_view bytes) {
  const size_t kept = std::min(bytes.size(), kCapacity - size());
  dropped_ += bytes.size() - kept;
  if (kept == 0) return;
  // So bytes_ never exceeds 8191 bytes: at most 4095 taken plus 4096 waiting.
  if (start_ >= kCapacity) {
    bytes_.erase(0, start_);
    start_ = 0;
  }
  bytes_.append(bytes.substr(0, kept));
}

void InputBuffer::PopFront() {
  if (empty()) return;
  if (++start_ == bytes_.size()) clear();
}

void InputBuffer::clear() {
  bytes_.clear();
  start_ = 0;
}

}  // namespace platform
