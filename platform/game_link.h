// The caller's line carried to the DOS emulator's COM1. The emulator's null-modem port
// connects to a TCP port we listen on at 127.0.0.1 only; the one connection we take must
// come from the emulator we started (its socket is found among its process group's open
// files), anything else is refused and logged. Bytes pass unchanged both ways; the loop
// sleeps in poll. When the caller hangs up or the time is up, the link is closed, which
// the game sees as its carrier (DSR) dropping, and the emulator is given grace times to
// end by itself before SIGTERM and SIGKILL.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/child_process.h"
#include "platform/line.h"
#include "platform/result.h"

namespace platform {

class GameListener {
 public:
  // A port the kernel chooses on 127.0.0.1.
  static Result<std::unique_ptr<GameListener>> Open();
  ~GameListener();
  GameListener(const GameListener&) = delete;
  GameListener& operator=(const GameListener&) = delete;

  int port() const { return port_; }
  int descriptor() const { return fd_; }
  void Close();

 private:
  GameListener(int fd, int port) : fd_(fd), port_(port) {}
  int fd_;
  int port_;
};

// True when the socket inode `inode` is open in a process of the group `group`.
bool SocketOpenInGroup(uint64_t inode, int group);
// The inode of the loopback TCP socket connected from `local_port` to `remote_port`, or 0.
uint64_t LoopbackSocketInode(int local_port, int remote_port);

struct GameLinkTimes {
  int64_t limit_ms = -1;  // how long the game may run at most; negative: no limit
  int grace_ms = 5000;    // after the link closes, before SIGTERM; and again before SIGKILL
};

struct GameOutcome {
  ExitStatus status;
  bool caller_left = false;  // the carrier dropped (or SIGHUP/SIGTERM) while the game ran
  bool time_up = false;
  bool terminated = false;  // SIGTERM was needed
  bool killed = false;      // SIGKILL was needed
  bool connected = false;   // the emulator's COM1 was linked at some point
  int refused = 0;          // connections from anyone else
};

struct GameLinkHooks {
  std::function<void(std::string_view)> log;  // one line per event
  std::function<bool()> hang_up_signalled;    // SIGHUP or SIGTERM arrived
  std::function<int64_t()> now_ms;            // a monotonic clock
};

// Where the emulator's COM1 meets us: a listener the emulator connects to (DOSBox), or a
// descriptor already linked (the master of a pseudo-terminal whose slave is its COM1).
struct GameEnd {
  GameListener* listener = nullptr;
  int linked = -1;  // ours to close
};

// Relays between the caller's line and the emulator until the emulator has ended (waiting
// out the grace times and signalling it when needed); `output` (the emulator's standard
// output and error, -1 for none) is logged line by line meanwhile. `caller` may be null:
// nobody is on the line, and the game runs to its end.
GameOutcome RunGameLink(Line* caller, GameEnd game_end, ChildProcess& emulator, int output,
                        const GameLinkTimes& times, const GameLinkHooks& hooks);

// A pseudo-terminal for an emulator's COM1: the master (ours, close-on-exec, raw), the
// slave (held open by us until the game is over) and its path for the emulator's
// settings. The descriptors are the caller's to close.
struct GamePty {
  int master = -1;
  int slave = -1;
  std::string slave_path;
};
Result<GamePty> OpenGamePty();

}  // namespace platform
