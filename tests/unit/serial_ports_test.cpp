/*
 * Drives descriptor lines and the port opener against real kernel objects (socket pairs, pipes,
 * pseudo-terminals) instead of fakes. A fixture opens the device and keeps the far end, so a test
 * can play the caller: it writes, reads or closes there and checks what Send and Receive report on
 * the line. Both return false once the carrier is lost. The hang-up flag set by signals belongs to
 * the whole process, so the fixtures clear it after each test. Terminal tests compare settings
 * taken before the port opened with those found afterwards, in two cases after a forked child has
 * ended.
 */
#include "platform/line/serial_ports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/base/signals.h"
#include "tests/support/opened.h"
#include "tests/support/pty_caller.h"

namespace {

using platform::DescriptorLine;
using platform::Ownership;
using platform::SystemLinePorts;

using testing_support::SameTerminalSettings;

// A failed tcgetattr is recorded but does not stop the test; the caller then gets the zeroed
// structure.
termios SettingsOf(int fd) {
  termios settings{};
  EXPECT_EQ(tcgetattr(fd, &settings), 0);
  return settings;
}

// Reads until end of file or an error, so on a blocking socket it returns only once the other side
// has shut down or closed its writing half.
std::string ReadAll(int fd) {
  std::string bytes;
  char chunk[4096];
  ssize_t count;
  while ((count = read(fd, chunk, sizeof chunk)) > 0)
    bytes.append(chunk, static_cast<size_t>(count));
  return bytes;
}

// A descriptor line on one end of a socket pair, as a BBS hands a caller down; the other end
// is the caller.
class DescriptorLineTest : public ::testing::Test {
 protected:
  // The line borrows fds_[0] for both directions, so the fixture still has to close it. If an
  // assertion fails here the test body is skipped but TearDown still runs, which is why the
  // descriptors start at -1.
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    line_ =
        testing_support::Opened(DescriptorLine::Open(fds_[0], fds_[0], Ownership::kBorrowed, {}));
    ASSERT_TRUE(line_);
  }
  // The line goes first because giving a borrowed descriptor back changes its flags; after close,
  // that number would be invalid or belong to another file.
  void TearDown() override {
    line_.reset();
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
    // Without this, a test that raises SIGHUP or SIGTERM would leave the following tests with a
    // carrier that is already down.
    platform::ClearHangUp();
  }
  // The -1 tells TearDown that this end is closed already, so the number is not closed twice.
  void HangUp() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  int caller() const { return fds_[1]; }

  int fds_[2] = {-1, -1};
  std::unique_ptr<DescriptorLine> line_;
};

TEST_F(DescriptorLineTest, TextThatFitsGoesInOneWrite) {
  ASSERT_TRUE(line_->Send("\x1b[2J\x1b[1;1HWelcome\r\n"));
  EXPECT_EQ(line_->write_calls(), 1);
  char got[64] = {};
  // The count is 4 bytes for the clear, 6 for the cursor move, 7 for the word and 2 for CR LF: 19.
  EXPECT_EQ(read(caller(), got, sizeof got), 19);
  EXPECT_STREQ(got, "\x1b[2J\x1b[1;1HWelcome\r\n");
}

TEST_F(DescriptorLineTest, LongTextThroughATinyBufferArrivesWholeInFewWrites) {
  const int tiny = 4096;
  ASSERT_EQ(setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &tiny, sizeof tiny), 0);
  std::string text;
  for (int i = 0; text.size() < 1'000'000; ++i) text += "line " + std::to_string(i) + "\r\n";
  std::string received;
  // The caller closes its sending half first, so the line's input is at its end while Send is
  // still writing. Send has to succeed all the same, because the output direction remains open.
  std::thread reader([&] {
    shutdown(caller(), SHUT_WR);
    received = ReadAll(caller());
  });
  ASSERT_TRUE(line_->Send(text));
  line_.reset();  // gives the borrowed descriptor back; the reader ends at our shutdown
  // Resetting a borrowed line does not close the socket, so this shutdown is what gives ReadAll
  // its end of file. Without it join would wait for ever.
  shutdown(fds_[0], SHUT_WR);
  reader.join();
  EXPECT_EQ(received, text);
}

