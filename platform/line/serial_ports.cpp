#include "platform/line/serial_ports.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <utility>

#include "platform/base/clock.h"
#include "platform/base/runtime_error.h"
#include "platform/base/signals.h"
#include "platform/base/system_calls.h"
#include "platform/line/line_layers.h"

namespace platform {
namespace {

// Large reads: whatever the caller typed or the probe's answer comes in one go.
constexpr size_t kReadChunk = 64 * 1024;
// While a send waits for room, the carrier is looked at this often (DCD has no poll event).
constexpr int kCarrierCheckMs = 250;
// How long Close lets a serial port's transmitter empty before its settings go back.
constexpr int kDrainLimitMs = 2000;
constexpr int kDrainStepMs = 10;

// What a hung-up terminal, a closed pipe or a dropped connection answers.
bool IsHangUp(int os_errno) {
  switch (os_errno) {
    case EIO:
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

struct SpeedCode {
  long bits_per_second;
  speed_t code;
};
constexpr std::array kSpeeds{
    SpeedCode{300, B300},       SpeedCode{1200, B1200},   SpeedCode{2400, B2400},
    SpeedCode{4800, B4800},     SpeedCode{9600, B9600},   SpeedCode{19200, B19200},
    SpeedCode{38400, B38400},   SpeedCode{57600, B57600}, SpeedCode{115200, B115200},
    SpeedCode{230400, B230400},
};

bool IsTerminal(int fd) {
  return isatty(fd) == 1;
}

// The N of "fd:N", or -1 when it is not a descriptor number.
int DescriptorNumber(std::string_view channel) {
  const std::string_view number = channel.substr(3);
  int fd = -1;
  const auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), fd);
  if (failure != std::errc{} || end != number.data() + number.size() || number.empty()) return -1;
  return fd;
}

}  // namespace

bool IdentifyFile(int fd, FileIdentity& identity) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  identity = FileIdentity{status.st_dev, status.st_ino, status.st_rdev};
  return true;
}

DescriptorLine::DescriptorLine(int in, int out, Ownership ownership) : in_(in), out_(out) {
  if (ownership == Ownership::kOwned) {
    owned_in_.reset(in);
    if (out != in) owned_out_.reset(out);
  }
}

DescriptorLine::~DescriptorLine() {
  Close();
}

Result<std::unique_ptr<DescriptorLine>> DescriptorLine::Open(int in, int out, Ownership ownership,
                                                             const LineSettings& settings) {
  InstallSignalHandlers();
  // Owned from here on, also by the failures: the device just opened, nothing sent on it
  // yet, its close has nothing to lose.
  std::unique_ptr<DescriptorLine> line(new DescriptorLine(in, out, ownership));
  for (int fd : {in, out}) {
    if (fcntl(fd, F_GETFL) < 0) {
      line->open_ = false;  // nothing was set up to be given back
      return Failure{"descriptor " + std::to_string(fd) + " is not open"};
    }
  }
  LineOpened();
  // On failure the destructor gives everything back.
  TRY(line->SetUp(settings));
  return line;
}

Status DescriptorLine::SetUp(const LineSettings& settings) {
  std::vector<int> fds{in_};
  if (out_ != in_) fds.push_back(out_);
  // Every state is saved before any is changed: stdin and stdout may share one open file.
  for (int fd : fds) {
    const int slot = SaveDescriptorState(fd);
    if (slot < 0) return Failure{"cannot save the state of descriptor " + std::to_string(fd)};
    saved_slots_.push_back(slot);
    FileIdentity identity;
    if (IdentifyFile(fd, identity)) identities_.push_back(identity);
  }
  SetUpModemLines(settings);
  for (int fd : fds) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
      return Failure{"descriptor " + std::to_string(fd), errno};
    }
    if (IsTerminal(fd)) {
      TRY(SetUpTerminal(fd, settings));
    }
  }
  return {};
}

