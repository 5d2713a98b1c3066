// The whole call as a BBS runs it: nexaverse with a caller on a pseudo-terminal or a telnet
// socket, nexin, the stand-in game (tests/game) in Debian's DOSBox with the caller on its
// COM1, and nexout.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/door_fixture.h"
#include "tests/support/door_sys_sample.h"
#include "tests/support/faults.h"
#include "tests/support/loopback.h"
#include "tests/support/pty_caller.h"
#include "tests/support/universe_tree.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

using namespace testing_support;

const std::string kBin = NEXAVERSE_BIN_DIR;
#ifdef NEXAVERSE_STANDIN_GAME
const std::string kStandInGame = NEXAVERSE_STANDIN_GAME;
#else
const std::string kStandInGame;
#endif
constexpr int kRecord = 17;
constexpr const char* kWormholeSeed = "73";  // a wormhole to universe 3, sector 383
constexpr const char* kQuietSeed = "1";      // no wormhole

std::string Greeting(int record, int sector) {
  return "TW2002 stand-in: record " + std::to_string(record) + " sector " + std::to_string(sector);
}

bool HaveDosbox() {
  return std::filesystem::exists("/usr/bin/dosbox") && !kStandInGame.empty();
}

uid_t OwnerOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_uid;
}

// True once the process is gone (a zombie waiting for its reaper counts as gone).
bool ProcessGone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t paren = text.rfind(')');
  return paren == std::string::npos || text.compare(paren + 1, 3, " Z ") == 0;
}

class NexaverseEndToEnd : public ::testing::Test {
 protected:
  NexaverseEndToEnd() : tree(dir.path() / "c", 3) {
    node = dir.path() / "node1";
    std::filesystem::create_directories(node);
    tree.extra_drives.push_back({'N', node});
    tree.drop_dos = "N:\\DOOR.SYS";
    tree.WriteConfig();
    tree.WriteDoorSys("James Kirk", "Kirk");
    tree.FillUniverses(20);
    tree.PlacePlayer(kRecord, "Kirk", "Captain Kirk", {1001, 333, 1001});
    for (const char* shared : {"twgame.log", "twcorp.dat", "fedbount.dat"})
      WriteBytes(tree.DoorFile(shared), std::string(shared) + "\r\n");
    for (int u = 1; u <= 3; ++u) {
      if (!kStandInGame.empty())
        std::filesystem::copy_file(kStandInGame,
                                   tree.Host(tree.universe_dirs[u - 1]) / "TW2002.COM");
    }
    log = (dir.path() / "nexaverse.log").string();
    settings = dir.path() / "nexaverse.conf";
    WriteBytes(settings, "LINTEL_DRIVE_C=" + (dir.path() / "c").string() + "\nNEXAVERSE_CONFIG=" +
                             tree.config_dos + "\nNEXAVERSE_LOG=" + log + "\n");
    environment["PATH"] = "/usr/bin:/bin";
    environment["NEXAVERSE_SEED"] = kQuietSeed;
  }

