// What the caller sent and the door has not read yet, held in a fixed space: a caller who
// sends while the door is not reading (a paste, a flood) can neither grow the door's memory
// nor make a byte cost more to take. What does not fit is dropped, as the UART's FIFO
// dropped what overflowed it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class InputBuffer {
 public:
  static constexpr size_t kCapacity = 4096;

  // Keeps what fits of `bytes`, in order, and drops the rest.
  void Append(std::string_view bytes);
  bool empty() const { return start_ == bytes_.size(); }
  size_t size() const { return bytes_.size() - start_; }
  // The oldest byte; the buffer must not be empty.
  char front() const { return bytes_[start_]; }
  // Takes the oldest byte away, in constant time.
  void PopFront();
  void clear();
  // The bytes held, oldest first.
  std::string_view view() const { return std::string_view(bytes_).substr(start_); }
  // How many bytes were dropped since the buffer was made.
  size_t dropped() const { return dropped_; }

 private:
  // Taken bytes stay in front of start_ until they are as many as the buffer holds, so
  // that moving the rest to the front costs at most one byte moved per byte taken.
  std::string bytes_;
  size_t start_ = 0;
  size_t dropped_ = 0;
};

}  // namespace platform
