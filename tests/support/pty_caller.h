// Runs a program with its line on a pseudo-terminal (or a socket) as a caller would: every
// byte it sends is recorded, the cursor-position request is answered after a chosen delay or
// not at all, and the caller can hang up after a number of bytes. A deadline kills the
// program, so a test never hangs.
#pragma once

#include <termios.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

enum class CallerWiring {
  kDevicePath,  // LINTEL_COM1 names the pty slave; standard input is /dev/null
  kStdio,       // standard input and output are the pty slave
  kSocket,      // LINTEL_COM1=fd:3, one end of a socketpair
};

struct CallerScript {
  CallerWiring wiring = CallerWiring::kDevicePath;
  // Answer every ESC "[6n" with `probe_reply` this long after it arrived; nullopt: never.
  std::optional<int> probe_reply_delay_ms = 0;
  std::string probe_reply = "\x1b[12;40R";
  // Only the first this many requests are answered (nullopt: every one).
  std::optional<int> probes_answered;
  // A terminal of the test's own (libvterm, say): it is given every byte the program sends
  // and what it returns goes back at once; the scripted probe replies are not sent then.
  std::function<std::string(std::string_view)> terminal;
  // Hang up (close the caller's end) once this many bytes have arrived.
  std::optional<size_t> hang_up_after_bytes;
  // The caller has hung up before the program starts (a hang-up in the game): the caller's
  // end is closed first. Use with kStdio or kSocket, whose program end is inherited; a pty
  // device path cannot be opened once its caller's end is gone.
  bool hung_up_at_start = false;
  // kStdio: standard error on the pty slave too (otherwise a pipe read here).
  bool stderr_on_line = false;
  // RLIMIT_FSIZE for the program, in bytes (0: as inherited).
  long file_size_limit = 0;
  // Send the program this signal when its first cursor-position request arrives (0: none).
  int signal_at_probe = 0;
  // Start the program as a careless BBS would: SIGCHLD ignored, every signal that can be
  // blocked blocked.
  bool ignore_sigchld = false;
  bool block_signals = false;
  // kSocket: from the first cursor-position request on, send this many bytes of 'x' as fast
  // as the program takes them (a paste, a flood).
  size_t flood_at_probe_bytes = 0;
  int deadline_ms = 30'000;
  // The name the device path or fd:3 is given under (LINTEL_COM1 by default; empty: none,
  // as when the drop file names the line), and what stands before it there ("telnet:" for
  // a raw telnet caller).
  std::string line_setting = "LINTEL_COM1";
  std::string line_prefix;
  // What the caller types, in turn: once `after` has arrived (after the previous step's
  // text), `send` goes to the program; a step with `hang_up` closes the line instead.
  struct Keys {
    std::string after;
    std::string send;
    bool hang_up = false;
    int signal = 0;  // sent to the program instead (the BBS ending the door)
    // After `send`: this many bytes of 'x' as fast as the program takes them (a paste).
    size_t paste_bytes = 0;
    // From this step on the caller reads nothing more (a terminal that stopped reading).
    bool stop_reading = false;
    // Taken no sooner than this long after the step before it.
    int after_ms = 0;
  };
  std::vector<Keys> typing;
};

struct CallResult {
  int exit_code = -1;  // -1 when the program did not exit by itself
  int signal = 0;      // the signal that ended it, if one did
  bool killed_at_deadline = false;
  std::string received;            // every byte the program sent the caller
  std::string out;                 // its standard output (device path and socket wirings)
  std::string err;                 // its standard error
  bool terminal_restored = false;  // pty wirings: settings after == settings before
  bool flags_restored = false;     // the file status flags (O_NONBLOCK) likewise
  bool group_gone = false;         // no process of its process group is left
  int64_t wall_ms = 0;
  long max_rss_kib = 0;                  // the program's peak resident memory, once it has exited
  int64_t probe_answered_after_ms = -1;  // first request's arrival, from the start
  int64_t signalled_at_ms = -1;          // when a typing step's signal was sent, from the start
};

// Runs `program` with `arguments` in `directory` with exactly `environment` (plus the line
// setting of the wiring).
CallResult RunCaller(const std::string& program, const std::vector<std::string>& arguments,
                     std::map<std::string, std::string> environment, const std::string& directory,
                     const CallerScript& script);

// Equality of the settings that matter for "given back exactly as found".
bool SameTerminalSettings(const termios& a, const termios& b);

}  // namespace testing_support
