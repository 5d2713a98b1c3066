#include "platform/console/local_console.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/base/clock.h"
#include "platform/base/signals.h"
#include "platform/base/system_calls.h"

namespace platform {
namespace {

// Polls standard input until a key or the deadline; the key's bytes are consumed.
bool PollKey(int timeout_ms) {
  const int64_t deadline = MonotonicNowMs() + timeout_ms;
  pollfd wanted{STDIN_FILENO, POLLIN, 0};
  const Result<int> ready = Poll({&wanted, 1}, timeout_ms);
  if (!ready || *ready == 0) return false;
  if ((wanted.revents & POLLIN) == 0) {
    // A closed terminal: no key will come, but the wait still runs its length (as near as
    // a signal lets it).
    (void)poll(nullptr, 0, static_cast<int>(std::max<int64_t>(deadline - MonotonicNowMs(), 0)));
    return false;
  }
  std::array<char, 64> key;
  const Result<size_t> got = Read(STDIN_FILENO, key.data(), key.size());
  return got && *got > 0;
}

}  // namespace

bool ConsoleKeyboard::WaitKey(int timeout_ms) {
  if (isatty(STDIN_FILENO) != 1 || ports_.IsCallerLine(STDIN_FILENO)) {
    clock_.SleepMs(timeout_ms);
    return false;
  }
  // A key counts without Enter: the terminal leaves line mode for the wait only, and the
  // saved settings come back on every end meanwhile.
  termios terminal{};
  if (tcgetattr(STDIN_FILENO, &terminal) != 0) {
    clock_.SleepMs(timeout_ms);
    return false;
  }
  const int slot = SaveDescriptorState(STDIN_FILENO);
  if (slot < 0) {
    clock_.SleepMs(timeout_ms);
    return false;
  }
  terminal.c_lflag &= ~(ICANON | ECHO);
  terminal.c_cc[VMIN] = 1;
  terminal.c_cc[VTIME] = 0;
  // A terminal that keeps line mode still ends the wait, at Enter.
  (void)tcsetattr(STDIN_FILENO, TCSANOW, &terminal);
  const bool pressed = PollKey(timeout_ms);
  RestoreDescriptorState(slot);
  return pressed;
}

void NoteToSysop(std::string_view program, std::string_view note, const SystemLinePorts& ports) {
  if (ports.IsCallerLine(STDERR_FILENO)) return;
  std::string line;
  line.append(program).append(": ").append(note).append("\n");
  std::string_view rest = line;
  // Best effort: there is nowhere else to tell the sysop that standard error failed.
  while (!rest.empty()) {
    const Result<size_t> written = Write(STDERR_FILENO, rest.data(), rest.size());
    if (!written || *written == 0) return;
    rest.remove_prefix(*written);
  }
}

bool StandardOutputIsCallerLine(const SystemLinePorts& ports) {
  return ports.IsCallerLine(STDOUT_FILENO);
}

std::unique_ptr<ScreenSink> StandardOutputSink(SinkFailureNote note) {
  return MakeTerminalSink(STDOUT_FILENO, std::move(note));
}

}  // namespace platform
