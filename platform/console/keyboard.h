// The local keyboard of the sysop's console.
#pragma once

#include "platform/base/clock.h"

namespace platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Waits up to timeout_ms for a key; true (the key consumed) when one was pressed
  // before the time ran out. Without a key it returns after the full wait.
  virtual bool WaitKey(int timeout_ms) = 0;
};

// No keyboard (not a terminal, or it is the caller's line): every wait runs its length.
class NoKeyboard final : public Keyboard {
 public:
  explicit NoKeyboard(Clock& clock) : clock_(clock) {}
  bool WaitKey(int timeout_ms) override {
    clock_.SleepMs(timeout_ms);
    return false;
  }

 private:
  Clock& clock_;
};

}  // namespace platform
