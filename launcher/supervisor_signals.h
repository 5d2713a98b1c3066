// The signals of a program that supervises a call rather than talking on its line: a
// hang-up, SIGTERM, SIGINT or SIGQUIT must not end it before the game's files are put
// right, so each only sets a flag the supervisor looks at (and interrupts its waits).
#pragma once

namespace launcher {

// Gives SIGCHLD its default and unblocks every signal (whatever the parent left), installs
// the kit's handlers (signals.h) and then the supervisor's flag over SIGHUP, SIGTERM, SIGINT
// and SIGQUIT.
void InstallSupervisorSignals();
bool SupervisorSignalled();

}  // namespace launcher
