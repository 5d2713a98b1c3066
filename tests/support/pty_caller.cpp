/*
 * Starts a program in its own process group and plays its caller from one poll loop until the
 * program exits or the deadline passes. RunCaller wires the descriptors and forks; each turn then
 * sends what is due, waits, reads the line, takes typing steps and empties the pipes. The growing
 * received text drives the script, since probes and typing steps are found by searching it. A
 * descriptor of -1 means closed, and poll skips it. What is left in the buffers is drained after
 * the loop, before the terminal is compared.
 */
#include "tests/support/pty_caller.h"
#include "platform/base/clock.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace testing_support {
namespace {

constexpr std::string_view kProbe = "\x1b[6n";
constexpr int kLineFdInChild = 3;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Reads what is there; false at the end (or a hang-up of a pty master).
bool ReadInto(int fd, std::string& into) {
  char chunk[65536];
  const ssize_t count = read(fd, chunk, sizeof chunk);
  if (count > 0) {
    into.append(chunk, static_cast<size_t>(count));
    return true;
  }
  // An interrupted or empty read is not the end, so the caller keeps the descriptor and polls
  // again.
  return count < 0 && (errno == EINTR || errno == EAGAIN);
}

// Takes what is already buffered without waiting for an end: a surviving grandchild may still hold
// the other end open, and a blocking read would then never return.
void DrainNonBlocking(int fd, std::string& into) {
  if (fd < 0) return;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  char chunk[65536];
  ssize_t count;
  while ((count = read(fd, chunk, sizeof chunk)) > 0)
    into.append(chunk, static_cast<size_t>(count));
}

}  // namespace

bool SameTerminalSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