  CallResult Call(CallerScript script, std::vector<std::string> game = {"17", "777"},
                  const std::filesystem::path& drop = {}) {
    std::vector<std::string> arguments{"--config", settings.string(),
                                       (drop.empty() ? node : drop).string()};
    arguments.insert(arguments.end(), game.begin(), game.end());
    script.deadline_ms = 60'000;
    CallResult result =
        RunCaller(kBin + "/nexaverse", arguments, environment, dir.path().string(), script);
    EXPECT_FALSE(result.killed_at_deadline) << result.err << Log();
    EXPECT_TRUE(result.group_gone);
    return result;
  }
  std::string Log() const { return ReadBytes(log); }
  int16_t SectorIn(int u, int record = kRecord) {
    return GetPlayer(tree.Players(u), record)->Sector();
  }
  int Nexstat() {
    const std::string command = "LINTEL_DRIVE_C=" + (dir.path() / "c").string() +
                                " LINTEL_DRIVE_N=" + node.string() + " " + kBin + "/nexstat '" +
                                tree.config_dos + "' > /dev/null 2>&1";
    return WEXITSTATUS(std::system(command.c_str()));
  }
  // The DCD-only game saw the hang-up, saved and ended by itself; the batch carried the
  // shared file home and nexout ran.
  void ExpectTheGameSavedByItself() {
    const std::string text = Log();
    EXPECT_NE(ReadBytes(tree.DoorFile("twgame.log")).find("sector 777 by carrier loss"),
              std::string::npos)
        << text;
    EXPECT_EQ(SectorIn(2), 777);
    EXPECT_NE(text.find("emulator ended: exit code 0"), std::string::npos) << text;
    EXPECT_EQ(text.find("SIGTERM:"), std::string::npos) << text;
    EXPECT_EQ(text.find("SIGKILL"), std::string::npos) << text;
    EXPECT_EQ(text.find("nexaverse carries it out"), std::string::npos) << text;
    EXPECT_NE(text.find("nexout ended: exit code 0"), std::string::npos) << text;
    EXPECT_EQ(Nexstat(), 0);
  }
  // nexaverse's own peak memory (its children's is no part of it) while `call` runs,
  // watched in /proc from the log's first line on.
  long PeakMemoryKib(const std::function<void()>& call) {
    std::atomic<bool> done{false};
    long peak_kib = 0;
    std::thread watcher([&] {
      const std::regex own_pid("nexaverse\\[(\\d+)\\]");
      std::string status_path;
      while (!done) {
        std::smatch found;
        const std::string text = ReadBytes(log);
        if (status_path.empty() && std::regex_search(text, found, own_pid))
          status_path = "/proc/" + found[1].str() + "/status";
        std::ifstream status(status_path);
        for (std::string line; std::getline(status, line);)
          if (line.rfind("VmHWM:", 0) == 0)
            peak_kib = std::max(peak_kib, std::stol(line.substr(6)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    call();
    done = true;
    watcher.join();
    return peak_kib;
  }
  // The game's port once the log names it (0 when it never does).
  int GamePort() {
    const std::regex port("COM1 on 127\\.0\\.0\\.1:(\\d+)");
    for (int tries = 0; tries < 6000; ++tries) {
      const std::string text = ReadBytes(log);
      std::smatch found;
      if (std::regex_search(text, found, port)) return std::stoi(found[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
  }
  // Every emulator this test's calls started has ended.
  void ExpectNoEmulatorLeft() {
    const std::string text = Log();
    const std::regex started("emulator started \\(pid (\\d+)\\)");
    int emulators = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), started);
         it != std::sregex_iterator(); ++it, ++emulators)
      EXPECT_TRUE(ProcessGone(std::stoi((*it)[1]))) << (*it)[0];
    EXPECT_GT(emulators, 0);
  }

  TempDir dir;
  UniverseTree tree;
  std::filesystem::path node;
  std::filesystem::path settings;
  std::string log;
  std::map<std::string, std::string> environment;
};

// Greeted, typed at, asked to quit.
CallerScript PlayingCaller(CallerWiring wiring) {
  CallerScript script;
  script.wiring = wiring;
  script.typing = {{Greeting(kRecord, 777), "hello"}, {"hello", "Q"}};
  return script;
}

TEST_F(NexaverseEndToEnd, AWholeCallOnAPseudoTerminal) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  const CallResult result = Call(PlayingCaller(CallerWiring::kStdio));
  EXPECT_EQ(result.exit_code, 0) << result.err << Log();
  // Our title, the game's greeting and echo, nothing of DOSBox's own output.
  EXPECT_NE(result.received.find("Nexaverse"), std::string::npos);
  EXPECT_NE(result.received.find(Greeting(kRecord, 777)), std::string::npos);
  // The game's first line stands on a line of its own, after nexin's title.
  EXPECT_NE(result.received.find("\r\n" + Greeting(kRecord, 777)), std::string::npos);
  EXPECT_NE(result.received.find("hello"), std::string::npos);
  EXPECT_EQ(result.received.find("DOSBox"), std::string::npos);
  EXPECT_TRUE(result.terminal_restored);
  // The game ran in universe 2 and no wormhole opened.
  EXPECT_EQ(SectorIn(2), 777);
  EXPECT_EQ(SectorIn(1), 1001);
  EXPECT_EQ(SectorIn(3), 1001);
  // The shared files went into the universe and came back with the game's line.
  EXPECT_NE(
      ReadBytes(tree.DoorFile("twgame.log")).find("stand-in saved record 17 sector 777 by quit"),
      std::string::npos);
  EXPECT_EQ(Nexstat(), 0);
  // tw2002.bat stays as nexin wrote it; the copy DOSBox ran is gone.
  EXPECT_NE(ReadBytes(tree.DoorFile("tw2002.bat")).find(" /B /V"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexagame.bat")));
  const std::string text = Log();
  for (const char* step :
       {"call on node", "nexin ended: exit code 0", "emulator started", "the game's COM1 is linked",
        "emulator ended: exit code 0", "nexout ended: exit code 0"})
    EXPECT_NE(text.find(step), std::string::npos) << step << "\n" << text;
  ExpectNoEmulatorLeft();
}

// DOSEMU2's branch, with the tests' stand-in for it (tests/game/dosemu_standin.cpp): COM1 on
// a pseudo-terminal nexaverse relays, the launcher batch in the door directory, the options
// after the rest. The game ends on its own, at a hang-up, or never starts.
TEST_F(NexaverseEndToEnd, UnderDosemuTheCallersLineIsTheEmulatorsCom1) {
  const std::string greeting = "DOSEMU stand-in game: 17 777\r\n";
  const std::filesystem::path arguments_file = dir.path() / "dosemu.arguments";
  struct Case {
    const char* what;
    std::string options;
    std::vector<CallerScript::Keys> typing;
    std::vector<std::string> caller_sees;  // besides the title
    std::vector<std::string> logged;
    bool played;
  };
  const Case cases[] = {
      {"a game ended by a key",
       "-o " + arguments_file.string(),
       {{greeting, "hello"}, {"hello", "Q"}},
       {greeting, "hello", "Farewell from the stand-in"},
       {"the game ended on Q", "emulator ended: exit code 0\n"},
       true},
      {"a hang-up in the game",
       "-o " + arguments_file.string(),
       {{greeting, "hello"}, {"hello", "", true}},
       {greeting, "hello"},
       {"the caller hung up: closing the game's line", "COM1 hung up: the game ends",
        "emulator ended: exit code 0, after the caller hung up"},
       true},
      {"an emulator that will not start",
       "-o " + arguments_file.string() + " -no-such-option",
       {},
       {"The game could not be started. Please try again later."},
       {"dosemu: unknown option -no-such-option", "emulator ended: exit code 2",
        "the emulator ended before the game sent a byte: the game did not start",
        "told the caller the game could not start"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(log);
    std::filesystem::remove(arguments_file);
    environment["NEXAVERSE_EMULATOR"] = "dosemu";
    environment["NEXAVERSE_EMULATOR_PATH"] = NEXAVERSE_STANDIN_DOSEMU;
    environment["NEXAVERSE_EMULATOR_OPTIONS"] = c.options;
    CallerScript script;
    script.wiring = CallerWiring::kDevicePath;
    script.typing = c.typing;
    const CallResult result = Call(script);
    const std::string text = Log();
    EXPECT_EQ(result.exit_code, 0) << result.err << text;
    EXPECT_NE(result.received.find("Nexaverse"), std::string::npos);
    for (const std::string& seen : c.caller_sees)
      EXPECT_NE(result.received.find(seen), std::string::npos) << seen << "\n" << result.received;
    if (!c.played) {
      EXPECT_EQ(result.received.find("stand-in game"), std::string::npos);
    }
    // The emulator's screen and errors are the sysop's: in the log, never on the line.
    EXPECT_EQ(result.received.find("DOSEMU2 stand-in"), std::string::npos);
    EXPECT_EQ(result.received.find("nexarun.bat"), std::string::npos);
    EXPECT_EQ(result.received.find("unknown option"), std::string::npos);
    if (c.played) {
      EXPECT_NE(text.find("emulator: DOSEMU2 stand-in"), std::string::npos) << text;
      EXPECT_NE(text.find("emulator: C:\\>cd \\BBS\\TW"), std::string::npos) << text;
    }
    for (const std::string& step : c.logged)
      EXPECT_NE(text.find(step), std::string::npos) << step << "\n" << text;
    for (const char* step : {"nexin ended: exit code 0", "emulator started (pid",
                             "the game's COM1 on /dev/pts/", "nexout ended: exit code 0"})
      EXPECT_NE(text.find(step), std::string::npos) << step << "\n" << text;
    EXPECT_EQ(text.find("SIGTERM"), std::string::npos) << text;
    EXPECT_EQ(text.find("SIGKILL"), std::string::npos) << text;
    // The batches written for it are gone; nexin's stays.
    EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexarun.bat")));
    EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexagame.bat")));
    EXPECT_TRUE(std::filesystem::exists(tree.DoorFile("tw2002.bat")));
    EXPECT_EQ(Nexstat(), 0);
    ExpectNoEmulatorLeft();

    // What the emulator was given, by what each argument is for.
    std::vector<std::string> given;
    std::istringstream lines(ReadBytes(arguments_file));
    for (std::string line; std::getline(lines, line);) given.push_back(line);
    if (!c.played) {
      EXPECT_TRUE(given.empty());
      continue;
    }
    ASSERT_FALSE(given.empty());
    EXPECT_EQ(given[0], NEXAVERSE_STANDIN_DOSEMU);
    auto after = [&](const std::string& option) -> std::string {
      const auto at = std::find(given.begin(), given.end(), option);
      return at == given.end() || at + 1 == given.end() ? "(none)" : *(at + 1);
    };
    std::smatch pty;
    ASSERT_TRUE(std::regex_search(text, pty, std::regex("COM1 on (/dev/pts/\\d+)"))) << text;
    EXPECT_EQ(after("-I"), "serial { com 1 device " + pty[1].str() + " }");
    EXPECT_EQ(after("-E"), tree.door_dir + "nexarun.bat");
    EXPECT_EQ(after("-o"), arguments_file.string());
    EXPECT_EQ(std::count(given.begin(), given.end(), "-dumb"), 1);
    EXPECT_EQ(std::count(given.begin(), given.end(), "-quiet"), 1);
    // The sysop's options come last, where they can change what came before.
    EXPECT_EQ(given.end()[-2], "-o");
  }
}

TEST_F(NexaverseEndToEnd, ATelnetSocketCallerAndAWormhole) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  environment["NEXAVERSE_SEED"] = kWormholeSeed;
  CallerScript script = PlayingCaller(CallerWiring::kSocket);
  script.line_prefix = "telnet:";
  // The game's byte 255 would be doubled on the telnet line; the caller's IAC IAC is one 255.
  const CallResult result = Call(script);
  EXPECT_EQ(result.exit_code, 0) << result.err << Log();
  EXPECT_NE(result.received.find(Greeting(kRecord, 777)), std::string::npos);
  EXPECT_NE(result.received.find("Wormhole"), std::string::npos);
  EXPECT_EQ(SectorIn(3), 383);
  EXPECT_EQ(SectorIn(2), 1001);
  EXPECT_EQ(Nexstat(), 0);
  ExpectNoEmulatorLeft();
}

// The carrier through DOSBox's emulated modem: a game that watches DCD alone, as most do,
// sees the hang-up, saves and ends by itself.

TEST_F(NexaverseEndToEnd, AHangUpInTheGame) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  CallerScript script;
  script.wiring = CallerWiring::kDevicePath;
  script.typing = {{Greeting(kRecord, 777) + " dcd", "", true}};
  const CallResult result = Call(script, {"17", "777", "DCD"});
  EXPECT_EQ(result.exit_code, 0) << result.err << Log();
  EXPECT_NE(Log().find("the caller hung up"), std::string::npos) << Log();
  ExpectTheGameSavedByItself();
  ExpectNoEmulatorLeft();
}

TEST_F(NexaverseEndToEnd, TheBbsEndingTheDoorMidGameStillRunsNexout) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  CallerScript script;
  script.typing = {{Greeting(kRecord, 777), "", false, SIGTERM}};
  const CallResult result = Call(script);
  EXPECT_EQ(result.exit_code, 0) << result.err << Log();
  const std::string text = Log();
  EXPECT_NE(text.find("hang-up signal"), std::string::npos) << text;
  EXPECT_NE(ReadBytes(tree.DoorFile("twgame.log")).find("sector 777 by carrier loss"),
            std::string::npos);
  EXPECT_NE(text.find("nexout ended"), std::string::npos) << text;
  EXPECT_TRUE(result.terminal_restored);
  EXPECT_EQ(Nexstat(), 0);
  ExpectNoEmulatorLeft();
}

// A game that ignores the hang-up is ended by the grace times, and what it changed in a
// shared file comes home all the same: its batch never got to the copy-back, nexaverse did.
TEST_F(NexaverseEndToEnd, AGameThatStaysAfterTheHangUpIsTerminated) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  // The game's change to the shared file, made in the universe once the game has its line.
  std::thread game_change([&] {
    for (int tries = 0; tries < 6000 && Log().find("COM1 is linked") == std::string::npos; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const auto& entry :
         std::filesystem::directory_iterator(tree.Host(tree.universe_dirs[1]))) {
      std::string name = entry.path().filename().string();
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == "twgame.log") std::ofstream(entry.path(), std::ios::app) << "a game's change\r\n";
    }
  });
  CallerScript script;
  script.typing = {{Greeting(kRecord, 777) + " stuck", "", true}};
  const auto start = std::chrono::steady_clock::now();
  const CallResult result = Call(script, {"17", "777", "STUCK"});
  game_change.join();
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
          .count();
  EXPECT_EQ(result.exit_code, 0) << result.err << Log();
  const std::string text = Log();
  EXPECT_NE(text.find("the emulator did not end: SIGTERM"), std::string::npos) << text;
  EXPECT_NE(text.find("nexaverse carries it out"), std::string::npos) << text;
  EXPECT_NE(text.find("twgame.log copied back from C:\\TW\\UNIV2\\"), std::string::npos) << text;
  EXPECT_NE(ReadBytes(tree.DoorFile("twgame.log")).find("a game's change"), std::string::npos);
  EXPECT_NE(text.find("nexout ended"), std::string::npos) << text;
  EXPECT_LT(seconds, 30);  // the grace times, not the deadline
  EXPECT_EQ(Nexstat(), 0);
  ExpectNoEmulatorLeft();
}

// A game that sends the modem's escape between two pauses keeps a line of data: the
// caller's next key still reaches it.
TEST_F(NexaverseEndToEnd, TheModemEscapeFromTheGameStaysData) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  CallerScript script;
  script.typing = {{"+++ sent", "k"}, {"k", "Q"}};
  const CallResult result = Call(script, {"17", "777", "PLUS"});
  EXPECT_EQ(result.exit_code, 0) << result.err << Log();
  EXPECT_NE(result.received.find("+++"), std::string::npos);
  EXPECT_NE(result.received.find("saved record 17 sector 777, goodbye"), std::string::npos)
      << Log();
}

// A BBS that starts the door with SIGCHLD ignored and every signal blocked: the children
// are reaped and the call ends in order.
TEST_F(NexaverseEndToEnd, ACarelessParentChangesNothing) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  CallerScript script = PlayingCaller(CallerWiring::kStdio);
  script.ignore_sigchld = true;
  script.block_signals = true;
  const CallResult result = Call(script);
  EXPECT_EQ(result.exit_code, 0) << result.err << Log();
  const std::string text = Log();
  for (const char* step :
       {"nexin ended: exit code 0", "emulator ended: exit code 0", "nexout ended: exit code 0"})
    EXPECT_NE(text.find(step), std::string::npos) << step << "\n" << text;
  EXPECT_EQ(SectorIn(2), 777);
  ExpectNoEmulatorLeft();
}

TEST_F(NexaverseEndToEnd, AStrangerOnTheGamesPortIsRefused) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  // Another local process connects first, as soon as the port is in the log.
  std::string stranger_got = "(no connection)";
  std::thread stranger([&] {
    const int port_number = GamePort();
    if (port_number == 0) return;
    const int fd = testing_support::ConnectToLoopback(port_number);
    if (fd >= 0) {
      stranger_got.clear();
      char buffer[256];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) stranger_got.append(buffer, n);
    }
    close(fd);
  });
  CallerScript script = PlayingCaller(CallerWiring::kStdio);
  script.typing = {{Greeting(kRecord, 777), "secret"}, {"secret", "Q"}};
  const CallResult result = Call(script);
  stranger.join();
  EXPECT_EQ(result.exit_code, 0) << result.err << Log();
  EXPECT_EQ(stranger_got, "");  // connected, refused, given nothing
  EXPECT_NE(Log().find("refused a connection to the game's port"), std::string::npos) << Log();
  EXPECT_NE(result.received.find("secret"), std::string::npos);
}

