#include "launcher/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/base/system_calls.h"

namespace launcher {
namespace {

UniqueFd OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    // A child that inherited it could only watch for our child's end.
    (void)fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return UniqueFd(static_cast<int>(fd));
  }
#endif
  (void)pid;  // an old kernel: the waits fall back to polling waitpid
  return UniqueFd();
}

// Closes every descriptor above 2 but `kept`.
void CloseOthers(int kept) {
#ifdef SYS_close_range
  if ((kept <= 3 || syscall(SYS_close_range, 3U, static_cast<unsigned>(kept - 1), 0U) == 0) &&
      syscall(SYS_close_range, static_cast<unsigned>(kept + 1), ~0U, 0U) == 0)
    return;
#endif
  const long limit = sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd) {
    if (fd != kept) (void)close(fd);  // most of them are not open
  }
}

// The child's failure before or in exec, told to the parent by its errno. A report that
// cannot be written leaves the parent to find exit code 127.
[[noreturn]] void ReportExecFailure(int report_fd) {
  const int error = errno;
  (void)!write(report_fd, &error, sizeof error);
  _exit(127);
}

// Between fork and exec only async-signal-safe calls.
[[noreturn]] void ExecChild(const ChildSpec& spec, char* const* argv, char* const* envp,
                            int report_fd, pid_t parent, pid_t group) {
  // The keeper's group, or one of its own; the parent sets it too, whichever comes first.
  if (spec.own_process_group) (void)setpgid(0, group);
  if (spec.dies_with_parent) {
    // Cannot fail for SIGKILL; the parent's end is what is looked at next.
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
  }
  // Signals we ignore or catch must not reach the child's program as ignored.
  // Valid signals and sets: none of these calls can fail.
  for (int signal_number : {SIGPIPE, SIGXFSZ, SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGCHLD})
    (void)::signal(signal_number, SIG_DFL);
  sigset_t none;
  (void)sigemptyset(&none);
  (void)sigprocmask(SIG_SETMASK, &none, nullptr);

  int null_fd = -1;
  const int wanted[3] = {spec.stdin_fd, spec.stdout_fd, spec.stderr_fd};
  int sources[3];
  for (int i = 0; i < 3; ++i) {
    if (wanted[i] >= 0) {
      // Duplicated above 2 first, so that one dup2 cannot close another's source.
      sources[i] = fcntl(wanted[i], F_DUPFD_CLOEXEC, 3);
    } else {
      if (null_fd < 0) null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
      sources[i] = null_fd;
    }
    if (sources[i] < 0) ReportExecFailure(report_fd);
  }
  for (int i = 0; i < 3; ++i) {
    if (dup2(sources[i], i) < 0) ReportExecFailure(report_fd);
  }
  if (spec.only_standard_descriptors) CloseOthers(report_fd);
  if (!spec.directory.empty() && chdir(spec.directory.c_str()) != 0) ReportExecFailure(report_fd);
  execvpe(argv[0], argv, envp);
  ReportExecFailure(report_fd);
}

// The keeper leads the group the child joins. Deaf to the signals that end the group's
// programs and holding none of our descriptors (the caller's line among them), it waits for
// its pipe to reach end of file (our last descriptor of it closed: we ended, by SIGKILL too)
// and then ends the whole group, itself with it. Between fork and exit only
// async-signal-safe calls.
[[noreturn]] void RunKeeper(int pipe_read_end) {
  (void)setpgid(0, 0);  // the parent sets it too, whichever comes first
  for (int signal_number : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGPIPE})
    (void)::signal(signal_number, SIG_IGN);  // valid signals: cannot fail
  const int null_fd = open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) (void)dup2(null_fd >= 0 ? null_fd : pipe_read_end, fd);
  CloseOthers(pipe_read_end);
  char byte;
  // The raw retry: no wrapper that allocates runs between fork and exit.
  while (platform::RetryInterrupted([&] { return read(pipe_read_end, &byte, 1); }) < 0 &&
         errno == EAGAIN) {
  }
  (void)kill(-getpid(), SIGKILL);
  _exit(0);
}