TEST_F(DescriptorLineTest, WritesAreNeverByteSized) {
  const int tiny = 4096;
  ASSERT_EQ(setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &tiny, sizeof tiny), 0);
  const std::string text(200'000, 'x');
  std::string received;
  // The text is far larger than the send buffer, so somebody must drain the other end while Send
  // runs.
  std::thread reader([&] { received = ReadAll(caller()); });
  ASSERT_TRUE(line_->Send(text));
  // The limit below works out at 200,000 / 512 = 390 writes, where sending byte by byte would take
  // 200,000.
  const int writes = line_->write_calls();
  shutdown(fds_[0], SHUT_WR);
  reader.join();
  EXPECT_EQ(received.size(), text.size());
  // Each write takes all the room there is: about one per buffer's worth.
  EXPECT_LT(writes, static_cast<int>(text.size() / 512));
}

TEST_F(DescriptorLineTest, ReceiveTakesEverythingThatArrivedInOneCall) {
  for (const char* piece : {"\x1b[", "12;40", "R"}) {
    ASSERT_EQ(write(caller(), piece, std::strlen(piece)), static_cast<ssize_t>(std::strlen(piece)));
  }
  // The string starts with a byte of its own to show that Receive appends and does not replace.
  // All three pieces are queued before the call, so a wait of 0 is enough.
  std::string got = "x";
  EXPECT_TRUE(line_->Receive(got, 0));
  EXPECT_EQ(got, "x\x1b[12;40R");
}