TEST_F(NexaverseEndToEnd, TwoCallersOnTwoNodes) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  // A second player on node 2, in universe 3.
  const std::filesystem::path node2 = dir.path() / "node2";
  std::filesystem::create_directories(node2);
  tree.PlacePlayer(9, "Spock", "Mr Spock", {1001, 1001, 444});
  WriteLines(node2 / "DOOR.SYS", DoorSysWith({{10, "Spock Vulcan"}, {36, "Spock"}}));
  struct Case {
    const char* wait;
    bool second_plays;
  };
  for (const Case& c : {Case{"60", true}, Case{"0", false}}) {
    environment["NEXAVERSE_BUSY_WAIT"] = c.wait;
    CallResult second;
    std::thread other([&] {
      // Started once the first call holds the game.
      for (int tries = 0; tries < 3000 && Log().find("game locked") == std::string::npos; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      CallerScript script;
      script.typing = {{Greeting(9, 555), "Q"}};
      second = Call(script, {"9", "555"}, node2);
    });
    const CallResult first = Call(PlayingCaller(CallerWiring::kStdio));
    other.join();
    EXPECT_EQ(first.exit_code, 0) << first.err << Log();
    EXPECT_EQ(second.exit_code, 0) << second.err << Log();
    EXPECT_EQ(SectorIn(2), 777);
    if (c.second_plays) {
      EXPECT_NE(second.received.find(Greeting(9, 555)), std::string::npos) << Log();
      EXPECT_EQ(SectorIn(3, 9), 555);
      EXPECT_NE(Log().find("after waiting"), std::string::npos) << Log();
    } else {
      EXPECT_NE(second.received.find("The Nexaverse is busy with another traveller."),
                std::string::npos);
      EXPECT_NE(Log().find("caller turned away"), std::string::npos);
      EXPECT_EQ(SectorIn(3, 9), 555);  // as the first round left it
    }
    EXPECT_EQ(Nexstat(), 0);
    const std::string log_text = ReadBytes(tree.DoorFile("nexlog.dat"));
    EXPECT_EQ(log_text.find("Was in universe  1  and is now in universe  1"), std::string::npos);
    std::filesystem::remove(log);
  }
}

