#include "launcher/supervisor_signals.h"

#include <signal.h>

#include <atomic>

#include "platform/base/signals.h"

namespace launcher {
namespace {

std::atomic<bool> signalled{false};

void OnEndSignal(int) {
  signalled.store(true);
}

}  // namespace

void InstallSupervisorSignals() {
  // What the BBS left set must not change how children are reaped or which signals arrive:
  // with SIGCHLD ignored the kernel reaps the children itself, and a blocked SIGTERM would
  // never end the call. Valid signals and sets: none of these calls can fail.
  (void)::signal(SIGCHLD, SIG_DFL);
  sigset_t none;
  (void)sigemptyset(&none);
  (void)sigprocmask(SIG_SETMASK, &none, nullptr);
  platform::InstallSignalHandlers();
  struct sigaction action {};
  // Signals that may be caught: neither call can fail.
  action.sa_handler = OnEndSignal;
  (void)sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the signal must interrupt the supervisor's poll
  for (int signal_number : {SIGHUP, SIGTERM, SIGINT, SIGQUIT})
    (void)sigaction(signal_number, &action, nullptr);
}

bool SupervisorSignalled() {
  return signalled.load();
}

}  // namespace launcher