CallResult RunCaller(const std::string& program, const std::vector<std::string>& arguments,
                     std::map<std::string, std::string> environment, const std::string& directory,
                     const CallerScript& script) {
  CallResult result;
  int caller = -1;      // the caller's end: pty master or socket
  int child_line = -1;  // the program's end: pty slave (also watched here) or socket
  termios before{};
  int flags_before = -1;
  const bool pty = script.wiring != CallerWiring::kSocket;
  if (pty) {
    char name[256];
    Check(openpty(&caller, &child_line, name, nullptr, nullptr) == 0, "openpty");
    // Taken before the program can touch the terminal, as the reference for the comparison after
    // it has gone.
    Check(tcgetattr(child_line, &before) == 0, "tcgetattr");
    // In the stdio wiring the program's descriptors share this open file and its flags.
    flags_before = fcntl(child_line, F_GETFL);
    if (script.wiring == CallerWiring::kDevicePath && !script.line_setting.empty()) {
      environment[script.line_setting] = script.line_prefix + name;
    }
  } else {
    int ends[2];
    Check(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0, "socketpair");
    caller = ends[0];
    child_line = ends[1];
    if (!script.line_setting.empty()) {
      environment[script.line_setting] =
          script.line_prefix + "fd:" + std::to_string(kLineFdInChild);
    }
  }
  fcntl(caller, F_SETFD, FD_CLOEXEC);
  // A paste must never block the caller's side: it waits for POLLOUT instead.
  fcntl(caller, F_SETFL, fcntl(caller, F_GETFL) | O_NONBLOCK);
  int out_pipe[2];
  int err_pipe[2];
  // With close-on-exec the program keeps only the copies that dup2 makes below, not the pipe ends
  // themselves.
  Check(pipe2(out_pipe, O_CLOEXEC) == 0 && pipe2(err_pipe, O_CLOEXEC) == 0, "pipe2");
  const int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
  Check(null_device >= 0, "open /dev/null");

  // Everything the child needs is built before the fork.
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of `words`, and those of `envp` into `settings`, so
  // neither vector may change from here until execve.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> settings;
  for (const auto& [name, value] : environment) settings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);

  if (script.hung_up_at_start) CloseIfOpen(caller);
  const int64_t start = platform::MonotonicNowMs();
  const pid_t child = fork();
  Check(child >= 0, "fork");
  if (child == 0) {
    // Parent and child both set the group, so it exists whichever runs first and kill(-child)
    // reaches the program's own children as well.
    setpgid(0, 0);
    if (script.ignore_sigchld) signal(SIGCHLD, SIG_IGN);
    if (script.block_signals) {
      sigset_t all;
      sigfillset(&all);
      sigprocmask(SIG_BLOCK, &all, nullptr);
    }
    if (script.file_size_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(script.file_size_limit),
                         static_cast<rlim_t>(script.file_size_limit)};
      // Setup failures leave through _exit with their own codes: 125 for the limit, 126 for the
      // directory and 127 when execve fails. A test sees them in exit_code.
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (script.wiring == CallerWiring::kStdio) {
      dup2(child_line, STDIN_FILENO);
      dup2(child_line, STDOUT_FILENO);
    } else {
      dup2(null_device, STDIN_FILENO);
      dup2(out_pipe[1], STDOUT_FILENO);
      if (script.wiring == CallerWiring::kSocket) {
        dup2(child_line, kLineFdInChild);
        // If child_line already is 3, dup2 does nothing at all, so the descriptor flags are
        // cleared explicitly to keep it open across execve.
        fcntl(kLineFdInChild, F_SETFD, 0);
      }
    }
    dup2(script.stderr_on_line ? child_line : err_pipe[1], STDERR_FILENO);
    // Drops the spare copy of the slave, leaving the program with its standard streams or the
    // device it opens by name. The comparison protects a slave that itself has a standard number.
    if (script.wiring != CallerWiring::kSocket && child_line > STDERR_FILENO) close(child_line);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  setpgid(child, child);
  // While the parent held these write ends, its reads could never see the end of the program's
  // output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(null_device);
  // The pty slave stays open here to read its settings afterwards; a socket end goes.
  if (!pty) CloseIfOpen(child_line);
  int out = out_pipe[0];
  int err = err_pipe[0];
  // Readable once the child has exited, so that one poll watches everything.
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  Check(exited >= 0, "pidfd_open");

  // Times at which probe replies go out. The delay is the same for each, so the front is the
  // earliest.
  std::deque<int64_t> replies_due;
  size_t flood_left = 0;
  bool flood_blocked = false;  // the program's end is full: wait until it takes more
  // Offset in `received` before which no probe needs to be looked for again.
  size_t scanned = 0;
  size_t typed_steps = 0;
  // Offset just past the text that the last typing step matched; the next step searches from here.
  size_t typing_from = 0;
  int requests_seen = 0;
  bool running = true;
  bool reading = true;
  int64_t last_step_ms = start;
  int64_t next_step_due_ms = -1;  // a step waiting for its after_ms
  int status = 0;
  while (running) {
    const int64_t now = platform::MonotonicNowMs();
    if (now - start >= script.deadline_ms) {
      // Kills the whole group, then reaps the program. The exit code and signal keep their
      // defaults, so killed_at_deadline is what marks this case.
      kill(-child, SIGKILL);
      waitpid(child, &status, 0);
      result.killed_at_deadline = true;
      break;
    }
    while (!replies_due.empty() && replies_due.front() <= now && caller >= 0) {
      replies_due.pop_front();
      if (write(caller, script.probe_reply.data(), script.probe_reply.size()) < 0) break;
    }
    if (flood_left > 0 && caller >= 0 && !flood_blocked) {
      static const std::string kFlood(65536, 'x');
      // A short write counts only what was taken. For 100000 bytes, a full first write of 65536
      // leaves 34464 for the next turn.
      const ssize_t sent = write(caller, kFlood.data(), std::min(flood_left, kFlood.size()));
      if (sent > 0) {
        flood_left -= static_cast<size_t>(sent);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        flood_blocked = true;
      } else if (errno != EINTR) {
        flood_left = 0;  // the program's end is gone
      }
    }
    const bool flooding = flood_left > 0 && caller >= 0;
    // The wait is the shortest of the time to the deadline, the next reply and the next step. With
    // 29000 ms left and a reply due in 200 ms it is 200. Overdue times are clamped to 0, because
    // poll takes a negative timeout as forever.
    int64_t wait = script.deadline_ms - (now - start);
    if (!replies_due.empty())
      wait = std::min(wait, std::max<int64_t>(replies_due.front() - now, 0));
    // While the line still takes bytes the loop must not sleep; once it is full, POLLOUT wakes it
    // instead.
    if (flooding && !flood_blocked) wait = 0;
    if (next_step_due_ms >= 0) {
      wait = std::min(wait, std::max<int64_t>(next_step_due_ms - now, 0));
      // Cleared on each turn; the typing loop below sets it again if the step is still too early.
      next_step_due_ms = -1;
    }
    pollfd watched[4] = {
        {exited, POLLIN, 0},
        {caller, static_cast<short>((reading ? POLLIN : 0) | (flooding ? POLLOUT : 0)), 0},
        {out, POLLIN, 0},
        {err, POLLIN, 0}};
    if (poll(watched, 4, static_cast<int>(wait)) < 0 && errno != EINTR) Check(false, "poll");
    if ((watched[1].revents & POLLOUT) != 0) flood_blocked = false;
    if (caller >= 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const size_t before_read = result.received.size();
      if (!ReadInto(caller, result.received)) {
        // The program's end closed: nothing more comes, but the caller's end stays until the
        // program has gone.
        if (!pty) CloseIfOpen(caller);
      }
      for (size_t at; (at = result.received.find(kProbe, scanned)) != std::string::npos;) {
        scanned = at + kProbe.size();
        // The first request alone sets the arrival time, sends the signal and starts the flood.
        if (result.probe_answered_after_ms < 0) {
          result.probe_answered_after_ms = platform::MonotonicNowMs() - start;
          if (script.signal_at_probe != 0) kill(child, script.signal_at_probe);
          if (script.wiring == CallerWiring::kSocket) flood_left = script.flood_at_probe_bytes;
        }
        ++requests_seen;
        // With probes_answered at 2, requests 1 and 2 get a reply and the third gets none.
        const bool answered = !script.probes_answered || requests_seen <= *script.probes_answered;
        if (script.probe_reply_delay_ms && answered && !script.terminal)
          replies_due.push_back(platform::MonotonicNowMs() + *script.probe_reply_delay_ms);
      }
      // Steps back three bytes, one less than a probe, so that a request split between two reads
      // is still found. With 10 bytes and no match the next search starts at 7; the maximum keeps
      // it from returning into a probe already counted.
      scanned = std::max(scanned, result.received.size() -
                                      std::min<size_t>(result.received.size(), kProbe.size() - 1));
      if (script.terminal && caller >= 0 && result.received.size() > before_read) {
        // Passes on just the bytes of this read, so the terminal sees each byte once.
        const std::string answer =
            script.terminal(std::string_view(result.received).substr(before_read));
        if (!answer.empty() && write(caller, answer.data(), answer.size()) < 0) CloseIfOpen(caller);
      }
      if (script.hang_up_after_bytes && result.received.size() >= *script.hang_up_after_bytes) {
        CloseIfOpen(caller);
        replies_due.clear();
      }
    }
    // Several steps can run in one turn when their texts have already arrived. An empty `after`
    // matches at once.
    while (caller >= 0 && typed_steps < script.typing.size()) {
      const CallerScript::Keys& step = script.typing[typed_steps];
      const size_t at = result.received.find(step.after, typing_from);
      if (at == std::string::npos) break;
      // Measured from the previous step, or from the program's start for the first one. The due
      // time shortens the next poll.
      if (platform::MonotonicNowMs() < last_step_ms + step.after_ms) {
        next_step_due_ms = last_step_ms + step.after_ms;
        break;
      }
      // If a 6-byte prompt is found at 100, the next step searches from 106, so one prompt cannot
      // satisfy two steps.
      typing_from = at + step.after.size();
      ++typed_steps;
      last_step_ms = platform::MonotonicNowMs();
      if (step.stop_reading) reading = false;
      // A signal takes precedence over a hang-up, and either one replaces the step's text.
      if (step.signal != 0) {
        kill(child, step.signal);
        result.signalled_at_ms = platform::MonotonicNowMs() - start;
      } else if (step.hang_up) {
        CloseIfOpen(caller);
        replies_due.clear();
      } else if (write(caller, step.send.data(), step.send.size()) < 0) {
        break;
      }
      if (step.paste_bytes > 0) {
        flood_left = step.paste_bytes;
        flood_blocked = false;
      }
    }
    for (int* pipe_end : {&out, &err}) {
      pollfd& entry = watched[pipe_end == &out ? 2 : 3];
      if (*pipe_end >= 0 && (entry.revents & (POLLIN | POLLHUP)) != 0 &&
          !ReadInto(*pipe_end, pipe_end == &out ? result.out : result.err)) {
        CloseIfOpen(*pipe_end);
      }
    }
    if ((watched[0].revents & POLLIN) != 0) {
      rusage usage{};
      // The pidfd has reported the exit, so wait4 returns without delay and also gives the
      // resource usage.
      wait4(child, &status, 0, &usage);
      result.max_rss_kib = usage.ru_maxrss;
      running = false;
    }
  }
  result.wall_ms = platform::MonotonicNowMs() - start;
  DrainNonBlocking(caller, result.received);
  DrainNonBlocking(out, result.out);
  DrainNonBlocking(err, result.err);
  if (!result.killed_at_deadline) {
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  // Signal 0 only asks whether the group exists. The program has been reaped by now, so its own
  // zombie does not count.
  result.group_gone = kill(-child, 0) != 0 && errno == ESRCH;
  if (pty) {
    termios after{};
    // Readable even after the program has closed the line, because the parent kept its slave
    // descriptor open.
    result.terminal_restored =
        tcgetattr(child_line, &after) == 0 && SameTerminalSettings(before, after);
    result.flags_restored = fcntl(child_line, F_GETFL) == flags_before;
  }
  close(exited);
  CloseIfOpen(caller);
  CloseIfOpen(child_line);
  CloseIfOpen(out);
  CloseIfOpen(err);
  return result;
}

}  // namespace testing_support
