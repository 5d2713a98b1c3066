// The sysop's side of the console: the local keyboard and the plain notes on standard
// error. Neither may touch the caller's line: a caller never sees the sysop's side.
#pragma once

#include <memory>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "platform/console/terminal_sink.h"
#include "platform/line/serial_ports.h"

namespace platform {

// Standard input as the local keyboard, when it is a terminal and not the caller's line
// (asked at every wait: the line opens after the keyboard is made). Otherwise every wait
// runs its length on the clock.
class ConsoleKeyboard final : public Keyboard {
 public:
  ConsoleKeyboard(Clock& clock, const SystemLinePorts& ports) : clock_(clock), ports_(ports) {}
  bool WaitKey(int timeout_ms) override;

 private:
  Clock& clock_;
  const SystemLinePorts& ports_;
};

// "program: note" on standard error, unless standard error is the caller's line.
void NoteToSysop(std::string_view program, std::string_view note, const SystemLinePorts& ports);

// True when standard output is a file the caller's line uses.
bool StandardOutputIsCallerLine(const SystemLinePorts& ports);

// The local screen shown on standard output.
std::unique_ptr<ScreenSink> StandardOutputSink(SinkFailureNote note);

}  // namespace platform