// Each stop on standard error and in the log, whose setting comes after the wrong line.
TEST_F(NexaverseEndToEnd, ASettingsErrorNamesTheKeyInTheLogAndRunsNothing) {
  const std::string drive_c = "LINTEL_DRIVE_C=" + (dir.path() / "c").string() + "\n";
  const std::string config = "NEXAVERSE_CONFIG=" + tree.config_dos + "\n";
  struct Case {
    std::string wrong;                // a line of the settings file
    std::string line;                 // what is logged and said
    std::filesystem::path drop = {};  // the node directory named, when not the fixture's
  };
  const std::filesystem::path no_node = dir.path() / "node9";
  const Case cases[] = {
      {"# the BBS names a node directory that is not there",
       "the node directory " + no_node.string() + " named on the command line does not exist",
       no_node},
      {"NEXAVERSE_BUSYWAIT=10", "NEXAVERSE_BUSYWAIT: no such setting"},
      {"NEXAVERSE_BUSY_WAIT=soon",
       "NEXAVERSE_BUSY_WAIT=soon: not a number of seconds from 0 to 3600"},
      {"LINTEL_DRIVE_D=/no/such/folder", "LINTEL_DRIVE_D=/no/such/folder: no such folder"},
      {"NEXAVERSE_EMULATOR_PATH=/no/such/dosbox",
       "NEXAVERSE_EMULATOR_PATH=/no/such/dosbox: no such program (/no/such/dosbox)"},
      {"just words", "settings file: line 3 is not KEY=VALUE: just words"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(log);
    WriteBytes(settings, drive_c + config + c.wrong + "\nNEXAVERSE_LOG=" + log + "\n");
    const CallResult result = Call(CallerScript{}, {"17", "777"}, c.drop);
    EXPECT_EQ(result.exit_code, 2) << c.wrong;
    EXPECT_NE(result.err.find("nexaverse: " + c.line + "\n"), std::string::npos)
        << c.wrong << " said: " << result.err;
    EXPECT_NE(Log().find("]: " + c.line + "\n"), std::string::npos)
        << c.wrong << " logged: " << Log();
    EXPECT_EQ(result.received, "");
    EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexlog.dat")));
  }
  // The environment's log setting wins over the file's.
  const std::string other_log = (dir.path() / "other.log").string();
  environment["NEXAVERSE_LOG"] = other_log;
  std::filesystem::remove(log);
  const CallResult result = Call(CallerScript{});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(ReadBytes(other_log).find("line 3 is not KEY=VALUE"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(log));
  if (geteuid() == 0) {
    EXPECT_NE(ReadBytes(other_log).find("]: running as root: "), std::string::npos)
        << ReadBytes(other_log);
  }
}

// A machine without a syslog daemon, where /var/log is not the BBS's to write (a read-only
// mount in a mount namespace of the call's own), and the BBS runs the door as root: the log
// goes to the door directory, or to the node directory for a call stopped by its settings,
// and every file made is its folder owner's.
TEST_F(NexaverseEndToEnd, WithoutASyslogDaemonTheLogGoesBesideTheCall) {
  if (geteuid() != 0 || std::filesystem::exists("/dev/log") ||
      std::system("unshare -m true > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, mount namespaces and no syslog daemon";
  const std::filesystem::path door = tree.DoorFile("tw2002.bat").parent_path();
  constexpr uid_t kBbs = 1234;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    ASSERT_EQ(lchown(entry.path().c_str(), kBbs, kBbs), 0) << entry.path();
  environment["NEXAVERSE_LOG"] = "syslog";
  environment["NEXAVERSE_EMULATOR_PATH"] = "/bin/true";  // a game that ends at once
  auto call = [&](const std::filesystem::path& where) {
    const std::vector<std::string> arguments{
        "-m",
        "/bin/sh",
        "-c",
        "mount --bind -o ro /var/log /var/log && exec \"$0\" \"$@\"",
        kBin + "/nexaverse",
        "--config",
        settings.string(),
        node.string()};
    CallerScript script;
    script.deadline_ms = 60'000;
    const CallResult result =
        RunCaller("/usr/bin/unshare", arguments, environment, dir.path().string(), script);
    const std::string fallback = (where / "nexaverse.log").string();
    const std::string why = "syslog unreachable (/dev/log: No such file or directory)";
    // Said once on standard error, and in the fallback's first line.
    const std::string notice = "nexaverse: " + why + ": logging to " + fallback + "\n";
    const size_t said = result.err.find(notice);
    EXPECT_NE(said, std::string::npos) << result.err;
    if (said != std::string::npos) {
      EXPECT_EQ(result.err.find(why, said + notice.size()), std::string::npos) << result.err;
    }
    const std::string text = ReadBytes(fallback);
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_TRUE(first.ends_with("]: " + why + ": logging here")) << text;
    EXPECT_EQ(OwnerOf(fallback), kBbs);
    return std::pair{result, text};
  };

  const auto [whole, text] = call(door);
  EXPECT_EQ(whole.exit_code, 0) << whole.err << text;
  for (const char* step : {"]: running as root: ", "]: call on node", "]: nexin ended: exit code 0",
                           "]: nexout ended: exit code 0"})
    EXPECT_NE(text.find(step), std::string::npos) << step << "\n" << text;
  EXPECT_FALSE(std::filesystem::exists(node / "nexaverse.log"));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    EXPECT_EQ(OwnerOf(entry.path()), kBbs) << entry.path();

  environment["NEXAVERSE_BUSY_WAIT"] = "soon";
  const auto [stopped, stop_text] = call(node);
  EXPECT_EQ(stopped.exit_code, 2);
  EXPECT_NE(stop_text.find("]: NEXAVERSE_BUSY_WAIT=soon: not a number"), std::string::npos)
      << stop_text;
}

}  // namespace

namespace {

using namespace testing_support;

// A BBS of today: DOOR32.SYS with the caller's telnet socket as handle 3, no LINTEL_COM1.
TEST_F(NexaverseEndToEnd, Door32SysWithItsSocketHandle) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  tree.drop_dos = "N:\\DOOR32.SYS";
  tree.WriteConfig();
  WriteLines(node / "DOOR32.SYS",
             {"2", "3", "38400", "Synchronet", "17", "James Kirk", "Kirk", "100", "45", "1", "1"});
  std::filesystem::remove(node / "DOOR.SYS");
  CallerScript script = PlayingCaller(CallerWiring::kSocket);
  script.line_setting.clear();
  const CallResult result = Call(script);
  EXPECT_EQ(result.exit_code, 0) << result.err << Log();
  EXPECT_NE(result.received.find(Greeting(kRecord, 777)), std::string::npos) << Log();
  EXPECT_EQ(SectorIn(2), 777);
  const std::string text = Log();
  EXPECT_NE(text.find("DOOR.SYS written for the game"), std::string::npos) << text;
  EXPECT_NE(text.find(", at most 50 minutes"), std::string::npos) << text;
  // The game's DOOR.SYS is gone again, DOOR32.SYS as the BBS wrote it.
  EXPECT_FALSE(std::filesystem::exists(node / "DOOR.SYS"));
  EXPECT_EQ(SplitCrLf(ReadBytes(node / "DOOR32.SYS")).size(), 11u);
  EXPECT_EQ(Nexstat(), 0);
}

}  // namespace

namespace {

using namespace testing_support;

// A call killed mid-game on a DOOR32.SYS node leaves a DOOR.SYS it wrote for the game, a
// scratch folder and an emulator group: the next caller on the node gets a game of their
// own, with their own facts, and nothing of the killed call is left.
TEST_F(NexaverseEndToEnd, AKilledCallLeavesNothingForTheNextCaller) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  tree.drop_dos = "N:\\DOOR32.SYS";
  tree.WriteConfig();
  tree.PlacePlayer(9, "Spock", "Mr Spock", {1001, 1001, 444});
  std::filesystem::remove(node / "DOOR.SYS");
  auto door32 = [&](const char* name, const char* alias) {
    WriteLines(node / "DOOR32.SYS",
               {"2", "3", "38400", "Synchronet", "17", name, alias, "100", "45", "1", "1"});
  };
  door32("James Kirk", "Kirk");
  CallerScript killed = PlayingCaller(CallerWiring::kSocket);
  killed.line_setting.clear();
  killed.typing = {{Greeting(kRecord, 777), "", false, SIGKILL}};
  const CallResult first = Call(killed);
  EXPECT_EQ(first.signal, SIGKILL);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the keeper's moment
  ExpectNoEmulatorLeft();
  // What the game was given is still there: the next call must tell it from the BBS's own.
  EXPECT_NE(ReadBytes(node / "DOOR.SYS").find("Kirk"), std::string::npos);

  door32("Spock Vulcan", "Spock");
  CallerScript next = PlayingCaller(CallerWiring::kSocket);
  next.line_setting.clear();
  next.typing = {{Greeting(9, 555), "Q"}};
  std::string game_drop_file;
  std::thread watcher([&] {
    // The game's DOOR.SYS while the second game runs.
    for (int tries = 0; tries < 6000; ++tries) {
      const std::string text = Log();
      if (text.rfind("COM1 is linked") != std::string::npos &&
          text.rfind("COM1 is linked") > text.find("removed what a killed call left")) {
        game_drop_file = ReadBytes(node / "DOOR.SYS");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const CallResult second = Call(next, {"9", "555"});
  watcher.join();
  EXPECT_EQ(second.exit_code, 0) << second.err << Log();
  EXPECT_NE(second.received.find(Greeting(9, 555)), std::string::npos) << Log();
  EXPECT_NE(game_drop_file.find("Spock"), std::string::npos) << game_drop_file;
  EXPECT_EQ(game_drop_file.find("Kirk"), std::string::npos) << game_drop_file;
  const std::string text = Log();
  EXPECT_NE(text.find("removed what a killed call left: " + (node / "DOOR.SYS").string()),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(std::string("removed what a killed call left: /tmp/nexaverse-")),
            std::string::npos)
      << text;
  EXPECT_FALSE(std::filesystem::exists(node / "DOOR.SYS"));
  EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexagame.bat")));
  ExpectNoEmulatorLeft();
}

}  // namespace

namespace {

using namespace testing_support;

// The hang-up at every moment of the game is seen by a game that watches DCD alone: at once
// after its first bytes (again and again), while a paste is still on its way to it, and
// the BBS's SIGTERM as the game starts. Each time it saves by itself, the emulator ends
// without a signal and the shared file comes home.
TEST_F(NexaverseEndToEnd, EveryHangUpReachesTheGame) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  struct Case {
    const char* what;
    CallerScript::Keys step;
  };
  const std::string greeting = Greeting(kRecord, 777) + " dcd";
  CallerScript::Keys paste{greeting, ""};
  paste.paste_bytes = 64 * 1024;
  CallerScript::Keys paste_then_hang_up{"", "", true};
  paste_then_hang_up.after_ms = 300;
  const Case cases[] = {
      {"after the first byte, 1", {"TW2002", "", true}},
      {"after the first byte, 2", {"TW2002", "", true}},
      {"after the first byte, 3", {"TW2002", "", true}},
      {"during a 64 KiB paste", paste},
      {"SIGTERM as the game starts", {"TW2002", "", false, SIGTERM}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(log);
    WriteBytes(tree.DoorFile("twgame.log"), "twgame.log\r\n");
    CallerScript script;
    script.wiring = CallerWiring::kSocket;
    script.typing = {c.step};
    if (c.step.paste_bytes > 0) script.typing.push_back(paste_then_hang_up);
    const CallResult result = Call(script, {"17", "777", "DCD"});
    EXPECT_EQ(result.exit_code, 0) << result.err << Log();
    ExpectTheGameSavedByItself();
  }
  ExpectNoEmulatorLeft();
}

// A caller who stops reading while the game sends a megabyte (the echo of their own paste):
// nexaverse's memory stays bounded, and the BBS's SIGTERM still ends the call in order
// within the grace times.
TEST_F(NexaverseEndToEnd, ACallerWhoStopsReadingCannotHoldTheNode) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  CallerScript script;
  script.wiring = CallerWiring::kSocket;
  CallerScript::Keys stop{Greeting(kRecord, 777), ""};
  stop.paste_bytes = 1024 * 1024;
  stop.stop_reading = true;
  CallerScript::Keys terminate{"", "", false, SIGTERM};
  terminate.after_ms = 3000;
  script.typing = {stop, terminate};
  // A call that never stops reading, for the peak memory the paste is measured against.
  const long plain_peak_kib = PeakMemoryKib([&] { Call(PlayingCaller(CallerWiring::kSocket)); });
  std::filesystem::remove(log);
  CallResult result;
  const long peak_kib = PeakMemoryKib([&] { result = Call(script); });
  EXPECT_EQ(result.exit_code, 0) << result.err << Log();
  // The megabyte waited where it was (the caller's side, the game's), not in nexaverse.
  EXPECT_GT(plain_peak_kib, 0);
  // Under AddressSanitizer the allocator's own pages and shadow move the peak by as much as the
  // bound: there the build without it holds the bound, and this one the memory errors.
  if (!kAddressSanitizer) {
    EXPECT_LT(peak_kib, plain_peak_kib + 768) << "KiB";
  }
  ASSERT_GE(result.signalled_at_ms, 0);
  // The link closed at once, 5 s of grace, SIGTERM's moment, nexout with the caller gone.
  EXPECT_LT(result.wall_ms - result.signalled_at_ms, 8000) << Log();
  const std::string text = Log();
  EXPECT_NE(text.find("hang-up signal"), std::string::npos) << text;
  EXPECT_NE(text.find("nexout ended: exit code 0"), std::string::npos) << text;
  EXPECT_EQ(Nexstat(), 0);
  ExpectNoEmulatorLeft();
}

// Another local user floods the game's port with connections: the call goes on, and the
// log has one line of the refusals, not one a connection.
TEST_F(NexaverseEndToEnd, AFloodOfConnectionsOnTheGamesPort) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  std::atomic<bool> done{false};
  std::atomic<int> made{0};
  std::thread flooder([&] {
    const int port_number = GamePort();
    for (int i = 0; i < 2000 && port_number != 0 && !done; ++i) {
      const int fd = testing_support::ConnectToLoopback(port_number);
      if (fd < 0) continue;
      ++made;
      close(fd);
    }
  });
  const CallResult result = Call(PlayingCaller(CallerWiring::kStdio));
  done = true;
  flooder.join();
  EXPECT_EQ(result.exit_code, 0) << result.err << Log();
  EXPECT_NE(result.received.find("hello"), std::string::npos) << Log();
  EXPECT_EQ(result.received.find("terminate called"), std::string::npos);
  EXPECT_GT(made.load(), 0);
  const std::string text = Log();
  size_t refusal_lines = 0;
  for (size_t at = 0; (at = text.find("refused", at)) != std::string::npos; ++at) ++refusal_lines;
  EXPECT_LE(refusal_lines, 2u) << text;  // the first one, and the count at the end
  EXPECT_NE(text.find("nexout ended: exit code 0"), std::string::npos) << text;
  ExpectNoEmulatorLeft();
}

// A caller whose terminal is UTF-8 reads the game as a CP437 caller does: the game's
// glyphs arrive as their characters, and what they type reaches the game in CP437.
TEST_F(NexaverseEndToEnd, AUtf8CallerReadsTheGameInTheirCharacterSet) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  environment["LINTEL_CHARSET"] = "utf8";
  CallerScript script = PlayingCaller(CallerWiring::kStdio);
  // The stand-in echoes: é comes back as é only if the game got CP437 130 and the relay
  // turned the game's 130 back into UTF-8; ╔ likewise as CP437 201.
  script.typing = {{Greeting(kRecord, 777), "\xc3\xa9\xe2\x95\x94"}, {"\xe2\x95\x94", "Q"}};
  const CallResult result = Call(script);
  EXPECT_EQ(result.exit_code, 0) << result.err << Log();
  const std::string after_greeting = result.received.substr(
      std::min(result.received.size(), result.received.find(Greeting(kRecord, 777))));
  EXPECT_NE(after_greeting.find("\xc3\xa9\xe2\x95\x94"), std::string::npos) << after_greeting;
  // Nothing of the game reached the caller as raw CP437.
  EXPECT_EQ(after_greeting.find('\x82'), std::string::npos);
  EXPECT_EQ(after_greeting.find('\xc9'), std::string::npos);
}

}  // namespace

namespace {

using namespace testing_support;

// A dial that fails starts no game: the caller is told in a line of ours, the log says why,
// the batch's copy-back still runs and nexout runs as after any game.
TEST_F(NexaverseEndToEnd, AFailedDialStartsNoGame) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  // The emulator through a wrapper that points the dial at a port nobody listens on. DOSBox
  // starts before the batch is written and runs it once the go-mark is there: the wrapper
  // has it wait for a mark of its own instead, made once the batch is changed.
  const auto wrapper = dir.path() / "dosbox-wrapper";
  WriteBytes(wrapper,
             "#!/bin/sh\n"
             "own=$(sed -n 's/^mount y \"\\(.*\\)\"$/\\1/p' \"$2\")\n"
             "sed -i 's/NEXAGO\\.FLG/TESTGO.FLG/g' \"$2\"\n"
             "(while [ ! -e \"$own/NEXAGO.FLG\" ]; do sleep 0.01; done\n"
             " sed -i 's/127\\.0\\.0\\.1:[0-9]*/127.0.0.1:1/' '" +
                 tree.DoorFile("nexagame.bat").string() +
                 "'\n"
                 " : > \"$own/TESTGO.FLG\") &\n"
                 "exec /usr/bin/dosbox \"$@\"\n");
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  environment["NEXAVERSE_EMULATOR_PATH"] = wrapper.string();
  const CallResult result = Call(CallerScript{});
  EXPECT_EQ(result.exit_code, 0) << result.err << Log();
  EXPECT_NE(result.received.find("The game could not be started. Please try again later."),
            std::string::npos);
  EXPECT_EQ(result.received.find("TW2002 stand-in"), std::string::npos);
  const std::string text = Log();
  EXPECT_NE(text.find("the dial failed"), std::string::npos) << text;
  EXPECT_EQ(text.find("nexaverse carries it out"), std::string::npos) << text;  // the batch did
  EXPECT_NE(text.find("nexout ended: exit code 0"), std::string::npos) << text;
  EXPECT_EQ(SectorIn(2), 333);  // as before the call: no game was played
  EXPECT_EQ(Nexstat(), 0);
  ExpectNoEmulatorLeft();
}

// The emulator starts while nexin holds its title. A nexin that fails, or a caller who hangs
// up during it, ends that emulator before it was given the game's files: no game, nothing
// copied into a universe, no emulator left, no batch of ours.
TEST_F(NexaverseEndToEnd, NoGameAfterANexinThatFailsOrACallerWhoLeftDuringIt) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  auto copied_in = [&] {
    std::vector<std::string> found;
    for (const std::string& universe : tree.universe_dirs) {
      for (const auto& entry : std::filesystem::directory_iterator(tree.Host(universe))) {
        std::string name = entry.path().filename().string();
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "twgame.log" || name == "twcorp.dat" || name == "fedbount.dat")
          found.push_back(entry.path().string());
      }
    }
    return found;
  };
  ASSERT_TRUE(copied_in().empty());
  // After the title's second, when nexin finishes the caller's last move, it finds the move's
  // journal unreadable and fails.
  WriteBytes(tree.DoorFile("nexmove.17"), "not a journal\r\n");
  CallerScript failing;
  failing.wiring = CallerWiring::kSocket;
  const CallResult failed = Call(failing);
  EXPECT_EQ(failed.exit_code, 1) << failed.err << Log();
  std::string text = Log();
  for (const char* step :
       {"emulator started (pid", "nexin ended: exit code 1",
        "nexin failed: the game is not started", "the emulator was ended before the game"})
    EXPECT_NE(text.find(step), std::string::npos) << step << "\n" << text;
  EXPECT_EQ(failed.received.find("TW2002 stand-in"), std::string::npos);
  EXPECT_TRUE(copied_in().empty()) << copied_in().front();
  EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexagame.bat")));
  ExpectNoEmulatorLeft();
  std::filesystem::remove(tree.DoorFile("nexmove.17"));

  // The caller hangs up during the title's second, most of a second after the call began.
  std::filesystem::remove(log);
  CallerScript leaving;
  leaving.wiring = CallerWiring::kSocket;
  CallerScript::Keys hang_up{"Nexaverse", "", true};
  hang_up.after_ms = 800;
  leaving.typing = {hang_up};
  const CallResult left = Call(leaving);
  EXPECT_EQ(left.exit_code, 0) << left.err << Log();
  text = Log();
  for (const char* step :
       {"emulator started (pid", "nexin ended: exit code 0",
        "the caller left before the game started", "the emulator was ended before the game"})
    EXPECT_NE(text.find(step), std::string::npos) << step << "\n" << text;
  EXPECT_EQ(text.find("the game's files are written"), std::string::npos) << text;
  EXPECT_TRUE(copied_in().empty()) << copied_in().front();
  EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexagame.bat")));
  EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("tw2002.bat")));
  EXPECT_EQ(SectorIn(2), 333);
  EXPECT_EQ(Nexstat(), 0);
  ExpectNoEmulatorLeft();
}

}  // namespace