ExitStatus FromWaitStatus(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace

std::vector<std::string> EnvironmentEntries(const std::map<std::string, std::string>& environment) {
  std::vector<std::string> entries;
  for (const auto& [key, value] : environment) entries.push_back(key + "=" + value);
  return entries;
}

std::string ExitStatus::Describe() const {
  if (!known) return "ended, its exit status unknown (reaped elsewhere)";
  if (exited) return "exit code " + std::to_string(code);
  const char* name = sigabbrev_np(signal);
  return "killed by " + (name ? "SIG" + std::string(name) : "signal " + std::to_string(signal));
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::Start(const ChildSpec& spec) {
  if (spec.argv.empty()) return Failure{"no program named"};
  std::vector<char*> argv, envp;
  for (const std::string& argument : spec.argv) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  for (const std::string& entry : spec.environment)
    envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  // The child's errno should its exec fail; the end of file when it succeeds.
  Pipe report = TRY(MakePipe());
  // The keeper exists before the child, so no moment of the child's life is unkept.
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  if (spec.own_process_group && spec.dies_with_parent) child->StartKeeper();
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    const Failure failure{"fork", errno};
    child->ReapKeeper();
    return failure;
  }
  if (pid == 0) {
    report.read_end.reset();
    ExecChild(spec, argv.data(), envp.data(), report.write_end.get(), parent,
              child->keeper_ > 0 ? child->keeper_ : 0);
  }
  report.write_end.reset();
  child->pid_ = pid;
  if (spec.own_process_group) child->group_ = child->keeper_ > 0 ? child->keeper_ : pid;
  // Set from both sides, so that a signal to the group cannot come before the group exists;
  // it fails only once the child has set it itself and gone on to exec.
  if (spec.own_process_group) (void)setpgid(pid, child->group_);
  int error = 0;
  const Result<size_t> got = platform::Read(report.read_end.get(), &error, sizeof error);
  if (got && *got == sizeof error) {
    // Our own child, ended by its failed exec: the wait's only failure would be that it is
    // reaped already (SIGCHLD ignored), and either way it is gone.
    (void)platform::Waitpid(pid);
    child->ended_ = true;
    child->ReapKeeper();
    return Failure{"start " + spec.argv[0], error};
  }
  child->pidfd_ = OpenPidfd(pid);
  return child;
}

void ChildProcess::StartKeeper() {
  // Without a keeper the group is still ended on every path but our own SIGKILL.
  Result<Pipe> ends = MakePipe();
  if (!ends) return;
  const pid_t keeper = fork();
  if (keeper == 0) {
    ends->write_end.reset();  // the keeper's copy of the write end would keep the pipe open
    RunKeeper(ends->read_end.get());
  }
  if (keeper < 0) return;
  (void)setpgid(keeper, keeper);  // fails only once the keeper has set it itself
  keeper_ = keeper;
  keeper_pipe_ = std::move(ends->write_end);
}

void ChildProcess::ReapKeeper() {
  if (keeper_ < 0) return;
  // It ignores every signal but SIGKILL, which the group was just sent.
  (void)kill(keeper_, SIGKILL);
  // Our own child, killed: the wait's only failure would be that it is reaped already.
  (void)platform::Waitpid(keeper_);
  keeper_ = -1;
  keeper_pipe_.reset();
}

ChildProcess::~ChildProcess() {
  if (!ended_) {
    Signal(SIGKILL);
    ExitStatus ignored;
    (void)WaitFor(-1, ignored);  // without a time limit it returns once the child is reaped
  }
}

bool ChildProcess::Reap(ExitStatus& status) {
  if (ended_) {
    status = status_;
    return true;
  }
  const Result<siginfo_t> found =
      platform::Waitid(P_PID, static_cast<id_t>(pid_), WEXITED | WNOHANG | WNOWAIT);
  if (!found && found.failure().os_errno == ECHILD) {
    // A parent that left SIGCHLD ignored makes the kernel reap our children itself; without
    // this the child would look alive for ever.
    if (group_ > 0) (void)kill(-group_, SIGKILL);
    ReapKeeper();
    ended_ = true;
    status_ = ExitStatus{.known = false};
    status = status_;
    return true;
  }
  if (!found || found->si_pid != pid_) return false;
  // While its leader (the keeper, or the ended child not reaped yet) lives, the group's
  // number cannot be reused, so it is still ours to end: whatever the emulator left
  // running goes with it. Fails only when the group has nobody left in it.
  if (group_ > 0) (void)kill(-group_, SIGKILL);
  // The child waitid found ended: this wait gives its status at once and cannot fail but
  // by its being reaped elsewhere meanwhile, which leaves the status 0.
  const Result<int> raw = platform::Waitpid(pid_);
  ReapKeeper();
  ended_ = true;
  status_ = FromWaitStatus(raw ? *raw : 0);
  status = status_;
  return true;
}

bool ChildProcess::WaitFor(int timeout_ms, ExitStatus& status) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    if (Reap(status)) return true;
    int wait_ms = 50;  // without a pidfd: poll the child's state
    if (timeout_ms >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      if (pidfd_ || left < wait_ms) wait_ms = static_cast<int>(left);
    } else if (pidfd_) {
      wait_ms = -1;
    }
    // Whatever the poll says, the child's state is asked again: not Poll, since a signal
    // to the supervisor (the BBS ending the door) ends this wait early on purpose.
    if (pidfd_) {
      pollfd ready{pidfd_.get(), POLLIN, 0};
      (void)poll(&ready, 1, wait_ms);
    } else {
      (void)poll(nullptr, 0, wait_ms);
    }
  }
}

void ChildProcess::Signal(int signal_number) const {
  if (ended_) return;
  // A child not reaped yet can still be signalled; a group may have nobody left in it.
  (void)kill(group_ > 0 ? -group_ : pid_, signal_number);
}

ExitStatus ChildProcess::End(int grace_ms) {
  ExitStatus status;
  if (Reap(status)) return status;
  Signal(SIGTERM);
  if (WaitFor(grace_ms, status)) return status;
  Signal(SIGKILL);
  (void)WaitFor(-1, status);  // without a time limit it returns once the child is reaped
  return status;
}

Status SetProcessEnvironment(const Environment& environment) {
  for (const auto& [key, value] : environment) {
    if (setenv(key.c_str(), value.c_str(), 1) != 0) return Failure{"setenv " + key, errno};
  }
  return {};
}

Result<Pipe> MakePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return Failure{"pipe", errno};
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

Result<UniqueFd> HungUpLine() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return Failure{"socketpair", errno};
  // The far end goes at once: the line has hung up before anyone reads it.
  const UniqueFd far_end(ends[1]);
  return UniqueFd(ends[0]);
}

}  // namespace launcher
