#include "launcher/game_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <optional>
#include <vector>

#include "launcher/proc_sockets.h"
#include "platform/base/system_calls.h"
#include "platform/line/charset_stream.h"

namespace launcher {
namespace {

// Read from the game, or offered to the caller, at a time.
constexpr size_t kChunk = 16 * 1024;
// DCD has no poll event (and the tests' fake line no descriptor): such a carrier is looked
// at this often.
constexpr int kCarrierCheckMs = 1000;
// Without a pidfd the emulator's end is found by asking this often.
constexpr int kReapCheckMs = 100;
// A line of the emulator's output longer than this is logged in pieces.
constexpr size_t kOutputLineLimit = 2048;
// Connections taken off the listener at one wake: a flood must not keep the loop from
// its clocks. The backlog leaves the emulator room to connect during one.
constexpr int kAcceptsPerWake = 64;
constexpr int kBacklog = 64;
// Once the emulator has ended, what it wrote last has this long to reach the caller.
constexpr int kLastWordsMs = 2000;

// The emulator's output, logged a line at a time.
class OutputLines {
 public:
  OutputLines(UniqueFd fd, const std::function<void(std::string_view)>& log)
      : fd_(std::move(fd)), log_(log) {}
  bool open() const { return static_cast<bool>(fd_); }
  int descriptor() const { return fd_.get(); }
  // Reads what is there; closes at the end of the output.
  void Read() {
    char buffer[4096];
    const Result<size_t> got = platform::Read(fd_.get(), buffer, sizeof buffer);
    if (!got && got.failure().os_errno == EAGAIN) return;
    if (!got || *got == 0) {
      Finish();
      return;
    }
    for (size_t i = 0; i < *got; ++i) {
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
    fd_.reset();
  }

 private:
  void Flush() {
    if (!partial_.empty()) log_("emulator: " + partial_);
    partial_.clear();
  }
  UniqueFd fd_;
  const std::function<void(std::string_view)>& log_;
  std::string partial_;
};

// Bytes on their way one direction: appended at the back, written from the front. Its
// readers keep it within kGameLinkQueueLimit; what was written is dropped from the buffer
// a queue's worth at a time, so the buffer stays within twice that.
class ByteQueue {
 public:
  size_t size() const { return bytes_.size() - head_; }
  bool empty() const { return size() == 0; }
  size_t room() const { return kGameLinkQueueLimit - std::min(kGameLinkQueueLimit, size()); }
  std::string_view Front(size_t most) const { return std::string_view(bytes_).substr(head_, most); }
  void Append(std::string_view more) { bytes_.append(more); }
  void Drop(size_t count) {
    head_ += std::min(count, size());
    if (head_ == bytes_.size()) {
      Clear();
    } else if (head_ >= kGameLinkQueueLimit) {
      bytes_.erase(0, head_);
      head_ = 0;
    }
  }
  void Clear() {
    bytes_.clear();
    head_ = 0;
  }

 private:
  std::string bytes_;
  size_t head_ = 0;
};

// Signals wait while the loop works and are let in only during its poll, so that none
// falls between a look at the flags and the sleep (and the loop need not wake to look).
// The faults of the program itself are never held.
class SignalsLetInByPoll {
 public:
  SignalsLetInByPoll() {
    sigset_t held;
    // With valid sets and a valid `how` none of these can fail.
    (void)sigfillset(&held);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
      (void)sigdelset(&held, fault);
    (void)pthread_sigmask(SIG_BLOCK, &held, &during_poll_);
  }
  ~SignalsLetInByPoll() { (void)pthread_sigmask(SIG_SETMASK, &during_poll_, nullptr); }
  SignalsLetInByPoll(const SignalsLetInByPoll&) = delete;
  SignalsLetInByPoll& operator=(const SignalsLetInByPoll&) = delete;
  const sigset_t* during_poll() const { return &during_poll_; }

