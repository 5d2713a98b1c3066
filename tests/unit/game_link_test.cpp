// The link between the caller's line and the emulator's COM1, with a small bash program in
// the emulator's place (bash's /dev/tcp connects to the relay's port like DOSBox does).
#include "platform/game_link.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_ports.h"
#include "tests/support/opened.h"

namespace {

using platform::GameOutcome;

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
    listener_ = testing_support::Opened(platform::GameListener::Open());
  }
  ~GameLink() override {
    if (caller_ >= 0) close(caller_);
  }

  // The emulator: bash running `script` with $PORT set to the relay's port.
  void StartGame(const std::string& script) {
    platform::ChildSpec spec;
    spec.argv = {"/bin/bash", "-c", script};
    spec.environment = {"PORT=" + std::to_string(listener_->port()), "PATH=/usr/bin:/bin"};
    spec.own_process_group = true;
    spec.dies_with_parent = true;
    game_ = testing_support::Opened(platform::ChildProcess::Start(spec));
    ASSERT_TRUE(game_);
  }
  void RunLink(platform::GameLinkTimes times) {
    relay_ = std::thread([this, times] {
      const platform::GameLinkHooks hooks{[this](std::string_view event) {
                                            std::lock_guard lock(mutex_);
                                            log_.emplace_back(event);
                                          },
                                          [] { return false; }, platform::MonotonicNowMs};
      outcome_ = platform::RunGameLink(line_.get(), {.listener = listener_.get()}, *game_, -1,
                                       times, hooks);
      done_ = true;
    });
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

  int caller_ = -1;
  std::unique_ptr<platform::Line> line_;
  std::unique_ptr<platform::GameListener> listener_;
  std::unique_ptr<platform::ChildProcess> game_;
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
  const int stranger = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(listener_->port()));
  ASSERT_EQ(connect(stranger, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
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

}  // namespace
