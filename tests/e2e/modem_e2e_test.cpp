// DOSBox's emulated modem as nexaverse sets it up, without nexaverse: the settings file and
// the derived batch as nexaverse writes them, our dial program on our own drive, the
// stand-in game, and this test as the relay on the loopback port the modem dials.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nexaverse/emulator.h"
#include "tests/support/door_fixture.h"
#include "tests/support/loopback.h"

namespace {

using namespace testing_support;

const std::string kBin = NEXAVERSE_BIN_DIR;
const std::string kStandInGame = NEXAVERSE_STANDIN_GAME;
constexpr int kRecord = 17;
constexpr int kSector = 418;
constexpr size_t kRecordLength = 126;
constexpr size_t kSectorOffset = 92;

std::string Greeting(const std::string& modes) {
  return "TW2002 stand-in: record " + std::to_string(kRecord) + " sector " +
         std::to_string(kSector) + modes + "\r\n";
}

// A door directory C:\DOOR and a universe C:\TW\UNIV2 on one drive, nexin's ten-line
// tw2002.bat, and a listener for the modem to dial.
class ModemEndToEnd : public ::testing::Test {
 protected:
  ModemEndToEnd() {
    c = dir.path() / "c";
    own = dir.path() / "own";
    for (const auto& folder : {c / "DOOR", c / "TW" / "UNIV2", own, dir.path() / "home"})
      std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kStandInGame, c / "TW" / "UNIV2" / "TW2002.COM");
    std::filesystem::copy_file(kBin + "/" + nexaverse::kDialProgramName,
                               own / nexaverse::kDialProgramName);
    WriteBytes(c / "TW" / "UNIV2" / "TWDATA.DAT", std::string(30 * kRecordLength, '\0'));
    for (const char* shared : {"twgame.log", "twcorp.dat", "fedbount.dat"})
      WriteBytes(c / "DOOR" / shared, "an old line\r\n");

    listener = testing_support::LoopbackSocket(setup.com1_port, false);
    setup.drives = {{'C', c.string()}};
    setup.door_directory = "C:\\DOOR\\";
    setup.batch_name = nexaverse::kDerivedBatchName;
    setup.com1 = nexaverse::Com1::kModem;
    setup.own_drive = 'Y';
    setup.own_folder = own.string();
  }
  ~ModemEndToEnd() override {
    if (connection >= 0) close(connection);
    close(listener);
    if (dosbox > 0 && !exit_code) {
      kill(dosbox, SIGKILL);
      waitpid(dosbox, nullptr, 0);
    }
  }

  // Writes the derived batch and DOSBox's settings for the game's arguments and starts it.
  void Start(std::vector<std::string> game_arguments, bool listen_first = true) {
    if (!std::filesystem::exists("/usr/bin/dosbox")) {
      GTEST_SKIP() << "needs Debian's dosbox";
    }
    if (listen_first) {
      ASSERT_EQ(listen(listener, 1), 0);
    }
    setup.game_arguments = std::move(game_arguments);
    const std::vector<std::string> tw2002 = {
        "@echo off",
        "copy twgame.log C:\\TW\\UNIV2 /B /V",
        "copy twcorp.dat C:\\TW\\UNIV2 /B /V",
        "copy fedbount.dat C:\\TW\\UNIV2 /B /V",
        "cd\\TW\\UNIV2",
        "TW2002 %1 %2 %3 %4 %5 %6",
        "copy twgame.log C:\\DOOR /B /V",
        "copy twcorp.dat C:\\DOOR /B /V",
        "copy fedbount.dat C:\\DOOR /B /V",
        "cd\\DOOR",
    };
    const auto derived = nexaverse::DerivedBatch(tw2002, setup);
    ASSERT_TRUE(derived) << derived.failure().text();
    StartBatch(*derived);
  }

  // Runs `batch` as the derived batch, the listener as it is.
  void StartBatch(const std::vector<std::string>& batch) {
    WriteLines(c / "DOOR" / nexaverse::kDerivedBatchName, batch);
    StartDosbox();
  }

  // DOSBox with nexaverse's settings for `setup`.
  void StartDosbox() {
    ASSERT_EQ(nexaverse::DosboxSetupProblem(setup), std::nullopt);
    const std::string config = (dir.path() / "dosbox.conf").string();
    WriteBytes(config, nexaverse::DosboxConfig(setup));
    const std::string log = (dir.path() / "dosbox.log").string();
    const std::string home = "HOME=" + (dir.path() / "home").string();
    dosbox = fork();
    ASSERT_GE(dosbox, 0);
    if (dosbox == 0) {
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int in = open("/dev/null", O_RDONLY);
      if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
      const char* argv[] = {"/usr/bin/dosbox", "-conf", config.c_str(),
                            "-noconsole",      "-exit", nullptr};
      const char* envp[] = {home.c_str(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                            nullptr};
      execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(envp));
      _exit(127);
    }
  }

