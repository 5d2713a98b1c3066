// Programs nexaverse starts and watches: the doors and the DOS emulator. A child is started
// with exactly the descriptors and environment it is given, can be waited for with a time
// limit inside a poll loop (its pidfd), and is signalled by process group when it leads one.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/platform_names.h"
#include "platform/base/result.h"
#include "platform/base/unique_fd.h"

namespace launcher {

// Our own standard descriptors, for a child that shares them.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

struct ChildSpec {
  std::vector<std::string> argv;         // argv[0] is looked up on PATH when it has no slash
  std::vector<std::string> environment;  // "KEY=VALUE", the whole environment
  std::string directory;                 // the working directory; empty: ours
  // Descriptors 0, 1 and 2 of the child; -1 means /dev/null. Every other descriptor of
  // ours is closed on exec (they are all opened close-on-exec).
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // A group of its own keeps the terminal's hang-up and interrupt signals away from it
  // (the emulator must see the carrier drop on its COM port, not die of SIGHUP).
  bool own_process_group = false;
  // Killed by the kernel when we die, so nothing of a call outlives it. With a group of its
  // own, the whole group goes (a wrapper script's children too): a keeper process in the
  // group waits for our end, however it comes, and kills the group then.
  bool dies_with_parent = false;
  // Descriptors above 2 that we inherited (a BBS's socket) stay with a door, which may be
  // told to use one; a program that has no business with the caller gets none of them.
  bool only_standard_descriptors = false;
};

// An environment as a child is given it: "KEY=VALUE" entries.
std::vector<std::string> EnvironmentEntries(const std::map<std::string, std::string>& environment);

// Each entry set in our own environment, over what was there, for the kit's doors run in
// this process; the first that cannot be set stops it.
Status SetProcessEnvironment(const Environment& environment);

struct ExitStatus {
  bool exited = false;  // false: killed by `signal`
  int code = 0;
  int signal = 0;
  // False when somebody else reaped the child (a parent that left SIGCHLD ignored).
  bool known = true;
  std::string Describe() const;  // "exit code 0", "killed by SIGTERM"
};

class ChildProcess {
 public:
  // Fails when the program cannot be started (not found, not executable).
  static Result<std::unique_ptr<ChildProcess>> Start(const ChildSpec& spec);
  ~ChildProcess();  // kills and reaps a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The process group the child is in when it was given one of its own (led by the keeper
  // when there is one, else by the child); 0 otherwise.
  pid_t group() const { return group_; }
  // Readable once the child has ended (a pidfd); -1 when the kernel has none.
  int exit_descriptor() const { return pidfd_.get(); }
  // Reaps the child if it has ended; true then, with `status` filled.
  bool Reap(ExitStatus& status);
  // Waits up to `timeout_ms` (negative: for ever) for the child to end.
  bool WaitFor(int timeout_ms, ExitStatus& status);
  // To the child, or to its whole group when it leads one.
  void Signal(int signal_number) const;
  // Asks the child to end (SIGTERM), kills it when it has not ended within `grace_ms`, and
  // gives how it ended.
  ExitStatus End(int grace_ms);
  bool ended() const { return ended_; }

 private:
  ChildProcess() = default;
  // Starts the keeper, the group's leader; without one the group outlives a killed parent.
  void StartKeeper();
  // The keeper has been killed with the group (or is killed now): reap it.
  void ReapKeeper();
  pid_t pid_ = -1;
  UniqueFd pidfd_;
  pid_t group_ = 0;  // the group signalled, 0 for the child alone
  pid_t keeper_ = -1;
  UniqueFd keeper_pipe_;  // its read end reaches end of file when we die
  bool ended_ = false;
  ExitStatus status_;
};

// A pipe, both ends close-on-exec: the read end ours, the write end a child's (ChildSpec
// takes it by number, the child a copy), which we let go of once the child has started.
struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};
Result<Pipe> MakePipe();
// A line whose far end has hung up (a socket whose peer is closed): reading it ends at once
// and writing it fails, so a door given it as its caller's line sees the hang-up at once.
Result<UniqueFd> HungUpLine();

}  // namespace launcher
