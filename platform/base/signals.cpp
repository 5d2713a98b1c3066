#include "platform/base/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/base/system_calls.h"

namespace platform {
namespace {

// Slots are filled before `in_use` turns true and emptied after it turns false, so a
// handler only ever sees whole entries.
struct SavedState {
  std::atomic<bool> in_use{false};
  int fd = -1;
  bool has_terminal = false;
  termios terminal{};
  int file_flags = 0;
};
constexpr size_t kSlots = 16;
std::array<SavedState, kSlots> saved_states;
std::mutex slots_mutex;  // between savers only; handlers never take it

std::atomic<bool> hang_up{false};
std::atomic<int> lines_open{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "signal handlers need lock-free atomics");

// Every signal whose default is to end the program: the asked-for ends (SIGTERM, SIGINT,
// SIGQUIT, a timer, a user signal, a CPU limit, a power failure...) drop the carrier while a
// line is open, so the door ends through its carrier-lost path (write-back, terminal, screen
// dump); the program's own faults give the terminal back and die at once.
constexpr std::array kEndSignals{SIGHUP,    SIGTERM, SIGINT, SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                                 SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSTKFLT, SIGXCPU};
constexpr std::array kFatalSignals{SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
std::array<struct sigaction, kFatalSignals.size()> previous_fatal_actions;

// The temporary file of a write-back in progress, for a handler to remove.
constexpr size_t kLongestTemporaryPath = 4096;
char temporary_path[kLongestTemporaryPath];
std::atomic<bool> temporary_made{false};

// What every end by a signal does before the program dies.
void BeforeDeath() {
  RestoreAllDescriptorStates();
  if (temporary_made.load()) {
    const int saved_errno = errno;
    (void)::unlink(temporary_path);  // gone already is as good
    errno = saved_errno;
  }
}

void RestoreSlot(SavedState& slot) {
  const int saved_errno = errno;
  // The raw retry: a signal handler may call nothing that allocates.
  if (slot.has_terminal)
    (void)RetryInterrupted([&] { return tcsetattr(slot.fd, TCSANOW, &slot.terminal); });
  // On the way out: a descriptor that refuses its flags has nothing better to be given.
  (void)fcntl(slot.fd, F_SETFL, slot.file_flags);
  errno = saved_errno;
}

void OnHangUp(int signal_number) {
  if (lines_open.load() > 0) {
    hang_up.store(true);
    return;
  }
  // Nothing to drop: end as the signal would have ended the program. Neither call can fail
  // for a signal that has just been delivered.
  BeforeDeath();
  (void)::signal(signal_number, SIG_DFL);
  (void)raise(signal_number);
}

void OnFatal(int signal_number) {
  BeforeDeath();
  for (size_t i = 0; i < kFatalSignals.size(); ++i) {
    // The action sigaction itself handed out: it takes it back.
    if (kFatalSignals[i] == signal_number)
      (void)sigaction(signal_number, &previous_fatal_actions[i], nullptr);
  }
  // A fault comes back at once when the instruction is retried, now to the previous
  // handler (a sanitizer's report, or the default core dump); any other signal is sent again.
  const bool fault = signal_number == SIGSEGV || signal_number == SIGBUS ||
                     signal_number == SIGFPE || signal_number == SIGILL;
  if (!fault) (void)raise(signal_number);  // a delivered signal: cannot fail
}

void Handle(int signal_number, void (*handler)(int), struct sigaction* previous = nullptr) {
  struct sigaction action {};
  // Only signals that may be caught or ignored come here: neither call can fail.
  action.sa_handler = handler;
  (void)sigemptyset(&action.sa_mask);
  // No SA_RESTART: a hang-up must interrupt a wait on the line.
  action.sa_flags = 0;
  (void)sigaction(signal_number, &action, previous);
}

}  // namespace

void InstallSignalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal_number : kEndSignals) Handle(signal_number, OnHangUp);
    // The real-time signals end a program by default too.
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
      Handle(signal_number, OnHangUp);
    }
    Handle(SIGPIPE, SIG_IGN);
    Handle(SIGXFSZ, SIG_IGN);
    for (size_t i = 0; i < kFatalSignals.size(); ++i) {
      Handle(kFatalSignals[i], OnFatal, &previous_fatal_actions[i]);
    }
    // The standard promises room for 32 registrations; the program makes far fewer.
    (void)atexit(RestoreAllDescriptorStates);
  });
}

void TemporaryFileMade(const std::string& path) {
  temporary_made.store(false);
  if (path.size() >= kLongestTemporaryPath) return;  // no such path reaches a rename anyway
  std::memcpy(temporary_path, path.c_str(), path.size() + 1);
  temporary_made.store(true);
}

void TemporaryFileGone() {
  temporary_made.store(false);
}

bool HangUpSignalled() {
  return hang_up.load();
}
void ClearHangUp() {
  hang_up.store(false);
}

void LineOpened() {
  lines_open.fetch_add(1);
}
void LineClosed() {
  lines_open.fetch_sub(1);
}

int SaveDescriptorState(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  termios terminal{};
  const bool has_terminal = isatty(fd) && tcgetattr(fd, &terminal) == 0;
  std::lock_guard lock(slots_mutex);
  for (size_t i = 0; i < kSlots; ++i) {
    SavedState& slot = saved_states[i];
    if (slot.in_use.load()) continue;
    slot.fd = fd;
    slot.has_terminal = has_terminal;
    slot.terminal = terminal;
    slot.file_flags = flags;
    slot.in_use.store(true);
    return static_cast<int>(i);
  }
  return -1;
}

void RestoreDescriptorState(int slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= kSlots) return;
  std::lock_guard lock(slots_mutex);
  SavedState& state = saved_states[static_cast<size_t>(slot)];
  if (!state.in_use.load()) return;
  RestoreSlot(state);
  state.in_use.store(false);
}

void RestoreAllDescriptorStates() {
  for (size_t i = kSlots; i-- > 0;) {
    if (saved_states[i].in_use.load()) RestoreSlot(saved_states[i]);
  }
}

}  // namespace platform