Status DescriptorLine::SetUpTerminal(int fd, const LineSettings& settings) {
  termios terminal{};
  if (tcgetattr(fd, &terminal) != 0) return Failure{"tcgetattr", errno};
  // Raw: every byte passes untouched both ways, and no key of the caller's is a signal.
  terminal.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY | INPCK);
  terminal.c_oflag &= ~OPOST;
  terminal.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  terminal.c_cflag &= ~(CSIZE | PARENB | PARODD);
  terminal.c_cflag |= CREAD | (settings.data_bits == 7 ? CS7 : CS8);
  if (settings.parity != 0) {
    terminal.c_cflag |= PARENB | (settings.parity == 1 ? PARODD : 0);
    terminal.c_iflag |= INPCK;
  }
  terminal.c_cc[VMIN] = 1;
  terminal.c_cc[VTIME] = 0;
  // Flow control belongs to serial ports; on a pseudo-terminal XON and XOFF would be data.
  terminal.c_iflag &= ~(IXON | IXOFF);
  if (modem_lines_) {
    const bool software = settings.flow_control == 1 || settings.flow_control == 3;
    const bool hardware = settings.flow_control == 2 || settings.flow_control == 3;
    if (software) terminal.c_iflag |= IXON | IXOFF;
    if (hardware) {
      terminal.c_cflag |= CRTSCTS;
    } else {
      terminal.c_cflag &= ~CRTSCTS;
    }
  }
  if (settings.speed != 0) {
    const auto speed = std::find_if(kSpeeds.begin(), kSpeeds.end(), [&](const SpeedCode& code) {
      return code.bits_per_second == settings.speed;
    });
    if (speed == kSpeeds.end()) {
      return Failure{"line speed " + std::to_string(settings.speed) + " is not supported"};
    }
    // Every speed of the table is one the terminal interface knows.
    (void)cfsetispeed(&terminal, speed->code);
    (void)cfsetospeed(&terminal, speed->code);
  }
  if (tcsetattr(fd, TCSANOW, &terminal) != 0) return Failure{"tcsetattr", errno};
  return {};
}

void DescriptorLine::SetUpModemLines(const LineSettings&) {
  const int fd = IsTerminal(in_) ? in_ : out_;
  int bits = 0;
  // Pseudo-terminals, sockets and pipes have no modem lines; only a serial port answers.
  if (!IsTerminal(fd) || ioctl(fd, TIOCMGET, &bits) != 0) return;
  modem_lines_ = true;
  modem_bits_found_ = bits;
  // DCD down at the start means it is not wired (a null-modem cable, or a port the BBS
  // runs with CLOCAL): a call in progress always has it up.
  watch_dcd_ = (bits & TIOCM_CAR) != 0;
  const int raise = TIOCM_DTR | TIOCM_RTS;
  // A port that refuses keeps them as the BBS had them, which carried the call this far.
  (void)ioctl(fd, TIOCMBIS, &raise);
}

bool DescriptorLine::CarrierPresent() {
  if (gone_ || !open_) return false;
  if (HangUpSignalled()) {
    gone_ = true;
  } else if (watch_dcd_) {
    int bits = 0;
    const int fd = IsTerminal(in_) ? in_ : out_;
    if (ioctl(fd, TIOCMGET, &bits) == 0 && (bits & TIOCM_CAR) == 0) gone_ = true;
  }
  return !gone_;
}

bool DescriptorLine::WaitWritable() {
  for (;;) {
    if (!CarrierPresent()) return false;
    pollfd wanted{out_, POLLOUT, 0};
    // Not Poll: a signal ends the wait, so that a hang-up is seen at once.
    const int ready = poll(&wanted, 1, kCarrierCheckMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("poll on the caller's line", errno);
    }
    if (ready == 0) continue;
    if ((wanted.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      gone_ = true;
      return false;
    }
    if ((wanted.revents & POLLOUT) != 0) return true;
  }
}

bool DescriptorLine::Send(std::string_view bytes) {
  if (!CarrierPresent()) return false;
  while (!bytes.empty()) {
    ++write_calls_;
    // Not Write: a signal (a hang-up) is looked at before the next write.
    const ssize_t written = write(out_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      if (!bytes.empty() && !CarrierPresent()) return false;
      continue;
    }
    if (written < 0 && errno == EINTR) {
      if (!CarrierPresent()) return false;
      continue;
    }
    if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitWritable()) return false;
      continue;
    }
    if (IsHangUp(errno)) {
      gone_ = true;
      return false;
    }
    ThrowErrno("write to the caller's line", errno);
  }
  return true;
}

LineProgress DescriptorLine::Offer(std::string_view bytes) {
  if (!CarrierPresent()) return LineProgress::Gone();
  if (bytes.empty()) return {};
  ++write_calls_;
  // One write and no more, a signal's included: the caller of Offer comes back.
  const ssize_t written = write(out_, bytes.data(), bytes.size());
  if (written >= 0) return LineProgress::Taken(static_cast<size_t>(written));
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return {};
  if (IsHangUp(errno)) {
    gone_ = true;
    return LineProgress::Gone();
  }
  return LineProgress::Failed({"write to the caller's line", errno});
}