namespace {

using namespace testing_support;

struct CheckRun {
  int exit_code = -1;
  std::string out;
};

// `nexaverse --check`, as the sysop runs it at a shell.
class SelfCheck : public NexaverseEndToEnd {
 protected:
  CheckRun Check(const std::vector<std::string>& arguments) {
    std::string command = "env -i";
    for (const auto& [key, value] : environment) command += " '" + key + "=" + value + "'";
    command += " " + kBin + "/nexaverse --check --config '" + settings.string() + "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    CheckRun run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    run.exit_code = WEXITSTATUS(pclose(pipe));
    return run;
  }
};

TEST_F(SelfCheck, AGoodSetUpPassesEveryStepThroughDosbox) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  const CheckRun run = Check({node.string()});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  for (const char* step : {"settings", "the drive map", "the doors' configuration", "universe 3",
                           "one folder per universe", "the game's lock", "the log",
                           "round trip made): ok", "its drop file names Kirk): ok"})
    EXPECT_NE(run.out.find(step), std::string::npos) << step << "\n" << run.out;
  EXPECT_NE(run.out.find("steps ok"), std::string::npos) << run.out;
  EXPECT_NE(Log().find("nexaverse --check: this line reached the log"), std::string::npos);
  // It left nothing behind: no game ran, no file of a call is there.
  EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexlog.dat")));
  EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexagame.bat")));
}

