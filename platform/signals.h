// The process's signals and the descriptor states to give back on every end. A door must
// never leave a caller's terminal in raw mode, whether it ends by ExitDoor, ReportError, an
// end at once, exit() or a fatal signal; so the states live here, where a signal handler and
// an atexit hook can reach them. The hang-up flag is the program's one mutable global.
#pragma once

namespace platform {

// Installs the handlers once (later calls do nothing): SIGHUP and SIGTERM set the hang-up
// flag while a caller's line is open (the next send or receive finds the carrier gone) and
// end the program as usual otherwise; SIGPIPE is ignored (a closed socket is a lost
// carrier, not a death); SIGXFSZ is ignored (a file-size limit shows as error EFBIG, i.e.
// Disk Full); SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE and SIGILL give every saved
// descriptor state back before the program dies of them. Also registers an atexit hook
// that gives the states back.
void InstallSignalHandlers();

// True once SIGHUP or SIGTERM arrived while a line was open.
bool HangUpSignalled();
// For tests that raise SIGHUP themselves.
void ClearHangUp();

// Lines count themselves open and closed, so that SIGHUP and SIGTERM know whether there is
// a carrier to drop or a program to end.
void LineOpened();
void LineClosed();

// Saves the terminal settings (when `fd` is a terminal) and the file status flags of `fd`
// before the caller changes them. Returns a slot number, or -1 when the state cannot be
// read or every slot is taken.
int SaveDescriptorState(int fd);
// Gives the saved state back now and forgets it. Slot -1 is ignored.
void RestoreDescriptorState(int slot);
// Gives every saved state back (async-signal-safe); the slots stay, so
// that a later end gives them back again harmlessly.
void RestoreAllDescriptorStates();

}  // namespace platform
