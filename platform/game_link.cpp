#include "platform/game_link.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {
namespace {

constexpr size_t kChunk = 16 * 1024;
// What the caller types before the game has opened its port, and what waits for the
// emulator to take it: bounded, so a caller's flood cannot grow us.
constexpr size_t kToGameLimit = 64 * 1024;
// DCD has no poll event: the caller's carrier is looked at this often while all is quiet.
constexpr int kCarrierCheckMs = 1000;
// Without a pidfd the emulator's end is found by asking this often.
constexpr int kReapCheckMs = 100;
// A line of the emulator's output longer than this is logged in pieces.
constexpr size_t kOutputLineLimit = 2048;

// The emulator's output, logged a line at a time.
class OutputLines {
 public:
  OutputLines(int fd, const std::function<void(std::string_view)>& log) : fd_(fd), log_(log) {}
  bool open() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }
  // Reads what is there; closes at the end of the output.
  void Read() {
    char buffer[4096];
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
      Finish();
      return;
    }
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c == '\n' || c == '\r') {
        Flush();
      } else {
        partial_ += c;
        if (partial_.size() >= kOutputLineLimit) Flush();
      }
    }
  }
  void Finish() {
    Flush();
    CloseDescriptor(fd_);
  }

 private:
  void Flush() {
    if (!partial_.empty()) log_("emulator: " + partial_);
    partial_.clear();
  }
  int fd_;
  const std::function<void(std::string_view)>& log_;
  std::string partial_;
};

int LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  return ntohs(address.sin_port);
}

int PeerPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  return ntohs(address.sin_port);
}

// Process group of a /proc entry, from the fields after the command's closing parenthesis.
int GroupOf(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return -1;
  std::istringstream fields(text.substr(close_paren + 1));
  std::string state;
  int parent = 0, group = -1;
  fields >> state >> parent >> group;
  return fields ? group : -1;
}

bool ProcessHasSocket(const std::string& pid, const std::string& target) {
  const std::string folder = "/proc/" + pid + "/fd";
  DIR* fds = opendir(folder.c_str());
  if (!fds) return false;
  bool found = false;
  while (dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    char link[64];
    const std::string path = folder + "/" + entry->d_name;
    const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
    if (length <= 0) continue;
    link[length] = 0;
    if (target == link) {
      found = true;
      break;
    }
  }
  (void)closedir(fds);  // only read from
  return found;
}

}  // namespace

Result<std::unique_ptr<GameListener>> GameListener::Open() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Failure{"socket", errno};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
    const Failure failure{"bind 127.0.0.1", errno};
    CloseDescriptor(fd);
    return failure;
  }
  const int port = LocalPort(fd);
  if (port <= 0) {
    const Failure failure{"getsockname", errno};
    CloseDescriptor(fd);
    return failure;
  }
  return std::unique_ptr<GameListener>(new GameListener(fd, port));
}

GameListener::~GameListener() {
  Close();
}

void GameListener::Close() {
  CloseDescriptor(fd_);
}

Result<GamePty> OpenGamePty() {
  char name[256];
  termios raw{};
  cfmakeraw(&raw);
  GamePty pty;
  if (openpty(&pty.master, &pty.slave, name, &raw, nullptr) != 0) return Failure{"openpty", errno};
  // Held open until the game is over: a master whose slave nobody holds reads EIO, and
  // the emulator opens the slave by its name only once it has started. These cannot fail
  // on descriptors just opened.
  (void)fcntl(pty.slave, F_SETFD, FD_CLOEXEC);
  (void)fcntl(pty.master, F_SETFD, FD_CLOEXEC);
  (void)fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
  pty.slave_path = name;
  return pty;
}