  bool Accept(int timeout_ms = 20'000) {
    pollfd ready{listener, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) != 1) return false;
    connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    return connection >= 0;
  }

  // What arrives until `wanted` has, or the link closes, or 10 s pass.
  std::string ReadUntil(const std::string& wanted) {
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (data.find(wanted) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{connection, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) break;
      char buffer[512];
      const ssize_t got = read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      data.append(buffer, static_cast<size_t>(got));
    }
    return data;
  }

  void Send(const std::string& bytes) {
    ASSERT_EQ(write(connection, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // DOSBox's exit code, waiting at most `seconds`.
  std::optional<int> Wait(int seconds) {
    for (int tenth = 0; tenth < seconds * 10 && !exit_code; ++tenth) {
      int status = 0;
      if (waitpid(dosbox, &status, WNOHANG) == dosbox) {
        exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    return exit_code;
  }

  // Whether DOSBox has ended, without waiting.
  bool Ended() {
    int status = 0;
    if (!exit_code && waitpid(dosbox, &status, WNOHANG) == dosbox)
      exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_code.has_value();
  }

  bool OwnFile(const std::string& name) const { return std::filesystem::exists(own / name); }

  nexaverse::BatchProgress Progress() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(own))
      names.push_back(entry.path().filename().string());
    return nexaverse::ProgressFromMarks(names);
  }

  int SavedSector() const {
    const std::string data = ReadBytes(c / "TW" / "UNIV2" / "TWDATA.DAT");
    const size_t at = (kRecord - 1) * kRecordLength + kSectorOffset;
    return static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8;
  }

  std::string DoorLog() const { return ReadBytes(c / "DOOR" / "twgame.log"); }

  TempDir dir;
  std::filesystem::path c, own;
  nexaverse::GameSetup setup;
  int listener = -1;
  int connection = -1;
  pid_t dosbox = -1;
  std::optional<int> exit_code;
};

TEST_F(ModemEndToEnd, AGameWatchingDcdAloneSeesTheHangUp) {
  Start({std::to_string(kRecord), std::to_string(kSector), "dcd"});
  if (IsSkipped()) return;
  ASSERT_TRUE(Accept());
  // The game's greeting comes first: nothing of the modem's own reaches the relay.
  EXPECT_EQ(ReadUntil(Greeting(" dcd")), Greeting(" dcd"));
  EXPECT_EQ(Progress(), nexaverse::BatchProgress::kCopiedIn);
  Send("hello");
  EXPECT_EQ(ReadUntil("hello"), "hello");
  close(std::exchange(connection, -1));
  EXPECT_EQ(Wait(20), 0);
  EXPECT_EQ(SavedSector(), kSector);
  EXPECT_EQ(DoorLog(), "an old line\r\nstand-in saved record 17 sector 418 by carrier loss\r\n");
  EXPECT_EQ(Progress(), nexaverse::BatchProgress::kCopiedBack);
}

TEST_F(ModemEndToEnd, TheGamesEscapeSequenceStaysData) {
  Start({std::to_string(kRecord), std::to_string(kSector), "dcd", "plus"});
  if (IsSkipped()) return;
  ASSERT_TRUE(Accept());
  EXPECT_EQ(ReadUntil(Greeting(" dcd plus")), Greeting(" dcd plus"));
  EXPECT_EQ(ReadUntil("TW2002 stand-in: +++ sent\r\n"), "+++TW2002 stand-in: +++ sent\r\n");
  // Still a data line: the caller's key reaches the game and comes back.
  Send("k");
  EXPECT_EQ(ReadUntil("k"), "k");
  Send("q");
  EXPECT_NE(ReadUntil("goodbye\r\n").find("saved record 17 sector 418, goodbye"),
            std::string::npos);
  EXPECT_EQ(Wait(20), 0);
  EXPECT_EQ(Progress(), nexaverse::BatchProgress::kCopiedBack);
}

TEST_F(ModemEndToEnd, AFailedDialSkipsTheGameButNotTheCopyBack) {
  // Nothing listens on the port: the dial gives up after its 10 s.
  Start({std::to_string(kRecord), std::to_string(kSector), "dcd"}, false);
  if (IsSkipped()) return;
  EXPECT_EQ(Wait(30), 0);
  EXPECT_EQ(SavedSector(), 0);
  EXPECT_EQ(DoorLog(), "an old line\r\n");
  EXPECT_EQ(Progress(), nexaverse::BatchProgress::kCopiedBack);
}

// Started before the batch is written, DOSBox waits for the go-mark: nothing is copied in
// or run meanwhile. Then it finds the batch the host wrote in the root of a drive it had
// listed at its mount, and the game runs as ever. The dial program's WAIT without a file
// is refused.
TEST_F(ModemEndToEnd, OnTheGoMarkDosboxWaitsThenRunsTheBatchWrittenMeanwhile) {
  if (!std::filesystem::exists("/usr/bin/dosbox")) GTEST_SKIP() << "needs Debian's dosbox";
  ASSERT_EQ(listen(listener, 1), 0);
  setup.drives['D'] = (c / "DOOR").string();
  setup.door_directory = "D:\\";
  setup.game_arguments = {std::to_string(kRecord), std::to_string(kSector), "dcd"};
  setup.batch_start = nexaverse::BatchStart::kOnGoMark;
  StartDosbox();
  // DOS makes the copy's host name upper case.
  const auto copied_in = [&] { return std::filesystem::exists(c / "TW" / "UNIV2" / "TWGAME.LOG"); };
  for (int tenth = 0; tenth < 20; ++tenth) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(Ended()) << ReadBytes(dir.path() / "dosbox.log");
    ASSERT_FALSE(copied_in());
    ASSERT_EQ(Progress(), nexaverse::BatchProgress::kNothing);
  }
  platform::Result<std::vector<std::string>> batch = nexaverse::DerivedBatch(
      {"@echo off", "copy twgame.log C:\\TW\\UNIV2 /B /V", "C:", "cd\\TW\\UNIV2",
       "TW2002 %1 %2 %3 %4 %5 %6", "copy twgame.log D:\\ /B /V", "D:"},
      setup);
  ASSERT_TRUE(batch) << batch.failure().text();
  batch->insert(batch->begin() + 1, {"Y:\\NEXADIAL.COM WAIT", "if errorlevel 2 goto refused",
                                     "goto go", ":refused", "echo x>Y:\\REFUSED.FLG", ":go"});
  WriteLines(c / "DOOR" / nexaverse::kDerivedBatchName, *batch);
  WriteBytes(own / nexaverse::kGoMark, "");
  ASSERT_TRUE(Accept());
  EXPECT_EQ(ReadUntil(Greeting(" dcd")), Greeting(" dcd"));
  EXPECT_TRUE(copied_in());
  Send("q");
  EXPECT_NE(ReadUntil("goodbye\r\n").find("goodbye"), std::string::npos);
  EXPECT_EQ(Wait(20), 0);
  EXPECT_EQ(SavedSector(), kSector);
  EXPECT_EQ(Progress(), nexaverse::BatchProgress::kCopiedBack);
  EXPECT_TRUE(OwnFile("REFUSED.FLG"));
}

TEST_F(ModemEndToEnd, TheDialsEchoModeItsRefusalAndAConnectedLineLeftAlone) {
  if (!std::filesystem::exists("/usr/bin/dosbox")) GTEST_SKIP() << "needs Debian's dosbox";
  ASSERT_EQ(listen(listener, 1), 0);
  const std::string dial = "Y:\\NEXADIAL.COM 127.0.0.1:" + std::to_string(setup.com1_port);
  // A word it does not know is errorlevel 2, before anything is dialled; a line already
  // connected is left as it is, so the second dial sends no modem command into it. (DOSBox's
  // shell opens a redirection even under a false IF, so the marks stand after GOTOs.)
  StartBatch({"@echo off", dial + " LOUD", "if errorlevel 3 goto end", "if errorlevel 2 goto bad",
              "goto end", ":bad", "echo x>Y:\\REFUSED.FLG", dial, "if errorlevel 1 goto end",
              dial + " ECHO", "if errorlevel 1 goto end", "echo x>Y:\\ECHOED.FLG", ":end"});
  if (IsSkipped()) return;
  ASSERT_TRUE(Accept());
  // Sent at once: what the caller types during the dial is not read away.
  const std::string bytes("\x00\xFF\x1B+++\r\nhello", 13);
  Send(bytes);
  EXPECT_EQ(ReadUntil(bytes), bytes);
  close(std::exchange(connection, -1));
  EXPECT_EQ(Wait(20), 0);
  EXPECT_TRUE(OwnFile("REFUSED.FLG"));
  // DCD dropped with the close: the echo ended with errorlevel 0.
  EXPECT_TRUE(OwnFile("ECHOED.FLG"));
}

}  // namespace