TEST_F(SelfCheck, EachWrongStepSaysWhatAndHowToMendIt) {
  if (!HaveDosbox()) GTEST_SKIP() << "needs Debian's dosbox and nasm";
  struct Case {
    const char* what;
    std::function<void()> fault;
    std::vector<std::string> arguments;
    const char* step;
    const char* mend;
  };
  const std::string good_settings = ReadBytes(settings);
  const Case cases[] = {
      {"a wrong key",
       [&] { WriteBytes(settings, good_settings + "NEXAVERSE_BUSYWAIT=5\n"); },
       {},
       "settings",
       "correct that setting"},
      {"the doors' configuration missing",
       [&] { std::filesystem::remove(tree.Host(tree.config_dos)); },
       {},
       "the doors' configuration",
       "NEXAVERSE_CONFIG names"},
      {"a universe without TWDATA.DAT",
       [&] { std::filesystem::remove(tree.Players(2)); },
       {},
       "universe 2",
       "the game's own installer"},
      {"a log that cannot be used",
       [&] { environment["NEXAVERSE_LOG"] = "/no/such/folder/nexaverse.log"; },
       {},
       "the log",
       "syslog daemon"},
      {"an emulator that is no emulator",
       [&] { environment["NEXAVERSE_EMULATOR_PATH"] = "/bin/true"; },
       {},
       "the emulator /bin/true",
       "NEXAVERSE_EMULATOR_PATH"},
      {"a node directory without a drop file",
       [&] { std::filesystem::remove(node / "DOOR.SYS"); },
       {"NODE"},
       "the node directory",
       "drop file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto saved_environment = environment;
    const std::string saved_config = ReadBytes(tree.Host(tree.config_dos));
    const std::string saved_players = ReadBytes(tree.Players(2));
    const std::string saved_drop = ReadBytes(node / "DOOR.SYS");
    c.fault();
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments)
      if (argument == "NODE") argument = node.string();
    const CheckRun run = Check(arguments);
    EXPECT_EQ(run.exit_code, 1) << run.out;
    // The failing step's line, and its mend on the next.
    const std::string lines = "\n" + run.out;
    const size_t at = lines.find(std::string("\n") + c.step);
    ASSERT_NE(at, std::string::npos) << run.out;
    const size_t mend = run.out.find("    mend: ", at);
    ASSERT_NE(mend, std::string::npos) << run.out;
    EXPECT_NE(run.out.substr(mend, run.out.find('\n', mend) - mend).find(c.mend), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("steps failed"), std::string::npos) << run.out;
    environment = saved_environment;
    WriteBytes(settings, good_settings);
    WriteBytes(tree.Host(tree.config_dos), saved_config);
    WriteBytes(tree.Players(2), saved_players);
    WriteBytes(node / "DOOR.SYS", saved_drop);
  }
}

}  // namespace