LineProgress DescriptorLine::Take(std::string& into, size_t most) {
  if (!CarrierPresent()) return LineProgress::Gone();
  if (most == 0) return {};
  const size_t before = into.size();
  into.resize(before + std::min(most, kReadChunk));
  // One read and no more, a signal's included: the caller of Take comes back.
  const ssize_t count = read(in_, into.data() + before, into.size() - before);
  const int read_errno = errno;
  into.resize(before + static_cast<size_t>(std::max<ssize_t>(count, 0)));
  if (count > 0) return LineProgress::Taken(static_cast<size_t>(count));
  if (count < 0 && (read_errno == EINTR || read_errno == EAGAIN || read_errno == EWOULDBLOCK)) {
    return {};
  }
  if (count == 0 || IsHangUp(read_errno)) {
    gone_ = true;
    return LineProgress::Gone();
  }
  return LineProgress::Failed({"read from the caller's line", read_errno});
}

bool DescriptorLine::ReadAvailable(std::string& into) {
  std::array<char, kReadChunk> chunk;
  // A caller who sends without pause must not keep the door here: one chunk's worth per
  // call, the rest is for the next.
  for (size_t taken = 0; taken < kReadChunk;) {
    const Result<size_t> count = Read(in_, chunk.data(), chunk.size());
    if (count && *count > 0) {
      // On until the descriptor has nothing more, so that an end of input right behind the
      // data is seen now.
      into.append(chunk.data(), *count);
      taken += *count;
      continue;
    }
    if (count) return false;  // end of input
    const int failure = count.failure().os_errno;
    if (failure == EAGAIN || failure == EWOULDBLOCK) return true;
    if (IsHangUp(failure)) return false;
    ThrowErrno("read from the caller's line", failure);
  }
  return true;
}

bool DescriptorLine::Receive(std::string& into, int timeout_ms) {
  if (!CarrierPresent()) return false;
  const int64_t deadline = MonotonicNowMs() + std::max(timeout_ms, 0);
  for (;;) {
    const auto remaining = static_cast<int>(std::max<int64_t>(deadline - MonotonicNowMs(), 0));
    pollfd wanted{in_, POLLIN, 0};
    // DCD has no poll event: a long wait looks at it now and then. Not Poll: a signal ends
    // the wait, so that a hang-up is seen at once.
    const int ready =
        poll(&wanted, 1, watch_dcd_ ? std::min(remaining, kCarrierCheckMs) : remaining);
    if (ready < 0) {
      if (errno != EINTR) ThrowErrno("poll on the caller's line", errno);
      if (!CarrierPresent()) return false;
      continue;
    }
    if (ready > 0 && (wanted.revents & POLLIN) != 0) {
      const size_t before = into.size();
      if (!ReadAvailable(into)) {
        gone_ = true;
        return false;
      }
      if (into.size() > before || remaining == 0) return CarrierPresent();
      continue;
    }
    if (ready > 0) {  // POLLHUP, POLLERR or POLLNVAL without data
      gone_ = true;
      return false;
    }
    if (!CarrierPresent()) return false;
    if (remaining == 0) return true;
  }
}

void DescriptorLine::DiscardInput() {
  if (!open_ || gone_) return;
  // Whatever the flush leaves is read and dropped below.
  if (IsTerminal(in_)) (void)tcflush(in_, TCIFLUSH);
  std::string discarded;
  if (!ReadAvailable(discarded)) gone_ = true;
}

void DescriptorLine::Close() {
  if (!open_) return;
  open_ = false;
  const int modem_fd = IsTerminal(in_) ? in_ : out_;
  if (modem_lines_) {
    // Let the transmitter empty (bounded: a caller holding XOFF must not keep us here)
    // before the settings it was sending under go back.
    for (int waited = 0; waited < kDrainLimitMs && !gone_; waited += kDrainStepMs) {
      int queued = 0;
      if (ioctl(modem_fd, TIOCOUTQ, &queued) != 0 || queued == 0) break;
      (void)poll(nullptr, 0, kDrainStepMs);  // a pause; cut short, the queue is asked sooner
    }
    const int lower = (TIOCM_DTR | TIOCM_RTS) & ~modem_bits_found_;
    // The call is over: a port that keeps them up has nobody left to tell.
    if (lower != 0) (void)ioctl(modem_fd, TIOCMBIC, &lower);
  }
  for (auto slot = saved_slots_.rbegin(); slot != saved_slots_.rend(); ++slot) {
    RestoreDescriptorState(*slot);
  }
  saved_slots_.clear();
  // The call is over and what it sent has drained: a failed close has nothing left to lose.
  owned_in_.reset();
  owned_out_.reset();
  LineClosed();
}