uint64_t LoopbackSocketInode(int local_port, int remote_port) {
  // /proc/net/tcp prints the address as the bytes in memory (network order) read as a
  // host-order number, and the port as a host-order number.
  char local[32], remote[32];
  const unsigned loopback = htonl(INADDR_LOOPBACK);
  std::snprintf(local, sizeof local, "%08X:%04X", loopback, static_cast<unsigned>(local_port));
  std::snprintf(remote, sizeof remote, "%08X:%04X", loopback, static_cast<unsigned>(remote_port));
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, from, to, state, queues, timer, retransmits, uid, timeout;
    uint64_t inode = 0;
    fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid >> timeout >>
        inode;
    if (fields && from == local && to == remote) return inode;
  }
  return 0;
}

bool SocketOpenInGroup(uint64_t inode, int group) {
  if (inode == 0 || group <= 0) return false;
  const std::string target = "socket:[" + std::to_string(inode) + "]";
  DIR* processes = opendir("/proc");
  if (!processes) return false;
  bool found = false;
  while (dirent* entry = readdir(processes)) {
    const std::string pid = entry->d_name;
    if (pid.empty() ||
        !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (GroupOf(pid) == group && ProcessHasSocket(pid, target)) {
      found = true;
      break;
    }
  }
  (void)closedir(processes);  // only read from
  return found;
}

GameOutcome RunGameLink(Line* caller, GameEnd game_end, ChildProcess& emulator, int output,
                        const GameLinkTimes& times, const GameLinkHooks& hooks) {
  GameOutcome outcome;
  OutputLines lines(output, hooks.log);
  GameListener* listener = game_end.listener;
  int link = game_end.linked;
  outcome.connected = link >= 0;
  std::string to_game;
  enum class Stage { kPlaying, kGrace, kTerminated, kKilled } stage = Stage::kPlaying;
  int64_t stage_deadline = -1;
  const int64_t limit_at = times.limit_ms >= 0 ? hooks.now_ms() + times.limit_ms : -1;

  auto close_link = [&] {
    CloseDescriptor(link);
    to_game.clear();
  };
  // The caller has gone or the time is up: the game sees its carrier drop and may save.
  auto end_call = [&](std::string_view why) {
    hooks.log(std::string(why) + ": closing the game's line, " +
              std::to_string(times.grace_ms / 1000) + " s for the emulator to end");
    caller = nullptr;
    close_link();
    if (listener) listener->Close();
    stage = Stage::kGrace;
    stage_deadline = hooks.now_ms() + times.grace_ms;
  };
  auto to_caller = [&](std::string_view bytes) {
    if (caller && !caller->Send(bytes)) {
      outcome.caller_left = true;
      end_call("the caller hung up");
    }
  };

  for (;;) {
    if (emulator.Reap(outcome.status)) break;
    const int64_t now = hooks.now_ms();
    if (stage == Stage::kPlaying && hooks.hang_up_signalled()) {
      outcome.caller_left = true;
      end_call("hang-up signal");
    }
    if (stage == Stage::kPlaying && limit_at >= 0 && now >= limit_at) {
      outcome.time_up = true;
      end_call("the caller's time is up");
    }
    if (stage == Stage::kGrace && now >= stage_deadline) {
      hooks.log("the emulator did not end: SIGTERM");
      outcome.terminated = true;
      emulator.Signal(SIGTERM);
      stage = Stage::kTerminated;
      stage_deadline = now + times.grace_ms;
    } else if (stage == Stage::kTerminated && now >= stage_deadline) {
      hooks.log("the emulator did not end after SIGTERM: SIGKILL");
      outcome.killed = true;
      emulator.Signal(SIGKILL);
      stage = Stage::kKilled;
      stage_deadline = -1;
    }

    std::vector<pollfd> watched;
    auto watch = [&](int fd, short events) {
      if (fd < 0) return -1;
      watched.push_back({fd, events, 0});
      return static_cast<int>(watched.size()) - 1;
    };
    // A full buffer toward the game stops reading the caller until the emulator catches up.
    const bool caller_paused = to_game.size() >= kToGameLimit;
    const int caller_fd = caller ? caller->InputDescriptor() : -1;
    const int caller_input = caller && !caller_paused ? watch(caller_fd, POLLIN) : -1;
    const int link_slot =
        watch(link, static_cast<short>(POLLIN | (to_game.empty() || link < 0 ? 0 : POLLOUT)));
    const int listener_slot = listener && stage == Stage::kPlaying && link < 0
                                  ? watch(listener->descriptor(), POLLIN)
                                  : -1;
    const int output_slot = watch(lines.descriptor(), POLLIN);
    const int exit_slot = watch(emulator.exit_descriptor(), POLLIN);
    (void)exit_slot;  // readable when the emulator ends: the loop's Reap finds it

    int timeout = -1;
    auto at_most = [&](int64_t ms) {
      ms = std::max<int64_t>(ms, 0);
      if (timeout < 0 || ms < timeout) timeout = static_cast<int>(ms);
    };
    if (caller) at_most(kCarrierCheckMs);
    if (stage == Stage::kPlaying && limit_at >= 0) at_most(limit_at - now);
    if (stage_deadline >= 0) at_most(stage_deadline - now);
    if (emulator.exit_descriptor() < 0) at_most(kReapCheckMs);
    const int ready = poll(watched.data(), watched.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      hooks.log(Failure{"poll", errno}.text());
      at_most(kReapCheckMs);
    }
    auto fired = [&](int slot) {
      return ready > 0 && slot >= 0 && (watched[static_cast<size_t>(slot)].revents != 0);
    };

    if (caller && !caller_paused && (fired(caller_input) || caller_fd < 0 || ready == 0)) {
      std::string typed;
      if (!caller->Receive(typed, 0)) {
        outcome.caller_left = true;
        end_call("the caller hung up");
      } else {
        const size_t room = kToGameLimit - std::min(kToGameLimit, to_game.size());
        to_game.append(typed, 0, std::min(room, typed.size()));
      }
    }
    if (link >= 0 && fired(link_slot)) {
      const short events = watched[static_cast<size_t>(link_slot)].revents;
      if (events & POLLIN || events & (POLLHUP | POLLERR)) {
        char buffer[kChunk];
        const ssize_t got = read(link, buffer, sizeof buffer);
        if (got > 0) {
          to_caller(std::string_view(buffer, static_cast<size_t>(got)));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
          // A pty master reads EIO once the emulator has closed its COM1.
          hooks.log("the game closed its COM port");
          close_link();
        }
      }
      if (link >= 0 && (events & POLLOUT) && !to_game.empty()) {
        ssize_t sent = send(link, to_game.data(), to_game.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == ENOTSOCK) sent = write(link, to_game.data(), to_game.size());
        if (sent > 0) {
          to_game.erase(0, static_cast<size_t>(sent));
        } else if (sent < 0 && errno != EINTR && errno != EAGAIN) {
          hooks.log("the game closed its COM port");
          close_link();
        }
      }
    }
    if (fired(listener_slot)) {
      int taken = accept4(listener->descriptor(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (taken >= 0) {
        const uint64_t inode = LoopbackSocketInode(PeerPort(taken), listener->port());
        if (SocketOpenInGroup(inode, emulator.group())) {
          link = taken;
          outcome.connected = true;
          hooks.log("the game's COM1 is linked to the caller");
        } else {
          ++outcome.refused;
          hooks.log("refused a connection to the game's port from 127.0.0.1:" +
                    std::to_string(PeerPort(taken)) + ": not the emulator");
          CloseDescriptor(taken);
        }
      }
    }
    if (fired(output_slot)) lines.Read();
  }
  // What the emulator said last.
  while (lines.open()) {
    pollfd pending{lines.descriptor(), POLLIN, 0};
    if (poll(&pending, 1, 200) <= 0) break;
    lines.Read();
  }
  lines.Finish();
  close_link();
  return outcome;
}

}  // namespace platform