// A caller who sends faster than the door reads cannot keep one receive going for ever: it
// takes one 64 KiB chunk's worth and leaves the rest for the next.
TEST_F(DescriptorLineTest, OneReceiveTakesABoundedAmount) {
  // Nobody reads while the flood is written, so both buffers are enlarged to hold well over what
  // one receive may take.
  int size = 1 << 20;
  ASSERT_EQ(setsockopt(caller(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
  ASSERT_EQ(setsockopt(fds_[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size), 0);
  const std::string flood(400 * 1024, 'x');
  ASSERT_GT(write(caller(), flood.data(), flood.size()), 200 * 1024);
  std::string got;
  EXPECT_TRUE(line_->Receive(got, 0));
  EXPECT_GT(got.size(), 0u);
  // The limit is 131,072 bytes and more than 204,800 were queued, so at least 73,000 must still be
  // there for the second call.
  EXPECT_LT(got.size(), 2 * 64 * 1024u);
  std::string next;
  EXPECT_TRUE(line_->Receive(next, 0));
  EXPECT_GT(next.size(), 0u) << "the rest waits for the next receive";
}

TEST_F(DescriptorLineTest, ReceiveWithoutInputReturnsEmptyHandedWithTheCarrierUp) {
  std::string got;
  // A true result with nothing appended means a quiet line; only false means that the caller has
  // gone.
  EXPECT_TRUE(line_->Receive(got, 0));
  EXPECT_EQ(got, "");
}

TEST_F(DescriptorLineTest, ReceiveWaitsForTheFirstByte) {
  // The byte may arrive before or after Receive starts waiting, and both orders must pass. The
  // minute is only a ceiling for a slow machine.
  std::thread caller_side([&] { ASSERT_EQ(write(caller(), "A", 1), 1); });
  std::string got;
  EXPECT_TRUE(line_->Receive(got, 60'000));  // returns as soon as the byte is there
  caller_side.join();
  EXPECT_EQ(got, "A");
}

TEST_F(DescriptorLineTest, DiscardInputDropsWhatWaits) {
  ASSERT_EQ(write(caller(), "noise", 5), 5);
  line_->DiscardInput();
  std::string got;
  // The true result shows that discarding input is not mistaken for the end of it.
  EXPECT_TRUE(line_->Receive(got, 0));
  EXPECT_EQ(got, "");
}

TEST_F(DescriptorLineTest, EndOfInputIsALostCarrierForGood) {
  ASSERT_EQ(write(caller(), "bye", 3), 3);
  HangUp();
  std::string got;
  // One call can both append bytes and return false, so users of Receive must deal with the text
  // before they act on the result.
  EXPECT_FALSE(line_->Receive(got, 1000));
  EXPECT_EQ(got, "bye");  // what came before the hang-up is still handed over
  EXPECT_FALSE(line_->Send("anyone there?"));
  EXPECT_FALSE(line_->Receive(got, 0));
}

TEST_F(DescriptorLineTest, SendToAClosedPeerIsALostCarrierNotADeath) {
  HangUp();
  // SIGPIPE is ignored once a line opened: the write fails with EPIPE instead.
  EXPECT_FALSE(line_->Send(std::string(100'000, 'x')));
  EXPECT_FALSE(line_->Send("more"));
}

TEST_F(DescriptorLineTest, HangUpSignalDropsTheCarrier) {
  // raise returns only after the handler has run in this thread, so the flag can be checked at
  // once without waiting.
  ASSERT_EQ(raise(SIGHUP), 0);
  EXPECT_TRUE(platform::HangUpSignalled());
  EXPECT_FALSE(line_->Send("text"));
  std::string got;
  EXPECT_FALSE(line_->Receive(got, 0));
  // The peer is still open and would have taken the text; zero writes show that the flag is looked
  // at before the descriptor is touched.
  EXPECT_EQ(line_->write_calls(), 0);
}

TEST_F(DescriptorLineTest, TermSignalDropsTheCarrierToo) {
  ASSERT_EQ(raise(SIGTERM), 0);
  std::string got;
  EXPECT_FALSE(line_->Receive(got, 0));
}

TEST_F(DescriptorLineTest, BorrowedDescriptorGetsItsFlagsBackAndStaysOpen) {
  const int flags_while_open = fcntl(fds_[0], F_GETFL);
  // The socket pair was created blocking, so this flag comes from opening the line and must be
  // gone again after Close.
  EXPECT_NE(flags_while_open & O_NONBLOCK, 0);
  line_->Close();
  line_->Close();  // twice is harmless
  EXPECT_EQ(fcntl(fds_[0], F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(write(fds_[0], "x", 1), 1);
}

TEST_F(DescriptorLineTest, ReachesOnlyItsOwnFile) {
  EXPECT_TRUE(line_->Reaches(fds_[0]));
  // The copy has another number but refers to the same socket, so the comparison has to be by file
  // and not by number. The caller's end is a different socket, although it is connected to this
  // one.
  const int copy = dup(fds_[0]);
  EXPECT_TRUE(line_->Reaches(copy));
  close(copy);
  EXPECT_FALSE(line_->Reaches(caller()));
}

TEST_F(DescriptorLineTest, PipesBothWaysAsStandardInputAndOutputCanBe) {
  int in[2];
  int out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  // Input and output are separate descriptors here, so each needs its own flags saved and
  // restored, as the last two checks confirm.
  auto line =
      testing_support::Opened(DescriptorLine::Open(in[0], out[1], Ownership::kBorrowed, {}));
  ASSERT_TRUE(line);
  ASSERT_TRUE(line->Send("out"));
  char got[8] = {};
  EXPECT_EQ(read(out[0], got, sizeof got), 3);
  ASSERT_EQ(write(in[1], "in", 2), 2);
  std::string received;
  EXPECT_TRUE(line->Receive(received, 1000));
  EXPECT_EQ(received, "in");
  close(in[1]);  // the BBS's end of standard input closes: the caller has gone
  EXPECT_FALSE(line->Receive(received, 1000));
  line->Close();
  EXPECT_EQ(fcntl(in[0], F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(fcntl(out[1], F_GETFL) & O_NONBLOCK, 0);
  // in[1] is missing from the list because it was closed above to play the departing caller.
  for (int fd : {in[0], out[0], out[1]}) close(fd);
}

// A pseudo-terminal as the caller's device: the slave is the door's side.
class PtyLine : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256];
    // The slave stays open through watcher_ for the whole test, so the line's own close is never
    // the last one on it.
    ASSERT_EQ(openpty(&master_, &watcher_, name, nullptr, nullptr), 0);
    slave_path_ = name;
    // Taken before any port opens, this is the state every restore is compared with.
    found_ = SettingsOf(watcher_);
    environment_["LINTEL_COM2"] = slave_path_;
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    close(watcher_);
    platform::ClearHangUp();
  }
  // Opens port 2, the one that environment_ maps to the slave.
  std::unique_ptr<platform::Line> OpenPort(SystemLinePorts& ports) {
    return testing_support::Opened(ports.Open(2, {}));
  }

  int master_ = -1;
  int watcher_ = -1;  // a second descriptor on the slave, to look at its settings
  std::string slave_path_;
  termios found_{};
  platform::Environment environment_;
};

TEST_F(PtyLine, RawWhileOpenAndExactlyAsFoundAfterClose) {
  SystemLinePorts ports(environment_);
  auto line = OpenPort(ports);
  // Settings belong to the terminal and not to a descriptor, so watcher_ sees what the line
  // changed through its own.
  const termios raw = SettingsOf(watcher_);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);  // XON/XOFF would be data on a pty
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  ASSERT_TRUE(line->Send("A\nB"));
  char got[8] = {};
  // With output processing on, the newline would become CR LF and four bytes would arrive.
  EXPECT_EQ(read(master_, got, sizeof got), 3);
  EXPECT_STREQ(got, "A\nB");  // no CR added: output is not processed
  line->Close();
  EXPECT_TRUE(SameTerminalSettings(SettingsOf(watcher_), found_));
}

TEST_F(PtyLine, APseudoTerminalHasNoModemLines) {
  // O_NOCTTY keeps the slave from becoming the test program's controlling terminal. The line owns
  // this descriptor, so the test does not close it.
  const int fd = open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
  auto line = testing_support::Opened(DescriptorLine::Open(fd, fd, Ownership::kOwned, {}));
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->has_modem_lines());
  EXPECT_FALSE(line->watches_dcd());
  EXPECT_TRUE(line->Send("carrier is the hang-up here"));
}

TEST_F(PtyLine, ClosingTheMasterIsALostCarrier) {
  SystemLinePorts ports(environment_);
  auto line = OpenPort(ports);
  // This is the only master descriptor, so closing it hangs the slave up. The -1 keeps TearDown
  // from closing it again.
  close(master_);
  master_ = -1;
  std::string got;
  EXPECT_FALSE(line->Receive(got, 1000));
  EXPECT_FALSE(line->Send("gone"));
}

TEST_F(PtyLine, RestoreAllGivesTheSettingsBackWhileTheLineIsOpen) {
  // What a fatal signal's handler and the atexit hook do.
  SystemLinePorts ports(environment_);
  auto line = OpenPort(ports);
  platform::RestoreAllDescriptorStates();
  EXPECT_TRUE(SameTerminalSettings(SettingsOf(watcher_), found_));
  // Close after an early restore must leave the settings as found and not put the raw ones back.
  line->Close();
  EXPECT_TRUE(SameTerminalSettings(SettingsOf(watcher_), found_));
}

TEST_F(PtyLine, AFatalSignalGivesTheTerminalBackBeforeTheProgramDies) {
  // The signal has to kill a process, so a child takes it while the parent keeps watcher_ on the
  // same terminal. Exit code 3 means the port did not open and 4 that the child survived SIGABRT.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SystemLinePorts ports(environment_);
    auto line = ports.Open(2, {});
    if (!line) _exit(3);
    raise(SIGABRT);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_TRUE(SameTerminalSettings(SettingsOf(watcher_), found_));
}

TEST_F(PtyLine, ExitWithoutCloseGivesTheTerminalBack) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SystemLinePorts ports(environment_);
    static std::unique_ptr<platform::Line> leaked;  // an end at once: no Close, no destructor
    auto opened = ports.Open(2, {});
    if (!opened) _exit(3);
    leaked = std::move(*opened);
    // std::exit runs the atexit hooks, which _exit would skip. The code 2 tells this end from the
    // 3 of a port that did not open.
    std::exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_TRUE(SameTerminalSettings(SettingsOf(watcher_), found_));
}

TEST_F(PtyLine, IsCallerLineKnowsTheDeviceThroughAnyDescriptor) {
  SystemLinePorts ports(environment_);
  // The environment already names this device, but a device counts as the caller's only once its
  // port is opened or expected.
  EXPECT_FALSE(ports.IsCallerLine(watcher_));
  auto line = OpenPort(ports);
  EXPECT_TRUE(ports.IsCallerLine(watcher_));
  EXPECT_FALSE(ports.IsCallerLine(master_));
  line->Close();
  EXPECT_TRUE(ports.IsCallerLine(watcher_));  // still the caller's after the line closed
}

TEST_F(PtyLine, ChannelReachesItsDeviceBeforeItOpens) {
  SystemLinePorts ports(environment_);
  EXPECT_TRUE(ports.ChannelReaches(2, watcher_));
  EXPECT_FALSE(ports.ChannelReaches(2, master_));
  EXPECT_FALSE(ports.ChannelReaches(0, watcher_));
  // Asking what a channel reaches does not mark the device as the caller's; ExpectPort does,
  // without opening it.
  EXPECT_FALSE(ports.IsCallerLine(watcher_));
  ports.ExpectPort(2);
  EXPECT_TRUE(ports.IsCallerLine(watcher_));
}

struct BadChannel {
  const char* name;  // the test's name in ctest
  const char* setting;
  const char* why_contains;
};

// GoogleTest finds this by argument-dependent lookup and shows the setting in its reports, where
// it would otherwise dump the structure's bytes.
void PrintTo(const BadChannel& channel, std::ostream* out) {
  *out << channel.setting;
}

// The port opener; its bad channels are cases of their own.
class SystemLinePortsTest : public ::testing::TestWithParam<BadChannel> {};

// TEST_F cases may share this parameterised fixture, but they must not call GetParam, which has a
// value only under TEST_P. Port 1 has no setting here and still reaches standard output, just as
// port 2 does.
TEST_F(SystemLinePortsTest, StdioChannelReachesStandardOutput) {
  SystemLinePorts ports(platform::Environment{{"LINTEL_COM2", "stdio"}});
  for (int port : {1, 2}) {
    EXPECT_TRUE(ports.ChannelReaches(port, STDOUT_FILENO));
  }
}

// The message must give the reason and also name the variable, so that the sysop knows which
// setting to change.
TEST_P(SystemLinePortsTest, BadChannelsCannotBeOpenedAndSayWhy) {
  SystemLinePorts ports(platform::Environment{{"LINTEL_COM1", GetParam().setting}});
  const auto line = ports.Open(1, {});
  ASSERT_FALSE(line);
  const std::string why = line.failure().text();
  EXPECT_NE(why.find(GetParam().why_contains), std::string::npos) << why;
  EXPECT_NE(why.find("LINTEL_COM1"), std::string::npos) << why;
}

// "fd:12x" must be refused as a whole and not read as 12. "fd:987" is well formed and fails only
// at the later check, which relies on no such descriptor being open. The names use letters and
// underscores because GoogleTest builds test names from them.
INSTANTIATE_TEST_SUITE_P(
    Settings, SystemLinePortsTest,
    ::testing::Values(BadChannel{"missing_device", "/nonexistent/ttyS9",
                                 "No such file or directory"},
                      BadChannel{"fd_without_number", "fd:", "not a descriptor number"},
                      BadChannel{"fd_with_letters", "fd:12x", "not a descriptor number"},
                      BadChannel{"fd_negative", "fd:-3", "not a descriptor number"},
                      BadChannel{"fd_not_open", "fd:987", "is not open"}),
    [](const ::testing::TestParamInfo<BadChannel>& param) { return param.param.name; });

TEST_F(SystemLinePortsTest, InheritedDescriptorChannel) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  SystemLinePorts ports(platform::Environment{{"LINTEL_COM3", "fd:" + std::to_string(fds[0])}});
  auto line = testing_support::Opened(ports.Open(3, {}));
  ASSERT_TRUE(line);
  ASSERT_TRUE(line->Send("hello"));
  char got[8] = {};
  EXPECT_EQ(read(fds[1], got, sizeof got), 5);
  line->Close();
  EXPECT_EQ(write(fds[0], "x", 1), 1);  // the BBS's descriptor stays open
  close(fds[0]);
  close(fds[1]);
}

TEST_F(SystemLinePortsTest, TelnetPrefixWrapsTheChannel) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  SystemLinePorts ports(
      platform::Environment{{"LINTEL_COM1", "telnet:fd:" + std::to_string(fds[0])}});
  // The prefix is looked through: the port reaches the descriptor named behind it, before and
  // after opening.
  EXPECT_TRUE(ports.ChannelReaches(1, fds[0]));
  auto line = testing_support::Opened(ports.Open(1, {}));
  ASSERT_TRUE(line);
  EXPECT_TRUE(ports.IsCallerLine(fds[0]));
  ASSERT_TRUE(line->Send("\xff"));
  char got[4] = {};
  // The buffer has room for four bytes, so reading exactly two also shows that opening the line
  // sent nothing ahead of the text.
  EXPECT_EQ(read(fds[1], got, sizeof got), 2);  // IAC doubled by the telnet layer
  line->Close();
  close(fds[0]);
  close(fds[1]);
}

TEST(IsOpenSocket, OnlyAnOpenSocketCounts) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  int socket_ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, socket_ends), 0);
  EXPECT_TRUE(platform::IsOpenSocket(socket_ends[1]));
  close(socket_ends[0]);
  close(socket_ends[1]);
  // Nothing opens a descriptor between the close and this check, so the number cannot have been
  // reused.
  EXPECT_FALSE(platform::IsOpenSocket(socket_ends[1]));
  EXPECT_FALSE(platform::IsOpenSocket(pipe_ends[0]));
  EXPECT_FALSE(platform::IsOpenSocket(-1));
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

TEST_F(SystemLinePortsTest, PortsBelowOneNameNoChannel) {
  SystemLinePorts ports(platform::Environment{});
  // A port number that can name no channel must come back as a failure with a text, like a bad
  // setting.
  const auto line = ports.Open(-1, {});
  ASSERT_FALSE(line);
  EXPECT_FALSE(line.failure().text().empty());
}

}  // namespace