 private:
  sigset_t during_poll_;
};

int LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  return ntohs(address.sin_port);
}

// The far end of an accepted connection; nullopt when it has gone already.
std::optional<TcpEnd> PeerOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return TcpEnd{address.sin_addr.s_addr, ntohs(address.sin_port)};
}

std::string EndText(const std::optional<TcpEnd>& end) {
  if (!end) return "a connection already gone";
  char address[INET_ADDRSTRLEN] = "?";
  const in_addr raw{end->address};
  // The buffer is large enough for any IPv4 address.
  (void)inet_ntop(AF_INET, &raw, address, sizeof address);
  return std::string(address) + ":" + std::to_string(end->port);
}

void NoteMost(const ByteQueue& queue, size_t& most) {
  most = std::max(most, queue.size());
}

bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

// What a read or write on the game's end says when the game has closed its COM port: the
// end of a socket or a reset, and EIO on a pty master whose slave was closed.
bool GameClosedPort(int os_errno) {
  return os_errno == ECONNRESET || os_errno == EPIPE || os_errno == EIO;
}

class Relay {
 public:
  Relay(Line* caller, GameEnd game_end, ChildProcess& emulator, UniqueFd output,
        const GameLinkTimes& times, const GameLinkHooks& hooks, const GameLinkOptions& options);
  GameOutcome Run();

 private:
  enum class Stage { kPlaying, kLastWords, kGrace, kTerminated, kKilled, kOver };
  enum class Closing { kOrderly, kReset };
  // Where each source sits in the poll set of one wake; -1: not watched.
  struct Slots {
    int caller_input = -1;
    int caller_output = -1;
    int link = -1;
    int listener = -1;
    int output = -1;
    int exit = -1;
  };

  void Step();
  void Fault(const char* what) noexcept;
  void ActOnClocks(int64_t now);
  void ActOnClocksPlaying(int64_t now);
  Slots Watch();
  int Timeout(int64_t now) const;
  void Wait(int timeout_ms);
  void Dispatch(const Slots& slots);

  // One handler per source.
  void OnCallerInput(short events);
  void OnCallerOutput();
  void OnLinkInput();
  void OnLinkOutput();
  void OnLinkEvents(short events);
  void OnListener();

  void LinkConnections(std::vector<UniqueFd>& taken);
  void Refuse(UniqueFd fd, const std::optional<TcpEnd>& peer);
  void CallerGone(const LineProgress& progress);
  void LinkFailed(const std::string& call, int os_errno);
  void EndCall(std::string_view why);
  void CloseLink(Closing how);
  void AfterGame();

  bool CallerPending() const {
    return caller_ && ((game_spoke_ && !to_caller_.empty()) || caller_->OutputHeld());
  }
  size_t LinkReadMost() const;

  Line* caller_;
  GameListener* listener_;
  UniqueFd link_;
  bool link_is_socket_;
  ChildProcess& emulator_;
  OutputLines lines_;
  const GameLinkTimes& times_;
  const GameLinkHooks& hooks_;
  const Charset charset_;
  SignalsLetInByPoll signals_;

  ByteQueue to_caller_;
  ByteQueue to_game_;
  platform::Utf8ToCp437 typed_to_cp437_;
  // The game's first byte lets out what waits in to_caller_ before it.
  bool game_spoke_ = false;
  std::string typed_;    // the caller's bytes just taken
  std::string changed_;  // bytes in the other character set
  std::vector<pollfd> watched_;
  std::vector<UniqueFd> accepted_;

