/*
 * Checks that notes for the sysop go to standard error unless that is the caller's line, and that
 * standard input counts as a keyboard only when it is a terminal other than that line. The tests
 * put a pipe, a socket or a pseudo-terminal in place of a standard descriptor while the code under
 * test runs. SystemLinePorts is what both halves ask about the caller's line, which it knows from
 * LINTEL_COM1. Waiting runs on a fake clock, so the tests read the time spent without really
 * sleeping.
 */
#include "platform/console/local_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/opened.h"
#include "tests/support/pty_caller.h"

namespace {

using platform::SystemLinePorts;

// Puts `fd` in place of a standard descriptor for the test's length.
class Swapped {
 public:
  // The original is duplicated before dup2 overwrites it, or there would be nothing to put back.
  // The descriptor passed in stays open and remains the test's to close.
  Swapped(int standard, int fd) : standard_(standard), saved_(dup(standard)) { dup2(fd, standard); }
  ~Swapped() {
    dup2(saved_, standard_);
    close(saved_);
  }

 private:
  int standard_;
  int saved_;
};

std::string Pending(int fd) {
  // Without O_NONBLOCK a read with nothing there would hang the test. Now it fails at once and
  // gives the empty string that stands for no output.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  char chunk[256];
  const ssize_t count = read(fd, chunk, sizeof chunk);
  return count > 0 ? std::string(chunk, static_cast<size_t>(count)) : std::string();
}

TEST(SysopNote, GoesToStandardErrorWithTheProgramsName) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  SystemLinePorts ports(platform::Environment{});
  {
    Swapped err(STDERR_FILENO, pipe_ends[1]);
    platform::NoteToSysop("nexin", "No Configuration file has been specified!", ports);
  }
  EXPECT_EQ(Pending(pipe_ends[0]), "nexin: No Configuration file has been specified!\n");
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

TEST(SysopNote, NeverReachesTheCaller) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  SystemLinePorts ports(platform::Environment{{"LINTEL_COM1", "fd:" + std::to_string(ends[0])}});
  {
    Swapped err(STDERR_FILENO, ends[0]);  // a BBS that hands the socket over as stderr too
    ports.ExpectPort(1);                  // start-up decided; the line is not open yet
    platform::NoteToSysop("nexin", "before the line opens", ports);
    auto line = testing_support::Opened(ports.Open(1, {}));
    ASSERT_TRUE(line);
    platform::NoteToSysop("nexin", "while it is open", ports);
    line->Close();
    // Standard error still holds a copy of the socket after the line is closed, so a note written
    // now could still reach the caller.
    platform::NoteToSysop("nexin", "after it closed", ports);
  }
  EXPECT_EQ(Pending(ends[1]), "");
  close(ends[0]);
  close(ends[1]);
}

class ConsoleKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave_, &found_), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  int master_ = -1;
  int slave_ = -1;
  termios found_{};
  platform::FakeClock clock_;
};

TEST_F(ConsoleKeyboardTest, AKeyEndsTheWaitWithoutEnterAndTheTerminalIsGivenBack) {
  SystemLinePorts ports(platform::Environment{});
  platform::ConsoleKeyboard keyboard(clock_, ports);
  // The key comes without a newline. A terminal in line mode would hold it back, so WaitKey has to
  // change the settings to see it and then restore them.
  ASSERT_EQ(write(master_, "x", 1), 1);
  Swapped in(STDIN_FILENO, slave_);
  EXPECT_TRUE(keyboard.WaitKey(60'000));
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_TRUE(testing_support::SameTerminalSettings(after, found_));
  EXPECT_EQ(clock_.slept_ms(), 0);
}

TEST_F(ConsoleKeyboardTest, TheCallersLineIsNoKeyboard) {
  char name[256];
  // The line is configured by its device path while standard input is a descriptor, so the two
  // must be recognised as one terminal.
  ASSERT_EQ(ttyname_r(slave_, name, sizeof name), 0);
  SystemLinePorts ports(platform::Environment{{"LINTEL_COM1", name}});
  ports.ExpectPort(1);
  platform::ConsoleKeyboard keyboard(clock_, ports);
  ASSERT_EQ(write(master_, "x", 1), 1);
  Swapped in(STDIN_FILENO, slave_);
  EXPECT_FALSE(keyboard.WaitKey(3000));  // the caller's key is not the sysop's
  EXPECT_EQ(clock_.slept_ms(), 3000);
}

TEST_F(ConsoleKeyboardTest, StandardInputThatIsNoTerminalIsNoKeyboard) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  ASSERT_EQ(write(pipe_ends[1], "x", 1), 1);
  SystemLinePorts ports(platform::Environment{});
  platform::ConsoleKeyboard keyboard(clock_, ports);
  {
    Swapped in(STDIN_FILENO, pipe_ends[0]);
    // The pipe has a byte ready to read, but that does not end the wait: the full second passes on
    // the fake clock.
    EXPECT_FALSE(keyboard.WaitKey(1000));
  }
  EXPECT_EQ(clock_.slept_ms(), 1000);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

}  // namespace
