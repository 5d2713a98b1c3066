// The test door run as a BBS runs it, with a caller on a pseudo-terminal or a socket.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/door_fixture.h"
#include "tests/support/door_sys_sample.h"
#include "tests/support/pty_caller.h"
#include "tests/testdoor/testdoor_flow.h"

namespace {

using testing_support::CallerScript;
using testing_support::CallerWiring;
using testing_support::CallResult;
using testing_support::DoorFixture;
using testing_support::ReadBytes;
using testing_support::SplitCrLf;
using testing_support::TempDir;
using testing_support::WriteLines;

const std::string kTestDoor = std::string(NEXAVERSE_BIN_DIR) + "/tests/testdoor";
constexpr int kMinutesLeft = 60;

// The sample DOOR.SYS (COM1:, 60 minutes left) with LF line ends: the write-back uses CR LF,
// which shows that it happened.
void WriteDoorSys(const std::filesystem::path& file) {
  WriteLines(file, testing_support::SampleDoorSys(), "\n");
}

CallerScript Caller(CallerWiring wiring) {
  CallerScript script;
  script.wiring = wiring;
  return script;
}

CallerScript HangingUp(CallerWiring wiring, size_t after_bytes) {
  CallerScript script = Caller(wiring);
  script.hang_up_after_bytes = after_bytes;
  return script;
}

class LineEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteLines(dir_.path() / "DOOR.CFG", {"C:\\BBS\\DOOR.SYS", "Test BBS", "Sys", "Op"});
    WriteDoorSys(dir_.path() / "BBS" / "DOOR.SYS");
    environment_["LINTEL_DRIVE_C"] = dir_.path().string();
    environment_["LINTEL_SCREEN_DUMP"] = (dir_.path() / "screen.txt").string();
  }

  CallResult Run(const CallerScript& script, const std::string& command_line = "DOOR.CFG") {
    std::vector<std::string> arguments;
    for (size_t start = 0; start < command_line.size();) {
      const size_t blank = std::min(command_line.find(' ', start), command_line.size());
      arguments.push_back(command_line.substr(start, blank - start));
      start = blank + 1;
    }
    CallResult result = testing_support::RunCaller(kTestDoor, arguments, environment_,
                                                   dir_.path().string(), script);
    EXPECT_FALSE(result.killed_at_deadline) << "stderr: " << result.err;
    EXPECT_TRUE(result.group_gone) << "a process was left behind";
    return result;
  }

  // What the same flow sends to a caller who answers the probe, run in-process on the fake
  // line: the real channel must carry exactly these bytes.
  std::string ExpectedBytes(const testdoor::Options& options) {
    DoorFixture fixture;
    WriteLines(fixture.Path("DOOR.CFG"), {"C:\\BBS\\DOOR.SYS", "Test BBS", "Sys", "Op"});
    WriteDoorSys(fixture.Path("BBS/DOOR.SYS"));
    fixture.line.AnswerProbe();
    fixture.MakeDoor("DOOR.CFG");
    EXPECT_EQ(fixture.Run([&](lintel::Door& door) { testdoor::Flow(door, options); }), 0);
    return fixture.line.sent();
  }

  std::vector<std::string> DoorSysWrittenBack() {
    const std::string bytes = ReadBytes(dir_.path() / "BBS" / "DOOR.SYS");
    EXPECT_NE(bytes.find("\r\n"), std::string::npos) << "DOOR.SYS was not written back";
    return SplitCrLf(bytes);
  }

  TempDir dir_;
  std::map<std::string, std::string> environment_;
};

TEST_F(LineEndToEnd, RemoteStartAndExitOverADevicePath) {
  const CallResult result = Run(Caller(CallerWiring::kDevicePath));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.received, ExpectedBytes({}));
  EXPECT_NE(result.received.find(" \x1b[6n"), std::string::npos);
  EXPECT_NE(result.received.find("Line 3 of the test door"), std::string::npos);
  EXPECT_TRUE(result.terminal_restored);
  const std::vector<std::string> door_sys = DoorSysWrittenBack();
  ASSERT_GE(door_sys.size(), 19u);
  // A minute may turn over during the run.
  EXPECT_GE(std::stoi(door_sys[18]), kMinutesLeft - 1);
}

TEST_F(LineEndToEnd, RemoteStartAndExitOnStandardInputAndOutput) {
  const CallResult result = Run(Caller(CallerWiring::kStdio));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The sysop's screen never reaches the caller: the caller's bytes are the door's alone.
  EXPECT_EQ(result.received, ExpectedBytes({}));
  EXPECT_TRUE(result.terminal_restored);
  EXPECT_TRUE(result.flags_restored);  // standard input's O_NONBLOCK is the BBS's again
  DoorSysWrittenBack();
}

