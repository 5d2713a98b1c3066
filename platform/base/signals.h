// The process's signals and the descriptor states to give back on every end. A door must
// never leave a caller's terminal in raw mode, whether it ends by ExitDoor, ReportError, an
// end at once, exit() or a fatal signal; so the states live here, where a signal handler and
// an atexit hook can reach them. The hang-up flag is the program's one mutable global.
#pragma once

#include <string>

namespace platform {

// Installs the handlers once (later calls do nothing). Every signal that ends a program by
// default and is not a fault of its own (SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM, the real-time signals and the rest) sets the hang-up flag while a caller's line is
// open (the next send or receive finds the carrier gone, and the door ends through its
// carrier-lost path) and ends the program as usual otherwise; SIGPIPE is ignored (a closed
// socket is a lost carrier, not a death); SIGXFSZ is ignored (a file-size limit shows as
// error EFBIG, i.e. Disk Full); SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGSYS
// die at once. Whatever dies of a signal first gives every saved descriptor state back and
// removes the write-back's temporary file. Also registers an atexit hook that gives the
// states back.
void InstallSignalHandlers();

// The temporary file a write-back is writing beside its target: a signal that ends the
// program removes it, so no stray copy stays beside the BBS's files. One at a time.
void TemporaryFileMade(const std::string& path);
void TemporaryFileGone();

// True once an ending signal arrived while a line was open.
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