bool IsOpenSocket(int fd) {
  struct stat status {};
  return fd >= 0 && fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

bool DescriptorLine::Reaches(int fd) const {
  FileIdentity identity;
  if (!IdentifyFile(fd, identity)) return false;
  return std::find(identities_.begin(), identities_.end(), identity) != identities_.end();
}

SystemLinePorts::SystemLinePorts(Environment environment) : environment_(std::move(environment)) {}

Result<std::unique_ptr<Line>> SystemLinePorts::Open(int port, const LineSettings& settings) {
  if (port < 1) return Failure{"port " + std::to_string(port) + " names no channel"};
  const std::string name =
      settings.channel.empty() ? "LINTEL_COM" + std::to_string(port) : "the drop file's line";
  std::string channel = settings.channel.empty() ? RawSetting(port) : settings.channel;
  const LineLayers layers = TakeLineLayers(channel, environment_);
  if (!layers.notice.empty() && note_) note_(layers.notice);
  if (channel == "stdio") channel.clear();
  auto open_channel = [&]() -> Result<std::unique_ptr<DescriptorLine>> {
    if (channel.empty()) {
      return DescriptorLine::Open(STDIN_FILENO, STDOUT_FILENO, Ownership::kBorrowed, settings);
    }
    if (channel.starts_with("fd:")) {
      const int fd = DescriptorNumber(channel);
      if (fd < 0) return Failure{name + "=" + channel + ": not a descriptor number"};
      return DescriptorLine::Open(fd, fd, Ownership::kBorrowed, settings);
    }
    Result<UniqueFd> device = platform::Open(channel, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (!device) return Failure{name + "=" + channel, device.failure().os_errno};
    const int fd = device->release();
    return DescriptorLine::Open(fd, fd, Ownership::kOwned, settings);  // the line's from here
  };
  Result<std::unique_ptr<DescriptorLine>> line = open_channel();
  if (!line) {
    Failure failure = line.failure();
    if (failure.call.find(name) == std::string::npos) failure.call = name + ": " + failure.call;
    return failure;
  }
  line_files_.insert(line_files_.end(), (*line)->files().begin(), (*line)->files().end());
  return WrapLine(layers, std::move(*line));
}

std::string SystemLinePorts::RawSetting(int port) const {
  if (port == expected_port_ && !expected_channel_.empty()) return expected_channel_;
  const auto setting = environment_.find("LINTEL_COM" + std::to_string(port));
  return setting == environment_.end() ? std::string() : setting->second;
}

std::string SystemLinePorts::ChannelSetting(int port) const {
  std::string channel = RawSetting(port);
  TakeLineLayers(channel, environment_);
  return channel == "stdio" ? std::string() : channel;
}

bool SystemLinePorts::ChannelReaches(int port, int fd) const {
  FileIdentity identity;
  if (port < 1 || !IdentifyFile(fd, identity)) return false;
  const std::string channel = ChannelSetting(port);
  FileIdentity other;
  if (channel.empty()) {
    return (IdentifyFile(STDIN_FILENO, other) && other == identity) ||
           (IdentifyFile(STDOUT_FILENO, other) && other == identity);
  }
  if (channel.starts_with("fd:")) {
    const int channel_fd = DescriptorNumber(channel);
    return channel_fd >= 0 && IdentifyFile(channel_fd, other) && other == identity;
  }
  struct stat status {};
  if (stat(channel.c_str(), &status) != 0) return false;
  return FileIdentity{status.st_dev, status.st_ino, status.st_rdev} == identity;
}

bool SystemLinePorts::IsCallerLine(int fd) const {
  FileIdentity identity;
  if (!IdentifyFile(fd, identity)) return false;
  if (std::find(line_files_.begin(), line_files_.end(), identity) != line_files_.end()) return true;
  return expected_port_ > 0 && ChannelReaches(expected_port_, fd);
}

}  // namespace platform