TEST_F(LineEndToEnd, NotesForTheSysopNeverReachTheCallerOnStandardError) {
  environment_["TESTDOOR_FAIL"] = "1";
  CallerScript script = Caller(CallerWiring::kStdio);
  script.stderr_on_line = true;  // as a BBS that hands the caller all three descriptors
  const CallResult result = Run(script);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.received.find("testdoor:"), std::string::npos);
  EXPECT_EQ(result.received.find("Input Past End"), std::string::npos);
  EXPECT_TRUE(result.terminal_restored);
}

TEST_F(LineEndToEnd, SocketCallerThroughAnInheritedDescriptor) {
  const CallResult result = Run(Caller(CallerWiring::kSocket));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.received, ExpectedBytes({}));
  DoorSysWrittenBack();
}

TEST_F(LineEndToEnd, HangUpInTheMiddleOfOutputEndsThroughTheCarrierLostPath) {
  environment_["TESTDOOR_LINES"] = "5000";
  const CallResult result = Run(HangingUp(CallerWiring::kDevicePath, 4000));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_LT(result.received.size(), ExpectedBytes({.lines = 5000}).size());
  const std::vector<std::string> door_sys = DoorSysWrittenBack();
  ASSERT_GE(door_sys.size(), 19u);
  EXPECT_GE(std::stoi(door_sys[18]), kMinutesLeft - 1);
  EXPECT_NE(ReadBytes(dir_.path() / "screen.txt").find("Carrier lost ..."), std::string::npos);
}

TEST_F(LineEndToEnd, HangUpOfASocketCaller) {
  environment_["TESTDOOR_LINES"] = "5000";
  const CallResult result = Run(HangingUp(CallerWiring::kSocket, 4000));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.signal, 0);  // no death by SIGPIPE
  DoorSysWrittenBack();
}

TEST_F(LineEndToEnd, TheSysopsScreenIsShownOnStandardOutputWhenItIsNotTheLine) {
  const CallResult result = Run(Caller(CallerWiring::kDevicePath));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("Line 3 of the test door"), std::string::npos);
}

TEST_F(LineEndToEnd, LocalStartShowsTheScreenOnStandardOutputAndOpensNoLine) {
  const CallResult result = Run(Caller(CallerWiring::kDevicePath), "DOOR.CFG LOCAL");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.received, "");
  EXPECT_NE(result.out.find("Line 3 of the test door"), std::string::npos);
  EXPECT_NE(result.out.find("Returning you to DOS"), std::string::npos);
  EXPECT_TRUE(result.terminal_restored);
}

// The sysop's window stopped reading (a paused terminal, a full FIFO): the caller's door goes
// on without its local display instead of waiting on it for ever.
TEST_F(LineEndToEnd, AConsoleNobodyReadsDoesNotHoldTheCall) {
  const std::string console = (dir_.path() / "console.fifo").string();
  ASSERT_EQ(::mkfifo(console.c_str(), 0600), 0);
  const int reader = ::open(console.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);  // the first screens fill it
  environment_["LINTEL_CONSOLE"] = console;
  environment_["TESTDOOR_LINES"] = "5000";
  CallerScript script = Caller(CallerWiring::kDevicePath);
  script.deadline_ms = 15'000;
  const CallResult result = Run(script);
  ::close(reader);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find("local screen"), std::string::npos) << result.err;
  DoorSysWrittenBack();
}

struct SignalCase {
  const char* name;  // the test's name in ctest
  int signal;
  int exit_code;  // -1: the program dies of the signal
  bool drop_file_written;
};

void PrintTo(const SignalCase& signal, std::ostream* out) {
  *out << signal.name;
}

class SignalEnd : public LineEndToEnd, public ::testing::WithParamInterface<SignalCase> {};

// The caller never answers the probe, so the door is waiting on the line when it comes.
TEST_P(SignalEnd, EndsAsItShouldWithTheTerminalGivenBack) {
  CallerScript script = Caller(CallerWiring::kDevicePath);
  script.probe_reply_delay_ms.reset();
  script.signal_at_probe = GetParam().signal;
  const CallResult result = Run(script);
  EXPECT_EQ(result.exit_code, GetParam().exit_code) << result.err;
  if (GetParam().exit_code < 0) {
    EXPECT_EQ(result.signal, GetParam().signal);
  }
  EXPECT_TRUE(result.terminal_restored);
  EXPECT_LT(result.wall_ms, 1900) << "the wait on the line did not end at the signal";
  const std::string door_sys = ReadBytes(dir_.path() / "BBS" / "DOOR.SYS");
  EXPECT_EQ(door_sys.find("\r\n") != std::string::npos, GetParam().drop_file_written);
  if (GetParam().drop_file_written) {
    EXPECT_NE(ReadBytes(dir_.path() / "screen.txt").find("Carrier lost"), std::string::npos)
        << "the screen dump of the orderly end";
  }
}

