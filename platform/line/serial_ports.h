// The caller's line on Linux: LINTEL_COM<n> names the channel of port n.
//   unset or "stdio"  standard input and output (a terminal, pipes or a socket)
//   "fd:N"            an inherited descriptor used both ways (a BBS's socket)
//   anything else     a device path: a serial port or a pseudo-terminal, opened without
//                     becoming the controlling terminal
// each optionally behind "telnet:" and the character set (line_layers.h).
// A terminal is put in raw mode and given back exactly as found on every end (see
// signals.h). A serial port (a device that reports its modem lines) gets DTR and RTS
// raised, the flow control asked for, and DCD as its carrier; every channel also loses its
// carrier at the end of input, a hang-up (POLLHUP, EIO, EPIPE, a reset) or SIGHUP/SIGTERM.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"
#include "platform/dos/dos_files.h"
#include "platform/line/line.h"

namespace platform {

// Who owns the descriptors of a channel: a device path is ours to close, stdio and an
// inherited descriptor belong to the BBS.
enum class Ownership { kBorrowed, kOwned };

// The identity of an open file, to tell whether two descriptors reach the same file.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  dev_t special_device = 0;
  bool operator==(const FileIdentity&) const = default;
};
// False when fstat fails (a closed descriptor).
bool IdentifyFile(int fd, FileIdentity& identity);

// True when `fd` is an open socket in this process (a BBS's DOOR32.SYS handle).
bool IsOpenSocket(int fd);

// A channel on one or two descriptors (reading `in`, writing `out`; often the same).
class DescriptorLine final : public Line {
 public:
  // Saves the descriptors' states, then sets them up for the line: non-blocking, and a
  // terminal in raw mode with `settings`. Fails when a descriptor is not open or a
  // terminal refuses its settings; owned descriptors (the line's from the call on) are
  // then closed.
  static Result<std::unique_ptr<DescriptorLine>> Open(int in, int out, Ownership ownership,
                                                      const LineSettings& settings);
  ~DescriptorLine() override;

  bool Send(std::string_view bytes) override;
  bool Receive(std::string& into, int timeout_ms) override;
  void DiscardInput() override;
  void Close() override;
  int InputDescriptor() const override { return open_ ? in_ : -1; }
  // One write, or one read, and no more: a program waiting on the descriptors comes back.
  LineProgress Offer(std::string_view bytes) override;
  LineProgress Take(std::string& into, size_t most) override;
  int OutputDescriptor() const override { return open_ ? out_ : -1; }
  bool WatchesCarrierLine() const override { return watch_dcd_; }

  // True when `fd` is the same file as one of the line's descriptors.
  bool Reaches(int fd) const;
  const std::vector<FileIdentity>& files() const { return identities_; }
  // A serial port: the device reports its modem lines.
  bool has_modem_lines() const { return modem_lines_; }
  // True while DCD is the carrier (it was up when the line opened).
  bool watches_dcd() const { return watch_dcd_; }
  int write_calls() const { return write_calls_; }

 private:
  DescriptorLine(int in, int out, Ownership ownership);
  Status SetUp(const LineSettings& settings);
  Status SetUpTerminal(int fd, const LineSettings& settings);
  void SetUpModemLines(const LineSettings& settings);
  // False, for good, once any sign of a lost carrier has been seen.
  bool CarrierPresent();
  bool WaitWritable();
  // Reads whatever is there without waiting; false at the end of input or a hang-up.
  bool ReadAvailable(std::string& into);

  int in_;
  int out_;
  // Set for a channel the line owns (a device it opened), closed when it closes.
  UniqueFd owned_in_;
  UniqueFd owned_out_;
  std::vector<int> saved_slots_;
  std::vector<FileIdentity> identities_;
  bool open_ = true;
  bool gone_ = false;
  bool modem_lines_ = false;
  bool watch_dcd_ = false;
  int modem_bits_found_ = 0;
  int write_calls_ = 0;
};

class SystemLinePorts final : public LinePorts {
 public:
  explicit SystemLinePorts(Environment environment);
  // Where a setting that was not understood is told (the call goes on).
  void set_note(std::function<void(std::string_view)> note) { note_ = std::move(note); }
  Result<std::unique_ptr<Line>> Open(int port, const LineSettings& settings) override;

  // True when the channel port `port` stands for reaches the same file as `fd`, whether or
  // not it is open yet (start-up decides where the local screen goes before the line opens).
  bool ChannelReaches(int port, int fd) const;

  // The port the call will use, once start-up has decided on a remote call, and the channel
  // the drop file chose for it (empty: LINTEL_COM<port>).
  void ExpectPort(int port, std::string channel = {}) {
    expected_port_ = port;
    expected_channel_ = std::move(channel);
  }

  // True when `fd` is the same file as the caller's line: a line opened through these ports
  // (still open or not) or the channel of the expected port. What the caller sees must not
  // be used for the sysop.
  bool IsCallerLine(int fd) const;

 private:
  // LINTEL_COM<port>, or the drop file's channel for the expected port.
  std::string RawSetting(int port) const;
  // The channel of LINTEL_COM<port> without its layers; empty for stdio.
  std::string ChannelSetting(int port) const;

  Environment environment_;
  std::vector<FileIdentity> line_files_;
  int expected_port_ = 0;
  std::string expected_channel_;
  std::function<void(std::string_view)> note_;
};

}  // namespace platform