  Stage stage_ = Stage::kPlaying;
  int64_t stage_deadline_ = -1;
  int64_t limit_at_ = -1;
  int64_t carrier_look_at_ = -1;
  // Since when bytes have waited for the caller without the line taking any; -1: none wait.
  int64_t waiting_since_ = -1;
  bool look_at_carrier_ = false;
  bool poll_failed_ = false;
  GameOutcome outcome_;
};

Relay::Relay(Line* caller, GameEnd game_end, ChildProcess& emulator, UniqueFd output,
             const GameLinkTimes& times, const GameLinkHooks& hooks, const GameLinkOptions& options)
    : caller_(caller),
      listener_(game_end.listener),
      link_(std::move(game_end.linked)),
      link_is_socket_(link_ && IsSocket(link_.get())),
      emulator_(emulator),
      lines_(std::move(output), hooks.log),
      times_(times),
      hooks_(hooks),
      charset_(options.charset) {
  outcome_.connected = static_cast<bool>(link_);
  const int64_t now = hooks_.now_ms();
  if (times_.limit_ms >= 0) limit_at_ = now + times_.limit_ms;
  if (caller_ && (caller_->WatchesCarrierLine() || caller_->InputDescriptor() < 0))
    carrier_look_at_ = now + kCarrierCheckMs;
  std::string_view first = options.before_first_output;
  if (first.size() > kGameLinkQueueLimit / 2) {
    hooks_.log("the text before the game's first byte is cut to half the queue");
    first = first.substr(0, kGameLinkQueueLimit / 2);
  }
  to_caller_.Append(first);
}

GameOutcome Relay::Run() {
  while (stage_ != Stage::kOver) {
    try {
      Step();
    } catch (const std::exception& fault) {
      Fault(fault.what());
    }
  }
  try {
    AfterGame();
  } catch (const std::exception& fault) {
    Fault(fault.what());
  }
  outcome_.game_spoke = game_spoke_;
  return outcome_;
}

// Nothing may leave the link: the game ends in order, and nexout still runs.
void Relay::Fault(const char* what) noexcept {
  try {
    hooks_.log(std::string("the game's link failed: ") + what);
    if (stage_ == Stage::kPlaying) EndCall("a fault in the game's link");
    if (stage_ == Stage::kLastWords) stage_ = Stage::kOver;
  } catch (const std::exception&) {
    // Not even that could be done (no memory left to log with): the emulator is left to
    // its owner, whose end kills it, and the call goes on.
    stage_ = Stage::kOver;
  }
}

void Relay::Step() {
  const int64_t now = hooks_.now_ms();
  if (stage_ != Stage::kLastWords && emulator_.Reap(outcome_.status)) {
    // What the game wrote last still goes to a caller who is there.
    if (stage_ == Stage::kPlaying && caller_) {
      stage_ = Stage::kLastWords;
      stage_deadline_ = now + kLastWordsMs;
      if (listener_) listener_->Close();
    } else {
      stage_ = Stage::kOver;
    }
  }
  ActOnClocks(now);
  if (stage_ == Stage::kOver) return;
  const Slots slots = Watch();
  Wait(Timeout(now));
  Dispatch(slots);
}

void Relay::ActOnClocks(int64_t now) {
  switch (stage_) {
    case Stage::kPlaying:
      ActOnClocksPlaying(now);
      break;
    case Stage::kLastWords:
      if (hooks_.hang_up_signalled()) {
        outcome_.caller_left = true;
        stage_ = Stage::kOver;
      } else if (!link_ && !CallerPending()) {
        stage_ = Stage::kOver;
      } else if (now >= stage_deadline_) {
        hooks_.log("the game's last bytes did not reach the caller in time");
        stage_ = Stage::kOver;
      }
      break;
    case Stage::kGrace:
      if (now < stage_deadline_) break;
      hooks_.log("the emulator did not end: SIGTERM");
      outcome_.terminated = true;
      emulator_.Signal(SIGTERM);
      stage_ = Stage::kTerminated;
      stage_deadline_ = now + times_.grace_ms;
      break;
    case Stage::kTerminated:
      if (now < stage_deadline_) break;
      hooks_.log("the emulator did not end after SIGTERM: SIGKILL");
      outcome_.killed = true;
      emulator_.Signal(SIGKILL);
      stage_ = Stage::kKilled;
      stage_deadline_ = -1;
      break;
    case Stage::kKilled:
    case Stage::kOver:
      break;
  }
}

void Relay::ActOnClocksPlaying(int64_t now) {
  if (hooks_.hang_up_signalled()) {
    outcome_.caller_left = true;
    EndCall("hang-up signal");
  } else if (limit_at_ >= 0 && now >= limit_at_) {
    outcome_.time_up = true;
    EndCall("the caller's time is up");
  } else if (waiting_since_ >= 0 && now - waiting_since_ >= times_.stall_ms) {
    outcome_.caller_left = true;
    outcome_.caller_stalled = true;
    EndCall("the caller's line took nothing for " + std::to_string(times_.stall_ms / 1000) +
            " s, the caller is gone");
  } else if (carrier_look_at_ >= 0 && now >= carrier_look_at_) {
    look_at_carrier_ = true;
    carrier_look_at_ = now + kCarrierCheckMs;
  }
}

Relay::Slots Relay::Watch() {
  watched_.clear();
  auto watch = [&](int fd, short events) {
    if (fd < 0) return -1;
    watched_.push_back({fd, events, 0});
    return static_cast<int>(watched_.size()) - 1;
  };
  Slots slots;
  if (caller_) {
    // A full queue toward the game stops the reading, but a hang-up is still seen.
    const bool reading = stage_ == Stage::kPlaying && to_game_.room() > 0;
    slots.caller_input =
        watch(caller_->InputDescriptor(), static_cast<short>((reading ? POLLIN : 0) | POLLRDHUP));
    if (CallerPending()) slots.caller_output = watch(caller_->OutputDescriptor(), POLLOUT);
  }
  if (link_) {
    const short events =
        static_cast<short>((LinkReadMost() > 0 ? POLLIN : 0) | (to_game_.empty() ? 0 : POLLOUT));
    slots.link = watch(link_.get(), events);
  }
  if (listener_ && stage_ == Stage::kPlaying) {
    slots.listener = watch(listener_->descriptor(), POLLIN);
  }
  slots.output = watch(lines_.descriptor(), POLLIN);
  // Readable when the emulator ends: the next step's Reap finds it.
  if (!emulator_.ended()) slots.exit = watch(emulator_.exit_descriptor(), POLLIN);
  return slots;
}

int Relay::Timeout(int64_t now) const {
  int64_t timeout = -1;
  auto at_most = [&](int64_t ms) {
    ms = std::max<int64_t>(ms, 0);
    if (timeout < 0 || ms < timeout) timeout = ms;
  };
  if (stage_ == Stage::kPlaying && limit_at_ >= 0) at_most(limit_at_ - now);
  if (stage_ == Stage::kPlaying && carrier_look_at_ >= 0) at_most(carrier_look_at_ - now);
  if (stage_ == Stage::kPlaying && waiting_since_ >= 0) {
    at_most(waiting_since_ + times_.stall_ms - now);
  }
  if (stage_deadline_ >= 0) at_most(stage_deadline_ - now);
  if (!emulator_.ended() && emulator_.exit_descriptor() < 0) at_most(kReapCheckMs);
  // A line without an output descriptor is offered its bytes at each look.
  if (CallerPending() && caller_->OutputDescriptor() < 0) at_most(kCarrierCheckMs);
  // The game's last bytes are read without waiting for them.
  if (stage_ == Stage::kLastWords && link_ && LinkReadMost() > 0) at_most(0);
  return static_cast<int>(std::min<int64_t>(timeout, INT32_MAX));
}

// Not Poll: the signals held while the loop works come in here, and each one must end the
// wait so that the clocks and the carrier are looked at.
void Relay::Wait(int timeout_ms) {
  timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  const int ready = ppoll(watched_.data(), watched_.size(), timeout_ms < 0 ? nullptr : &timeout,
                          signals_.during_poll());
  if (ready >= 0) return;
  const int failure = errno;
  for (pollfd& entry : watched_) entry.revents = 0;
  if (failure == EINTR) {
    // A signal: the carrier may have gone with it (the kit's hang-up flag).
    look_at_carrier_ = true;
    return;
  }
  if (!poll_failed_) hooks_.log(Failure{"poll", failure}.text());
  poll_failed_ = true;
  if (stage_ == Stage::kPlaying) EndCall("the relay cannot wait");
  // Nothing can be waited on: a pause before the clocks are looked at again.
  (void)poll(nullptr, 0, kReapCheckMs);
}

void Relay::Dispatch(const Slots& slots) {
  auto events = [&](int slot) -> short {
    return slot >= 0 ? watched_[static_cast<size_t>(slot)].revents : 0;
  };
  if (events(slots.output) != 0) lines_.Read();
  if (events(slots.listener) != 0) OnListener();
  if (link_ && events(slots.link) != 0) OnLinkEvents(events(slots.link));
  if (link_ && stage_ == Stage::kLastWords) OnLinkInput();
  if (caller_ && (events(slots.caller_input) != 0 || look_at_carrier_)) {
    OnCallerInput(events(slots.caller_input));
  }
  if (caller_ &&
      (events(slots.caller_output) != 0 || (CallerPending() && caller_->OutputDescriptor() < 0))) {
    OnCallerOutput();
  }
  look_at_carrier_ = false;
}

size_t Relay::LinkReadMost() const {
  if (stage_ != Stage::kPlaying && stage_ != Stage::kLastWords) return 0;
  // Nobody on the line: what the game sends goes nowhere, and is read all the same.
  if (!caller_) return kChunk;
  const size_t room = to_caller_.room();
  return std::min(kChunk,
                  charset_ == Charset::kUtf8 ? room / platform::kMostUtf8PerCp437Byte : room);
}

void Relay::OnCallerInput(short events) {
  const size_t most = stage_ == Stage::kPlaying ? to_game_.room() : 0;
  // Not reading, the line's own hang-up events are all there is to go by.
  if (most == 0 && (events & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0) {
    CallerGone(LineProgress::Gone());
    return;
  }
  typed_.clear();
  const LineProgress read = caller_->Take(typed_, most);
  if (read.state != LineState::kUp) {
    CallerGone(read);
    return;
  }
  if (typed_.empty()) return;
  if (charset_ == Charset::kUtf8) {
    changed_.clear();
    typed_to_cp437_.Append(typed_, changed_);
    to_game_.Append(changed_);
  } else {
    to_game_.Append(typed_);
  }
  NoteMost(to_game_, outcome_.most_queued_to_game);
}

void Relay::OnCallerOutput() {
  const LineProgress sent =
      caller_->Offer(game_spoke_ ? to_caller_.Front(kChunk) : std::string_view());
  if (sent.state != LineState::kUp) {
    CallerGone(sent);
    return;
  }
  if (sent.taken > 0) {
    to_caller_.Drop(sent.taken);
    waiting_since_ = hooks_.now_ms();
  }
  if (!CallerPending()) waiting_since_ = -1;
}

void Relay::OnLinkEvents(short events) {
  const bool broken = (events & (POLLHUP | POLLERR)) != 0;
  if (((events & POLLIN) != 0 || broken) && LinkReadMost() > 0) {
    OnLinkInput();
  } else if (broken && to_game_.empty()) {
    // Neither to be read nor written now, and broken: the game's end is gone.
    hooks_.log("the game closed its COM port");
    CloseLink(Closing::kOrderly);
    return;
  }
  if (link_ && ((events & POLLOUT) != 0 || broken) && !to_game_.empty()) OnLinkOutput();
}

void Relay::OnLinkInput() {
  const size_t most = LinkReadMost();
  if (most == 0) return;
  std::array<char, kChunk> buffer;
  const Result<size_t> got = platform::Read(link_.get(), buffer.data(), most);
  if (got && *got > 0) {
    if (!caller_) return;
    game_spoke_ = true;
    const std::string_view bytes(buffer.data(), *got);
    if (charset_ == Charset::kUtf8) {
      changed_.clear();
      platform::AppendCp437AsUtf8(bytes, changed_);
      to_caller_.Append(changed_);
    } else {
      to_caller_.Append(bytes);
    }
    if (waiting_since_ < 0) waiting_since_ = hooks_.now_ms();
    NoteMost(to_caller_, outcome_.most_queued_to_caller);
    return;
  }
  const int failure = got ? 0 : got.failure().os_errno;
  if (failure == EAGAIN || failure == EWOULDBLOCK) {
    // The emulator has ended: all it wrote has been read.
    if (stage_ == Stage::kLastWords) CloseLink(Closing::kOrderly);
    return;
  }
  if (got || GameClosedPort(failure)) {
    hooks_.log("the game closed its COM port");
    CloseLink(Closing::kOrderly);
    return;
  }
  LinkFailed("read from the game's COM port", failure);
}

void Relay::OnLinkOutput() {
  const std::string_view next = to_game_.Front(kChunk);
  const Result<size_t> sent =
      link_is_socket_ ? platform::Send(link_.get(), next.data(), next.size(), MSG_NOSIGNAL)
                      : platform::Write(link_.get(), next.data(), next.size());
  if (sent) {
    to_game_.Drop(*sent);
    return;
  }
  const int failure = sent.failure().os_errno;
  if (failure == EAGAIN || failure == EWOULDBLOCK) return;
  if (GameClosedPort(failure)) {
    hooks_.log("the game closed its COM port");
    CloseLink(Closing::kOrderly);
    return;
  }
  LinkFailed("write to the game's COM port", failure);
}

void Relay::OnListener() {
  accepted_.clear();
  for (int tries = 0; tries < kAcceptsPerWake; ++tries) {
    Result<UniqueFd> taken =
        platform::Accept(listener_->descriptor(), SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (taken) {
      accepted_.push_back(std::move(*taken));
      continue;
    }
    const int error = taken.failure().os_errno;
    if (error == EAGAIN || error == EWOULDBLOCK) break;
    // A connection that went before it was taken: on to the next.
    if (error == ECONNABORTED || error == EPROTO || error == ENETDOWN || error == EHOSTUNREACH ||
        error == ENETUNREACH)
      continue;
    const Failure failure{"accept on the game's port", error};
    hooks_.log(failure.text());
    listener_->Close();
    // Linked already, only strangers are lost; otherwise the game can never be.
    if (!link_) EndCall("the game's port failed");
    break;
  }
  if (!accepted_.empty()) LinkConnections(accepted_);
}

// The first connection from a process of the emulator's group becomes the link; every
// other is refused. The /proc lookups are made once for all taken at one wake.
void Relay::LinkConnections(std::vector<UniqueFd>& taken) {
  std::optional<std::map<TcpEnd, uint64_t>> connections;
  std::optional<std::set<uint64_t>> group_sockets;
  for (UniqueFd& fd : taken) {
    const std::optional<TcpEnd> peer = PeerOf(fd.get());
    if (link_ || stage_ != Stage::kPlaying || !peer) {
      Refuse(std::move(fd), peer);
      continue;
    }
    if (!connections) {
      Result<std::map<TcpEnd, uint64_t>> found = ConnectionsTo(listener_->port());
      Result<std::set<uint64_t>> sockets = SocketsOfGroup(emulator_.group());
      if (!found || !sockets) {
        hooks_.log("cannot tell who connected to the game's port: " +
                   (found ? sockets.failure() : found.failure()).text());
        Refuse(std::move(fd), peer);
        EndCall("the game's port cannot be checked");
        continue;
      }
      connections = std::move(*found);
      group_sockets = std::move(*sockets);
    }
    const auto inode = connections->find(*peer);
    if (inode != connections->end() && group_sockets->contains(inode->second)) {
      link_ = std::move(fd);
      link_is_socket_ = true;
      outcome_.connected = true;
      hooks_.log("the game's COM1 is linked to the caller");
    } else {
      Refuse(std::move(fd), peer);
    }
  }
}

void Relay::Refuse(UniqueFd fd, const std::optional<TcpEnd>& peer) {
  fd.reset();
  // One line for the first; the count of them all when the game is over.
  if (++outcome_.refused == 1) {
    hooks_.log("refused a connection to the game's port from " + EndText(peer) +
               ": not the emulator");
  }
}

void Relay::CallerGone(const LineProgress& progress) {
  outcome_.caller_left = true;
  if (progress.state == LineState::kFailed) {
    outcome_.line_failed = true;
    hooks_.log("the caller's line failed: " + progress.failure.text());
  }
  if (stage_ == Stage::kPlaying) {
    EndCall(progress.state == LineState::kFailed ? "the caller's line failed"
                                                 : "the caller hung up");
  } else {
    caller_ = nullptr;
    to_caller_.Clear();
  }
}

void Relay::LinkFailed(const std::string& call, int os_errno) {
  hooks_.log(Failure{call, os_errno}.text());
  if (stage_ == Stage::kPlaying) {
    EndCall("the game's line failed");
  } else {
    CloseLink(Closing::kReset);
  }
}

// The caller has gone, the BBS ended the call, the time is up or something failed: the
// game sees its carrier drop at once and may save.
void Relay::EndCall(std::string_view why) {
  hooks_.log(std::string(why) + ": closing the game's line, " +
             std::to_string(times_.grace_ms / 1000) + " s for the emulator to end");
  caller_ = nullptr;
  CloseLink(Closing::kReset);
  to_caller_.Clear();
  waiting_since_ = -1;
  if (listener_) listener_->Close();
  stage_ = Stage::kGrace;
  stage_deadline_ = hooks_.now_ms() + times_.grace_ms;
}

// A reset drops the emulated modem's DCD at once, whatever is still queued toward the
// game; an orderly close only once the game has read it all.
void Relay::CloseLink(Closing how) {
  if (!link_) return;
  if (how == Closing::kReset && link_is_socket_) {
    const linger reset{1, 0};
    if (setsockopt(link_.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset) != 0) {
      hooks_.log(Failure{"SO_LINGER on the game's line (closed in order instead)", errno}.text());
    }
  }
  link_.reset();
  to_game_.Clear();
}

void Relay::AfterGame() {
  // What the emulator said last.
  while (lines_.open()) {
    pollfd pending{lines_.descriptor(), POLLIN, 0};
    if (poll(&pending, 1, 200) <= 0) break;
    lines_.Read();
  }
  lines_.Finish();
  CloseLink(Closing::kOrderly);
  if (outcome_.refused > 1) {
    hooks_.log("refused " + std::to_string(outcome_.refused) +
               " connections to the game's port from other local processes");
  }
}

}  // namespace

Result<std::unique_ptr<GameListener>> GameListener::Open() {
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return Failure{"socket", errno};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd.get(), kBacklog) != 0) {
    return Failure{"bind 127.0.0.1", errno};
  }
  const int port = LocalPort(fd.get());
  if (port <= 0) return Failure{"getsockname", errno};
  return std::unique_ptr<GameListener>(new GameListener(std::move(fd), port));
}