// Every signal that ends a program by default ends the call as a lost carrier does: the
// drop file written back, the terminal given back, the screen dump written.
INSTANTIATE_TEST_SUITE_P(Signals, SignalEnd,
                         ::testing::Values(SignalCase{"SIGHUP", SIGHUP, 0, true},
                                           SignalCase{"SIGTERM", SIGTERM, 0, true},
                                           SignalCase{"SIGINT", SIGINT, 0, true},
                                           SignalCase{"SIGQUIT", SIGQUIT, 0, true},
                                           SignalCase{"SIGUSR1", SIGUSR1, 0, true},
                                           SignalCase{"SIGUSR2", SIGUSR2, 0, true},
                                           SignalCase{"SIGALRM", SIGALRM, 0, true},
                                           SignalCase{"SIGXCPU", SIGXCPU, 0, true},
                                           SignalCase{"SIGRTMIN_plus_1", SIGRTMIN + 1, 0, true},
                                           SignalCase{"SIGABRT", SIGABRT, -1, false}),
                         [](const ::testing::TestParamInfo<SignalCase>& param) {
                           return param.param.name;
                         });

// A caller who pastes 256 MiB into the probe's wait: the door ends as it would have (the probe
// takes its own two seconds, the rest of the paste is never read), and its memory stays far
// below what was sent.
TEST_F(LineEndToEnd, AFloodDuringTheProbeNeitherHoldsTheDoorNorFillsItsMemory) {
  CallerScript script = Caller(CallerWiring::kSocket);
  script.probe_reply_delay_ms.reset();
  script.flood_at_probe_bytes = size_t{256} << 20;
  script.deadline_ms = 15'000;
  const CallResult result = Run(script);
  EXPECT_FALSE(result.killed_at_deadline) << "the flood held the door";
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_LT(result.max_rss_kib, 128 * 1024) << "kept what the caller sent";
  DoorSysWrittenBack();
}

TEST_F(LineEndToEnd, ReportErrorGivesTheTerminalBack) {
  environment_["TESTDOOR_FAIL"] = "1";
  const CallResult result = Run(Caller(CallerWiring::kDevicePath));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.terminal_restored);
  EXPECT_NE(ReadBytes(dir_.path() / "LINTEL.ERR").find("Lintel: ERROR #  62"), std::string::npos);
  EXPECT_NE(result.err.find("testdoor: "), std::string::npos) << result.err;
}

TEST_F(LineEndToEnd, AFileSizeLimitIsAFullDiskNotADeath) {
  CallerScript script = Caller(CallerWiring::kDevicePath);
  script.file_size_limit = 200;  // the DOOR.SYS write-back is longer; a LINTEL.ERR line is not
  const CallResult result = Run(script);
  EXPECT_EQ(result.signal, 0) << "killed by SIGXFSZ";
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(ReadBytes(dir_.path() / "LINTEL.ERR").find("Lintel: ERROR #  61"), std::string::npos);
  EXPECT_TRUE(result.terminal_restored);
  EXPECT_EQ(ReadBytes(dir_.path() / "BBS" / "DOOR.SYS").find("\r\n"), std::string::npos)
      << "the old DOOR.SYS stays whole";
}

TEST_F(LineEndToEnd, FossilWithAChannelThatCannotOpen) {
  environment_["LINTEL_COM1"] = "/nonexistent/ttyS0";
  CallerScript script = Caller(CallerWiring::kDevicePath);
  script.line_setting = "UNUSED";  // the pty is there, but the door is sent elsewhere
  const CallResult result = Run(script, "DOOR.CFG FD");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.received, "");
  EXPECT_NE(ReadBytes(dir_.path() / "screen.txt").find("Fossil driver not initialized!"),
            std::string::npos);
  EXPECT_NE(result.err.find("/nonexistent/ttyS0"), std::string::npos) << result.err;
  DoorSysWrittenBack();
}

TEST_F(LineEndToEnd, HelpAndVersionStartNoDoor) {
  for (const char* option : {"--help", "--version"}) {
    const CallResult result = Run(Caller(CallerWiring::kDevicePath), option);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.received, "");
    EXPECT_NE(result.out.find("testdoor"), std::string::npos) << option;
    EXPECT_TRUE(result.terminal_restored);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "LINTEL.ERR"));
  EXPECT_EQ(ReadBytes(dir_.path() / "BBS" / "DOOR.SYS").find("\r\n"), std::string::npos);
}

}  // namespace
