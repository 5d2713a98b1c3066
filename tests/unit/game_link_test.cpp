// The link between the caller's line and the emulator's COM1, with a small bash program in
// the emulator's place (bash's /dev/tcp connects to the relay's port like DOSBox does).
#include "launcher/game_link.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/runtime_error.h"
#include "platform/line/serial_ports.h"
#include "tests/support/loopback.h"
#include "tests/support/opened.h"

namespace {

using launcher::GameOutcome;

// True once no process of the group is left but zombies (SIGKILL takes a moment to land).
bool GroupGone(int group) {
  for (int tries = 0; tries < 200; ++tries) {
    bool alive = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const size_t paren = text.rfind(')');
      if (paren == std::string::npos) continue;
      std::istringstream fields(text.substr(paren + 1));
      std::string state;
      int parent = 0, process_group = 0;
      fields >> state >> parent >> process_group;
      if (process_group == group && state != "Z") alive = true;
    }
    if (!alive) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A loopback TCP connection, both ends non-blocking: the relay's end stands for the
// emulator's COM1 and the test holds the game's.
struct TcpPair {
  int relay = -1;
  int game = -1;
};
TcpPair ConnectedPair() {
  int port = 0;
  const int listening = testing_support::LoopbackSocket(port);
  TcpPair pair;
  // Non-blocking: the connection is made once accepted below.
  pair.game = testing_support::ConnectToLoopback(port, SOCK_NONBLOCK);
  EXPECT_GE(pair.game, 0);
  pair.relay = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  EXPECT_GE(pair.relay, 0);
  close(listening);
  return pair;
}

// Writes to the non-blocking `fd` until `most` bytes are in or it has taken nothing for
// `quiet_ms` (or fails); how many it took.
size_t WriteUntilHeldBack(int fd, size_t most, int quiet_ms = 300) {
  const std::string block(64 * 1024, 'x');
  size_t written = 0;
  while (written < most) {
    const ssize_t n = send(fd, block.data(), std::min(block.size(), most - written), MSG_NOSIGNAL);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN) break;
    pollfd room{fd, POLLOUT, 0};
    if (poll(&room, 1, quiet_ms) <= 0) break;
  }
  return written;
}

// Reads the non-blocking `fd` to its end: the bytes read, and the errno it ended with (0
// for an orderly end).
std::pair<size_t, int> ReadToEnd(int fd) {
  size_t got = 0;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0) {
      return {got, 0};
    } else if (errno == EAGAIN) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 5000) <= 0) return {got, EAGAIN};
    } else {
      return {got, errno};
    }
  }
}

// A caller on one end of a socket pair; the relay's line is the other end.
class GameLink : public ::testing::Test {
 protected:
  GameLink() { NewCall(); }
  // A fresh caller, line and listener for the next game.
  void NewCall() {
    if (caller_ >= 0) HangUp();
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    caller_ = ends[0];
    line_ = testing_support::Opened(
        platform::DescriptorLine::Open(ends[1], ends[1], platform::Ownership::kOwned, {}));
    listener_ = testing_support::Opened(launcher::GameListener::Open());
  }
  ~GameLink() override {
    if (caller_ >= 0) close(caller_);
    if (usr2_replaced_) sigaction(SIGUSR2, &previous_usr2_, nullptr);
    bbs_signalled = false;
  }