namespace {

using namespace testing_support;

// A set-up fault that would keep nexout from mirroring the game's results closes the game
// before the caller plays: they are told so, the log says why, nothing is written.
TEST_F(NexaverseEndToEnd, ASetUpFaultClosesTheGameBeforeTheCallerPlays) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<ScopedMount>()> fault;
    const char* logged;
  };
  const Case cases[] = {
      {"a universe line naming a missing folder",
       [&] {
         std::filesystem::rename(tree.Host(tree.universe_dirs[2]), dir.path() / "moved");
         return nullptr;
       },
       "universe 3 (C:\\TW\\UNIV3\\): "},
      {"a TWDATA.DAT the door may not write",
       [&] { return ScopedMount::ReadOnly(tree.Players(2)); }, "universe 2 (C:\\TW\\UNIV2\\): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(log);
    const std::string players_before = ReadBytes(tree.Players(1));
    const auto mount = c.fault();
    if (std::string(c.what).find("may not write") != std::string::npos && !mount) {
      GTEST_SKIP() << "this machine does not let us mount";
    }
    const CallResult result = Call(CallerScript{});
    EXPECT_EQ(result.exit_code, 2) << result.err << Log();
    EXPECT_NE(result.received.find("The game is closed for maintenance. Please try again later."),
              std::string::npos);
    const std::string text = Log();
    EXPECT_NE(text.find(std::string("the game is closed: ") + c.logged), std::string::npos) << text;
    EXPECT_NE(text.find("mend: "), std::string::npos) << text;
    EXPECT_EQ(text.find("nexin"), std::string::npos) << text;
    EXPECT_EQ(text.find("emulator started"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexlog.dat")));
    EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("tw2002.bat")));
    EXPECT_EQ(ReadBytes(tree.Players(1)), players_before);
    if (std::filesystem::exists(dir.path() / "moved"))
      std::filesystem::rename(dir.path() / "moved", tree.Host(tree.universe_dirs[2]));
  }
}

}  // namespace
