// A process named so that its number's reuse cannot be mistaken for it: the pid with the
// time the kernel started it. Files a call leaves for itself (the scratch folder, the
// game's DOOR.SYS) carry their owner's identity, so the next call can tell whether the
// owner is still there or was killed before it could tidy up. Also where this process's
// own program lies.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/platform_names.h"

namespace launcher {

struct ProcessIdentity {
  pid_t pid = 0;
  uint64_t start_ticks = 0;  // /proc/PID/stat's start time, in clock ticks after boot
  bool operator==(const ProcessIdentity&) const = default;
};

// This process.
ProcessIdentity OwnIdentity();
// nullopt when no process has that number now.
std::optional<ProcessIdentity> IdentityOf(pid_t pid);
// True while the process named is the one that runs under its number.
bool StillRunning(const ProcessIdentity& identity);

// "PID-TICKS", and back (nullopt for any other text).
std::string IdentityText(const ProcessIdentity& identity);
std::optional<ProcessIdentity> ParseIdentity(std::string_view text);

// The folder this process's program is in (nexaverse finds the doors installed beside
// it); empty when /proc cannot say.
std::string OwnProgramFolder();

// The program `name` in `folder` when it may be run from there, else `name` itself, for
// the search of PATH.
std::string ProgramIn(const std::string& folder, const std::string& name);
// The program `name` beside our own, else `name` itself.
std::string ProgramBeside(const std::string& name);

}  // namespace launcher