  // The emulator: bash running `script` with $PORT set to the relay's port.
  void StartGame(const std::string& script) {
    launcher::ChildSpec spec;
    spec.argv = {"/bin/bash", "-c", script};
    spec.environment = {"PORT=" + std::to_string(listener_->port()), "PATH=/usr/bin:/bin"};
    spec.own_process_group = true;
    spec.dies_with_parent = true;
    game_ = testing_support::Opened(launcher::ChildProcess::Start(spec));
    ASSERT_TRUE(game_);
  }
  void RunLink(launcher::GameLinkTimes times, launcher::GameLinkOptions options = {},
               int linked = -1) {
    relay_ = std::thread([this, times, options, linked] {
      const launcher::GameLinkHooks hooks{[this](std::string_view event) {
                                            std::lock_guard lock(mutex_);
                                            log_.emplace_back(event);
                                          },
                                          [] { return bbs_signalled.load(); },
                                          platform::MonotonicNowMs};
      launcher::GameEnd end = linked >= 0 ? launcher::GameEnd{.linked = platform::UniqueFd(linked)}
                                          : launcher::GameEnd{.listener = listener_.get()};
      outcome_ = launcher::RunGameLink(line_.get(), std::move(end), *game_, platform::UniqueFd(),
                                       times, hooks, options);
      done_ = true;
    });
  }
  // The BBS's SIGHUP as nexaverse takes it: a flag set by a handler, the signal sent to
  // the relay's thread (in the program it is the only one).
  void SignalFromTheBbs() {
    struct sigaction action {};
    action.sa_handler = [](int) { bbs_signalled.store(true); };
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous_usr2_), 0);
    usr2_replaced_ = true;
    ASSERT_EQ(pthread_kill(relay_.native_handle(), SIGUSR2), 0);
  }
  GameOutcome Finish() {
    relay_.join();
    return outcome_;
  }
  // What the caller receives until `text` has come (bounded by the test's own timeout).
  std::string ReadUntil(const std::string& text) {
    std::string got;
    char buffer[256];
    while (got.find(text) == std::string::npos) {
      const ssize_t n = read(caller_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  void HangUp() {
    shutdown(caller_, SHUT_RDWR);
    close(caller_);
    caller_ = -1;
  }
  bool Logged(const std::string& text) {
    std::lock_guard lock(mutex_);
    for (const std::string& line : log_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  int Count(const std::string& text) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(log_.begin(), log_.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
  }

  static inline std::atomic<bool> bbs_signalled{false};
  struct sigaction previous_usr2_ {};
  bool usr2_replaced_ = false;
  int caller_ = -1;
  std::unique_ptr<platform::Line> line_;
  std::unique_ptr<launcher::GameListener> listener_;
  std::unique_ptr<launcher::ChildProcess> game_;
  std::thread relay_;
  std::mutex mutex_;
  std::vector<std::string> log_;
  GameOutcome outcome_;
  std::atomic<bool> done_{false};
};

// Greets, echoes until it reads Q, then ends by itself.
constexpr char kEchoGame[] =
    "exec 3<>/dev/tcp/127.0.0.1/$PORT; printf 'hello\\r\\n' >&3;"
    "while IFS= read -r -n1 -d '' c <&3; do printf '%s' \"$c\" >&3; [ \"$c\" = Q ] && exit 7; "
    "done; exit 3";

TEST_F(GameLink, BytesPassBothWaysUnchangedUntilTheGameEnds) {
  StartGame(kEchoGame);
  RunLink({});
  EXPECT_EQ(ReadUntil("hello\r\n"), "hello\r\n");
  const std::string typed = std::string("ab\x1b[\xff\x01", 6);
  ASSERT_EQ(write(caller_, typed.data(), typed.size()), 6);
  EXPECT_EQ(ReadUntil(typed), typed);
  ASSERT_EQ(write(caller_, "Q", 1), 1);
  const GameOutcome outcome = Finish();
  EXPECT_TRUE(outcome.status.exited);
  EXPECT_EQ(outcome.status.code, 7);
  EXPECT_TRUE(outcome.connected);
  EXPECT_FALSE(outcome.caller_left);
}

TEST_F(GameLink, AHangUpClosesTheGamesLineAndTheGameEndsBySelf) {
  StartGame(kEchoGame);
  RunLink({});
  ReadUntil("hello\r\n");
  HangUp();
  const GameOutcome outcome = Finish();
  EXPECT_TRUE(outcome.caller_left);
  EXPECT_EQ(outcome.status.code, 3);  // it saw its line close
  EXPECT_FALSE(outcome.terminated);
}

TEST_F(GameLink, AGameThatStaysIsTerminatedThenKilled) {
  struct Case {
    const char* script;
    bool killed;
  };
  // One ends on SIGTERM; the other ignores it (and its child too) and needs SIGKILL.
  for (const Case& c :
       {Case{"exec 3<>/dev/tcp/127.0.0.1/$PORT; echo hi >&3; sleep 30 & wait", false},
        Case{"trap '' TERM; exec 3<>/dev/tcp/127.0.0.1/$PORT; echo hi >&3; "
             "sleep 30 & wait; wait",
             true}}) {
    StartGame(c.script);
    RunLink({.limit_ms = -1, .grace_ms = 50});
    ReadUntil("hi\n");
    shutdown(caller_, SHUT_WR);  // the caller's end of input: carrier lost
    const GameOutcome outcome = Finish();
    EXPECT_TRUE(outcome.caller_left);
    EXPECT_TRUE(outcome.terminated);
    EXPECT_EQ(outcome.killed, c.killed);
    EXPECT_FALSE(outcome.status.exited);
    EXPECT_EQ(outcome.status.signal, c.killed ? SIGKILL : SIGTERM);
    EXPECT_TRUE(Logged("SIGTERM"));
    // The sleep the game left behind went with its group.
    EXPECT_TRUE(GroupGone(game_->pid()));
    NewCall();
  }
}

TEST_F(GameLink, TheTimeLimitEndsTheGameLikeAHangUp) {
  StartGame(kEchoGame);
  RunLink({.limit_ms = 0, .grace_ms = 5000});
  const GameOutcome outcome = Finish();
  EXPECT_TRUE(outcome.time_up);
  EXPECT_FALSE(outcome.caller_left);
  EXPECT_TRUE(Logged("time is up"));
}

TEST_F(GameLink, AStrangerOnThePortIsRefusedAndGetsNothing) {
  // Connected before the game starts, so it is first in the queue.
  const int stranger = testing_support::ConnectToLoopback(listener_->port());
  ASSERT_GE(stranger, 0);
  StartGame(kEchoGame);
  RunLink({});
  EXPECT_EQ(ReadUntil("hello\r\n"), "hello\r\n");
  ASSERT_EQ(write(caller_, "secretQ", 7), 7);
  const GameOutcome outcome = Finish();
  EXPECT_EQ(outcome.refused, 1);
  EXPECT_TRUE(Logged("refused a connection"));
  char buffer[16];
  EXPECT_EQ(read(stranger, buffer, sizeof buffer), 0);  // closed, nothing sent
  close(stranger);
}

TEST_F(GameLink, ACallerWhoStopsReadingHoldsTheGameBackUntilTheCallEnds) {
  struct Case {
    const char* what;
    int64_t stall_ms;
    bool bbs_signal;
  };
  for (const Case& c :
       {Case{"the BBS's signal", 60000, true}, Case{"the stall limit", 1000, false}}) {
    SCOPED_TRACE(c.what);
    const TcpPair pair = ConnectedPair();
    StartGame("sleep 30");
    RunLink({.limit_ms = -1, .grace_ms = 50, .stall_ms = c.stall_ms}, {}, pair.relay);
    // The caller reads nothing: once the queues and buffers between are full, the game's
    // writes are held back.
    const size_t sent = WriteUntilHeldBack(pair.game, 64 << 20);
    EXPECT_LT(sent, size_t{64} << 20);
    const auto start = std::chrono::steady_clock::now();
    if (c.bbs_signal) SignalFromTheBbs();
    const GameOutcome outcome = Finish();
    // The link reset and the grace times, where a blocked send once held the node a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(outcome.caller_left);
    EXPECT_EQ(outcome.caller_stalled, !c.bbs_signal);
    EXPECT_TRUE(Logged(c.bbs_signal ? "hang-up signal" : "took nothing"));
    EXPECT_TRUE(outcome.terminated);
    EXPECT_GT(outcome.most_queued_to_caller, 0u);
    EXPECT_LE(outcome.most_queued_to_caller, launcher::kGameLinkQueueLimit);
    EXPECT_EQ(ReadToEnd(pair.game).second, ECONNRESET);
    close(pair.game);
    NewCall();
    bbs_signalled = false;
  }
}

TEST_F(GameLink, WhatTheGameWroteJustBeforeItEndedStillReachesTheCaller) {
  // Once linked (the caller's key has come through), more than the queue and the socket
  // buffers hold at once, written as the game ends.
  StartGame(
      "exec 3<>/dev/tcp/127.0.0.1/$PORT; read -r -n1 c <&3;"
      "head -c 300000 /dev/zero | tr '\\0' x >&3; exit 5");
  RunLink({});
  ASSERT_EQ(write(caller_, "g", 1), 1);
  std::string got;
  char buffer[64 * 1024];
  // Until all has come, or nothing more comes (the link gave up on it).
  for (pollfd more{caller_, POLLIN, 0}; got.size() < 300000 && poll(&more, 1, 5000) > 0;) {
    const ssize_t n = read(caller_, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  const GameOutcome outcome = Finish();
  EXPECT_EQ(outcome.status.code, 5);
  EXPECT_EQ(got.size(), 300000u);
  EXPECT_EQ(got.find_first_not_of('x'), std::string::npos);
  EXPECT_FALSE(outcome.caller_left);
}

TEST_F(GameLink, AHangUpResetsTheGamesLineWhateverIsStillQueuedTowardIt) {
  const TcpPair pair = ConnectedPair();
  StartGame("sleep 30");
  RunLink({.limit_ms = -1, .grace_ms = 50}, {}, pair.relay);
  // A paste the game does not read, then the carrier drops.
  ASSERT_EQ(fcntl(caller_, F_SETFL, O_NONBLOCK), 0);
  const size_t pasted = WriteUntilHeldBack(caller_, 64 << 20);
  HangUp();
  const GameOutcome outcome = Finish();
  EXPECT_TRUE(outcome.caller_left);
  EXPECT_LE(outcome.most_queued_to_game, launcher::kGameLinkQueueLimit);
  // A reset, not the orderly end after all that was queued: the modem's DCD drops now.
  const auto [read, error] = ReadToEnd(pair.game);
  EXPECT_EQ(error, ECONNRESET);
  EXPECT_LT(read, pasted);
  close(pair.game);
}

TEST_F(GameLink, AFloodOfConnectionsIsRefusedAndLoggedOnceWithItsCount) {
  // Strangers queued before the game starts are checked with it; the rest come while it
  // plays. Each gets its connection closed and nothing else.
  auto connect_strangers = [&](int count) {
    std::vector<int> strangers;
    for (int i = 0; i < count; ++i) {
      const int fd = testing_support::ConnectToLoopback(listener_->port());
      EXPECT_GE(fd, 0);
      strangers.push_back(fd);
    }
    for (const int fd : strangers) {
      char byte;
      EXPECT_EQ(read(fd, &byte, 1), 0);
      close(fd);
    }
  };
  std::vector<int> early;
  for (int i = 0; i < 40; ++i) {
    early.push_back(testing_support::ConnectToLoopback(listener_->port()));
    ASSERT_GE(early.back(), 0);
  }
  StartGame(kEchoGame);
  RunLink({});
  for (int round = 0; round < 10; ++round) connect_strangers(50);
  for (const int fd : early) close(fd);
  EXPECT_EQ(ReadUntil("hello\r\n"), "hello\r\n");
  ASSERT_EQ(write(caller_, "Q", 1), 1);
  const GameOutcome outcome = Finish();
  EXPECT_EQ(outcome.status.code, 7);
  EXPECT_TRUE(outcome.connected);
  EXPECT_EQ(outcome.refused, 540);
  EXPECT_EQ(Count("refused a connection"), 1);
  EXPECT_EQ(Count("refused 540 connections to the game's port"), 1);
}

// The caller's line with a fault of its own, beside a working channel.
class FaultyLine final : public platform::Line {
 public:
  enum class Fault { kWrites, kReads, kThrows };
  FaultyLine(std::unique_ptr<platform::Line> line, Fault fault)
      : line_(std::move(line)), fault_(fault) {}
  bool Send(std::string_view bytes) override { return line_->Send(bytes); }
  bool Receive(std::string& into, int timeout_ms) override {
    return line_->Receive(into, timeout_ms);
  }
  void DiscardInput() override {}
  void Close() override { line_->Close(); }
  int InputDescriptor() const override { return line_->InputDescriptor(); }
  int OutputDescriptor() const override { return line_->OutputDescriptor(); }
  platform::LineProgress Offer(std::string_view bytes) override {
    if (fault_ == Fault::kWrites) {
      return platform::LineProgress::Failed({"write to the caller's line", EINVAL});
    }
    return line_->Offer(bytes);
  }
  platform::LineProgress Take(std::string& into, size_t most) override {
    const platform::LineProgress taken = line_->Take(into, most);
    if (fault_ == Fault::kReads && !into.empty()) {
      return platform::LineProgress::Failed({"read from the caller's line", EINVAL});
    }
    if (fault_ == Fault::kThrows && !into.empty()) {
      throw platform::RuntimeError(platform::error::kDeviceIoError, "a line that throws");
    }
    return taken;
  }

 private:
  std::unique_ptr<platform::Line> line_;
  Fault fault_;
};

TEST_F(GameLink, ALineThatFailsEndsTheGameInOrder) {
  using Fault = FaultyLine::Fault;
  struct Case {
    Fault fault;
    const char* logged;
    bool line_failed;
  };
  for (const Case& c :
       {Case{Fault::kWrites, "the caller's line failed: write to the caller's line", true},
        Case{Fault::kReads, "the caller's line failed: read from the caller's line", true},
        Case{Fault::kThrows, "the game's link failed: error 57 in a line that throws", false}}) {
    SCOPED_TRACE(c.logged);
    line_ = std::make_unique<FaultyLine>(std::move(line_), c.fault);
    StartGame(kEchoGame);
    RunLink({.limit_ms = -1, .grace_ms = 5000});
    // The greeting fails to go out, or what the caller types fails to come in.
    ASSERT_EQ(write(caller_, "a", 1), 1);
    const GameOutcome outcome = Finish();
    EXPECT_TRUE(Logged(c.logged));
    EXPECT_EQ(outcome.line_failed, c.line_failed);
    EXPECT_EQ(outcome.caller_left, c.line_failed);
    // The game saw its line close and ended by itself within the grace time.
    EXPECT_TRUE(outcome.status.exited);
    EXPECT_EQ(outcome.status.code, 3);
    EXPECT_FALSE(outcome.terminated);
    NewCall();
  }
}

// Greets with a box's top edge in code page 437, then echoes as kEchoGame does.
constexpr char kBoxEchoGame[] =
    "exec 3<>/dev/tcp/127.0.0.1/$PORT; printf '\\xc9\\xcd\\xbb\\r\\n' >&3;"
    "while IFS= read -r -n1 -d '' c <&3; do printf '%s' \"$c\" >&3; [ \"$c\" = Q ] && exit 7; "
    "done; exit 3";

TEST_F(GameLink, AUtf8CallerSeesTheGamesGlyphsAndTypesInCodePage437) {
  StartGame(kBoxEchoGame);
  RunLink({}, {.charset = platform::Charset::kUtf8, .before_first_output = "\r\n"});
  // A new line first, then the box's edge as UTF-8.
  EXPECT_EQ(ReadUntil("\xe2\x95\x97\r\n"), "\r\n\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\r\n");
  // e acute is byte 130 to the game, the euro sign has none (a "?"), an arrow key's
  // escape sequence passes as it is; the echo comes back as UTF-8.
  const std::string typed = "\xc3\xa9\xe2\x82\xac\x1b[A";
  ASSERT_EQ(write(caller_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  EXPECT_EQ(ReadUntil("[A"), "\xc3\xa9?\x1b[A");
  ASSERT_EQ(write(caller_, "Q", 1), 1);
  const GameOutcome outcome = Finish();
  EXPECT_EQ(outcome.status.code, 7);
}

}  // namespace