GameListener::~GameListener() = default;

void GameListener::Close() {
  fd_.reset();
}

Result<GamePty> OpenGamePty() {
  char name[256];
  termios raw{};
  cfmakeraw(&raw);
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, name, &raw, nullptr) != 0) return Failure{"openpty", errno};
  GamePty pty{UniqueFd(master), UniqueFd(slave), name};
  // Held open until the game is over: a master whose slave nobody holds reads EIO, and
  // the emulator opens the slave by its name only once it has started. These cannot fail
  // on descriptors just opened.
  (void)fcntl(slave, F_SETFD, FD_CLOEXEC);
  (void)fcntl(master, F_SETFD, FD_CLOEXEC);
  (void)fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  return pty;
}

GameOutcome RunGameLink(Line* caller, GameEnd game_end, ChildProcess& emulator, UniqueFd output,
                        const GameLinkTimes& times, const GameLinkHooks& hooks,
                        const GameLinkOptions& options) {
  try {
    // A relay that cannot be made closes the link and the output as it fails.
    Relay relay(caller, std::move(game_end), emulator, std::move(output), times, hooks, options);
    return relay.Run();
  } catch (const std::exception& fault) {
    // The relay could not even be set up (Run keeps its own faults): no game without a
    // link, and what nexout needs is that the emulator has ended.
    GameOutcome outcome;
    emulator.Signal(SIGKILL);
    outcome.killed = true;
    (void)emulator.WaitFor(-1, outcome.status);  // without a time limit: once it is reaped
    try {
      hooks.log(std::string("the game's link could not start: ") + fault.what());
    } catch (const std::exception&) {
      // Nothing left to log with; the outcome says the emulator was killed.
    }
    return outcome;
  }
}

}  // namespace launcher
