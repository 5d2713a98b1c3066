// The caller's line carried to the DOS emulator's COM1. The emulator's COM1 connects to a
// TCP port we listen on at 127.0.0.1 only; the one connection we take must come from the
// emulator we started (its socket is found among its process group's open files), anything
// else is refused, and counted. The loop sleeps in poll and never blocks: each direction
// has a bounded queue written when its descriptor is writable, and a full queue stops the
// reading that fills it, so a caller or game that stops reading holds the other side back
// instead of growing us. For a UTF-8 caller the game's code page 437 goes out as UTF-8 and
// the caller's UTF-8 comes in as code page 437. When the caller hangs up, stops taking
// bytes, the BBS signals or the time is up, the link is reset at once (the game sees its
// carrier drop, whatever was still queued toward it), and the emulator is given grace
// times to end by itself before SIGTERM and SIGKILL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "launcher/child_process.h"
#include "launcher/platform_names.h"
#include "platform/base/result.h"
#include "platform/base/unique_fd.h"
#include "platform/line/line.h"

namespace launcher {

class GameListener {
 public:
  // A port the kernel chooses on 127.0.0.1.
  static Result<std::unique_ptr<GameListener>> Open();
  ~GameListener();
  GameListener(const GameListener&) = delete;
  GameListener& operator=(const GameListener&) = delete;

  int port() const { return port_; }
  int descriptor() const { return fd_.get(); }
  void Close();

 private:
  GameListener(UniqueFd fd, int port) : fd_(std::move(fd)), port_(port) {}
  UniqueFd fd_;
  int port_;
};

// Each queue of the link holds at most this many bytes.
inline constexpr size_t kGameLinkQueueLimit = 64 * 1024;

struct GameLinkTimes {
  int64_t limit_ms = -1;  // how long the game may run at most; negative: no limit
  int grace_ms = 5000;    // after the link closes, before SIGTERM; and again before SIGKILL
  // Bytes queued for the caller and none taken this long: the caller is gone.
  int64_t stall_ms = 60000;
};

struct GameLinkOptions {
  // What the caller's terminal speaks; kCp437 passes the bytes unchanged both ways.
  Charset charset = Charset::kCp437;
  // Sent to the caller just before the game's first byte (a new line after the door's
  // last screen). Short: it counts against the queue's bound, and past half of it is cut.
  std::string before_first_output;
};

struct GameOutcome {
  ExitStatus status;
  bool caller_left = false;     // the carrier dropped (or SIGHUP/SIGTERM) while the game ran
  bool caller_stalled = false;  // of which: the caller took nothing for GameLinkTimes::stall_ms
  bool line_failed = false;     // of which: the caller's line failed otherwise (logged)
  bool time_up = false;
  bool terminated = false;  // SIGTERM was needed
  bool killed = false;      // SIGKILL was needed
  bool connected = false;   // the emulator's COM1 was linked at some point
  bool game_spoke = false;  // the game sent the caller at least one byte
  int refused = 0;          // connections from anyone else
  // The most either queue held at once (at most kGameLinkQueueLimit).
  size_t most_queued_to_caller = 0;
  size_t most_queued_to_game = 0;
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
  UniqueFd linked{};
};

// Relays between the caller's line and the emulator until the emulator has ended (waiting
// out the grace times and signalling it when needed); `output` (the emulator's standard
// output and error, or none) is logged line by line meanwhile. `caller` may be null:
// nobody is on the line, and the game runs to its end. Nothing is thrown: every failure is
// logged and ends the game in order, as a hang-up does.
GameOutcome RunGameLink(Line* caller, GameEnd game_end, ChildProcess& emulator, UniqueFd output,
                        const GameLinkTimes& times, const GameLinkHooks& hooks,
                        const GameLinkOptions& options = {});

// A pseudo-terminal for an emulator's COM1: the master (close-on-exec, raw), the slave
// (to be held open until the game is over) and its path for the emulator's settings.
struct GamePty {
  UniqueFd master;
  UniqueFd slave;
  std::string slave_path;
};
Result<GamePty> OpenGamePty();

}  // namespace launcher
