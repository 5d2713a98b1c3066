// DOOR32.SYS as today's BBS packages write it: what the record gets, which line the door
// opens, that the file is never written back, and the game's DOOR.SYS made from it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lintel/boxit.h"
#include "lintel/errors.h"
#include "lintel/getsys.h"
#include "lintel/lintel.h"
#include "lintel/putsys.h"
#include "tests/support/door_fixture.h"
#include "tests/unit/core_samples.h"

namespace {

using lintel::CallRecord;
using testing_support::DoorFixture;
using testing_support::ReadBytes;
using testing_support::SplitCrLf;
using testing_support::WriteLines;

const platform::LocalTime kStart{1993, 12, 20, 14, 40, 5};
constexpr char kSocket[] = "{socket}";  // replaced by a real socket's descriptor

// One end of a socket pair, open for the test's length: a handle a BBS hands down.
class HandedDownSocket {
 public:
  HandedDownSocket() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0); }
  ~HandedDownSocket() {
    close(ends_[0]);
    close(ends_[1]);
  }
  HandedDownSocket(const HandedDownSocket&) = delete;
  HandedDownSocket& operator=(const HandedDownSocket&) = delete;
  int fd() const { return ends_[1]; }

 private:
  int ends_[2] = {-1, -1};
};

struct Package {
  const char* what;
  std::vector<std::string> lines;
  std::string line_end;
  // What the record gets.
  std::string name;
  std::string alias;
  int32_t security;
  int16_t minutes_left;
  int16_t node;
  std::string speed;
  int16_t colour;
  // Which line opens: the port (-1: none, a local call) and the drop file's channel.
  int port;
  std::string channel;
};

std::vector<Package> Packages() {
  return {
      {"Synchronet, a socket door",
       {"2", kSocket, "115200", "Synchronet 3.20a", "42", "James Kirk", "Kirk", "90", "57", "1",
        "2"},
       "\r\n",
       "James Kirk",
       "Kirk",
       90,
       57,
       2,
       "115200",
       -1,
       1,
       "telnet:fd:{socket}"},
      {"Mystic on Linux, a stdio door (handle 0)",
       {"2", "0", "38400", "Mystic BBS v1.12 A49", "7", "Jean-Luc Picard", "Picard", "255", "120",
        "1", "1"},
       "\n",
       "Jean-Luc Picard",
       "Picard",
       255,
       120,
       1,
       "38400",
       -1,
       1,
       "stdio"},
      {"older ENiGMA, a stdio door (handle -1)",
       {"2", "-1", "115200", "ENiGMA-BBS", "3", "Kathryn Janeway", "Janeway", "30", "45", "1", "4"},
       "\n",
       "Kathryn Janeway",
       "Janeway",
       30,
       45,
       4,
       "115200",
       -1,
       1,
       "stdio"},
      {"WWIV, a socket door",
       {"2", kSocket, "38400", "WWIV 5.9", "12", "Benjamin Sisko", "Sisko", "100", "30", "1", "3"},
       "\r\n",
       "Benjamin Sisko",
       "Sisko",
       100,
       30,
       3,
       "38400",
       -1,
       1,
       "telnet:fd:{socket}"},
      {"Talisman, a socket door, RIP emulation",
       {"2", kSocket, "57600", "Talisman v0.52", "1", "Hikaru Sulu", "Sulu", "20", "15", "3", "6"},
       "\r\n",
       "Hikaru Sulu",
       "Sulu",
       20,
       15,
       6,
       "57600",
       -1,
       1,
       "telnet:fd:{socket}"},
      {"Maximus, a serial caller on port 2",
       {"1", "2", "19200", "Maximus 3.04", "9", "Nyota Uhura", "Uhura", "50", "60", "1", "2"},
       "\r\n",
       "Nyota Uhura",
       "Uhura",
       50,
       60,
       2,
       "19200",
       -1,
       2,
       ""},
      {"a local call",
       {"0", "0", "0", "Synchronet 3.20a", "1", "Sysop Sam", "Sam", "255", "999", "1", "1"},
       "\r\n",
       "Sysop Sam",
       "Sam",
       255,
       999,
       1,
       "LOCAL",
       -1,
       -1,
       ""},
      {"plain ASCII, emulation 0",
       {"2", "0", "9600", "Mystic BBS v1.12 A49", "5", "Leonard McCoy", "Bones", "10", "20", "0",
        "2"},
       "\n",
       "Leonard McCoy",
       "Bones",
       10,
       20,
       2,
       "9600",
       0,
       1,
       "stdio"},
      {"a short file, no emulation nor node",
       {"2", "0", "38400", "Mystic BBS v1.12 A49", "5", "Pavel Chekov", "Chekov", "10", "20"},
       "\n",
       "Pavel Chekov",
       "Chekov",
       10,
       20,
       0,
       "38400",
       0,
       1,
       "stdio"},
      {"a handle of 3 or more that is no socket here",
       {"2", "987", "38400", "WWIV 5.9", "5", "Montgomery Scott", "Scotty", "70000", "40000", "1",
        "1"},
       "\r\n",
       "Montgomery Scott",
       "Scotty",
       70000,
       32767,
       1,
       "38400",
       -1,
       1,
       "stdio"},
      {"blanks around the values",
       {" 2 ", " " + std::string(kSocket) + " ", " 38400 ", " WWIV ", " 5 ", "  Data  ", " ", " 1 ",
        " 9 ", " 1 ", " 2 "},
       "\r\n",
       "Data",
       "",
       1,
       9,
       2,
       "38400",
       -1,
       1,
       "telnet:fd:{socket}"},
  };
}

std::string WithSocket(std::string text, int fd) {
  const size_t at = text.find(kSocket);
  if (at != std::string::npos) text.replace(at, std::string(kSocket).size(), std::to_string(fd));
  return text;
}

class Door32Door : public ::testing::Test {
 protected:
  Door32Door() { core_samples::WriteConfig(fixture, "C:\\BBS\\DOOR32.SYS"); }
  int Start() {
    fixture.MakeDoor("CONFIG.CFG");
    return fixture.Run([](lintel::Door& door) { lintel::StartDoor(door); });
  }
  const CallRecord& call() { return fixture.door().call; }
  bool Noted(const std::string& part) const {
    for (const std::string& note : fixture.sysop_notes) {
      if (note.find(part) != std::string::npos) return true;
    }
    return false;
  }

  DoorFixture fixture{kStart};
};

TEST_F(Door32Door, EachPackagesFileGivesTheRecordAndTheLine) {
  for (const Package& package : Packages()) {
    SCOPED_TRACE(package.what);
    HandedDownSocket socket;
    DoorFixture one{kStart};
    core_samples::WriteConfig(one, "C:\\BBS\\DOOR32.SYS");
    std::vector<std::string> lines;
    for (const std::string& line : package.lines) lines.push_back(WithSocket(line, socket.fd()));
    WriteLines(one.Path("BBS/DOOR32.SYS"), lines, package.line_end);
    one.MakeDoor("CONFIG.CFG");
    ASSERT_EQ(one.Run([](lintel::Door& door) { lintel::StartDoor(door); }), lintel::kExitOrderly)
        << ReadBytes(one.Path("LINTEL.ERR"));
    const CallRecord& record = one.door().call;
    EXPECT_EQ(record.DropFileType, lintel::kDoor32Sys);
    EXPECT_EQ(record.UserName, package.name);
    EXPECT_EQ(record.UserAlias, package.alias);
    EXPECT_EQ(record.SecurityLevel, package.security);
    EXPECT_EQ(record.MinutesLeftAtStart, package.minutes_left);
    EXPECT_EQ(record.NodeNumber, package.node);
    EXPECT_EQ(record.ConnectSpeed, package.speed);
    EXPECT_EQ(record.AnsiFromDropFile, package.colour);
    EXPECT_EQ(record.LocalMode, package.port < 0 ? 1 : 0);
    EXPECT_EQ(record.LocalDisplay, -1);
    EXPECT_EQ(record.TimesOn, 1);
    EXPECT_EQ(record.LogonTimeText, "14:40");
    EXPECT_EQ(one.ports.last_port, package.port);
    if (package.port > 0) {
      EXPECT_EQ(one.ports.last_settings.channel, WithSocket(package.channel, socket.fd()));
    }
    // The sysop is told which line and why.
    ASSERT_FALSE(one.sysop_notes.empty());
    EXPECT_NE(one.sysop_notes.front().find("DOOR32.SYS comm type"), std::string::npos);
    EXPECT_EQ(one.sysop_notes.front(), record.LineChoiceText);
  }
}

TEST_F(Door32Door, AnExplicitLintelCom1Wins) {
  HandedDownSocket socket;
  WriteLines(fixture.Path("BBS/DOOR32.SYS"), {"2", std::to_string(socket.fd()), "38400",
                                              "Synchronet", "1", "A B", "AB", "1", "9", "1", "1"});
  fixture.SetEnv("LINTEL_COM1", "/dev/ttyS0");
  ASSERT_EQ(Start(), lintel::kExitOrderly);
  EXPECT_EQ(fixture.ports.last_port, 1);
  EXPECT_EQ(fixture.ports.last_settings.channel, "");
  EXPECT_TRUE(Noted("LINTEL_COM1=/dev/ttyS0 is set and wins"));
}

TEST_F(Door32Door, TheFileIsLeftAsTheBbsWroteIt) {
  const std::string bytes = "2\n0\n38400\nMystic\n7\nJ K\nJK\n10\n30\n1\n1\n";
  testing_support::WriteBytes(fixture.Path("BBS/DOOR32.SYS"), bytes);
  fixture.MakeDoor("CONFIG.CFG");
  ASSERT_EQ(fixture.Run([&](lintel::Door& door) {
    lintel::StartDoor(door);
    fixture.clock.AdvanceMinutes(12);
    lintel::ExitDoor(door, "N");
  }),
            lintel::kExitOrderly);
  EXPECT_EQ(ReadBytes(fixture.Path("BBS/DOOR32.SYS")), bytes);
  EXPECT_FALSE(core_samples::BannerShown(fixture.screen, lintel::EncodeAttribute(31, 4)));
  EXPECT_FALSE(std::filesystem::exists(fixture.Path("LINTEL.ERR")));
}

TEST_F(Door32Door, AnAbsentFileStopsWithItsLocation) {
  ASSERT_EQ(Start(), lintel::kExitReported);
  EXPECT_NE(ReadBytes(fixture.Path("LINTEL.ERR")).find("ERROR #  53  in Line 140 "),
            std::string::npos);
}

// The name is chosen by its end like the others; DOOR32.SYS is not DOOR.SYS.
TEST_F(Door32Door, TheNameChoosesTheReader) {
  WriteLines(fixture.Path("BBS/NODE1/DOOR32.SYS"),
             {"2", "0", "38400", "Mystic", "1", "A B", "AB", "1", "9", "1", "1"});
  core_samples::WriteConfig(fixture, "c:\\bbs\\node1\\door32.sys");
  ASSERT_EQ(Start(), lintel::kExitOrderly);
  EXPECT_EQ(call().DropFileType, lintel::kDoor32Sys);
}

// ---- The line choice on its own --------------------------------------------------------------

struct LineChoice {
  int16_t comm_type;
  int32_t handle;
  std::string explicit_com1;
  int16_t port;
  std::string channel;
  std::string speed;  // "LOCAL" for a local call, else as read
};

TEST(ChooseDoor32Line, CommTypeAndHandleGiveTheLine) {
  // Only descriptor 7 is a socket here.
  const auto is_socket = [](int fd) { return fd == 7; };
  const std::vector<LineChoice> choices = {
      {2, 7, "", 1, "telnet:fd:7", "38400"},
      {2, 8, "", 1, "stdio", "38400"},
      {2, 0, "", 1, "stdio", "38400"},
      {2, -1, "", 1, "stdio", "38400"},
      {2, 7, "fd:9", 1, "", "38400"},
      {5, 7, "", 1, "telnet:fd:7", "38400"},  // a later comm type is handed over the same way
      {1, 3, "", 3, "", "38400"},
      {1, 0, "", 1, "", "38400"},
      {1, 99999, "", 32767, "", "38400"},
      {0, 7, "", 0, "", "LOCAL"},
  };
  for (const LineChoice& choice : choices) {
    SCOPED_TRACE(std::to_string(choice.comm_type) + " " + std::to_string(choice.handle) + " " +
                 choice.explicit_com1);
    CallRecord call;
    lintel::ApplyDoor32Lines(
        call, {std::to_string(choice.comm_type), std::to_string(choice.handle), "38400"}, kStart);
    lintel::ChooseDoor32Line(call, choice.explicit_com1, is_socket);
    EXPECT_EQ(call.ComPort, choice.port);
    EXPECT_EQ(call.LineChannel, choice.channel);
    EXPECT_EQ(call.ConnectSpeed, choice.speed);
    EXPECT_FALSE(call.LineChoiceText.empty());
  }
}

// ---- The game's DOOR.SYS ---------------------------------------------------------------------

// The DOOR.SYS written for the DOS game from a call that DOOR32.SYS gave.
class GameDoorSys : public Door32Door {};

TEST_F(GameDoorSys, Has52LinesAndReadsBackTheSameCall) {
  CallRecord call;
  lintel::ApplyDoor32Lines(
      call,
      {"2", "5", "115200", "Synchronet 3.20a", "42", "James Kirk", "Kirk", "90", "57", "1", "2"},
      kStart);
  call.MinutesLeft = 50;
  call.SysopName = "Sam Sysop";
  std::filesystem::create_directories(fixture.Path("NODE2"));
  lintel::Door& door = fixture.MakeDoor("CONFIG.CFG");
  lintel::WriteGameDoorSys(door.files(), call, "C:\\NODE2\\DOOR.SYS");

  const std::string bytes = ReadBytes(fixture.Path("NODE2/DOOR.SYS"));
  const std::vector<std::string> lines = SplitCrLf(bytes);
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  EXPECT_EQ(lines[0], "COM1:");
  EXPECT_EQ(lines[17], "3000");  // seconds left
  EXPECT_EQ(lines[19], "GR");

  CallRecord game;
  lintel::ApplyDoorSysLines(game, lines, kStart);
  EXPECT_EQ(game.ComPort, 1);
  EXPECT_EQ(game.ConnectSpeed, "115200");
  EXPECT_EQ(game.PortSpeed, "115200");
  EXPECT_EQ(game.DataBits, 8);
  EXPECT_EQ(game.NodeNumber, 2);
  EXPECT_EQ(game.UserName, "James Kirk");
  EXPECT_EQ(game.UserAlias, "Kirk");
  EXPECT_EQ(game.SecurityLevel, 90);
  EXPECT_EQ(game.MinutesLeftAtStart, 50);
  EXPECT_EQ(game.UserRecordNumber, 42);
  EXPECT_EQ(game.AnsiFromDropFile, -1);
  EXPECT_EQ(game.LocalDisplay, -1);
  EXPECT_EQ(game.TimesOn, 1);
  EXPECT_EQ(game.LogonTimeText, "14:40");
  EXPECT_EQ(game.LogonMinute, 880);
  // What was read writes the same 52 lines again (line 19 goes back as the minutes left).
  game.MinutesLeft = game.MinutesLeftAtStart;
  EXPECT_EQ(lintel::DoorSysLines(game, lintel::DoorSysLength::kAllLines), lines);
}

TEST_F(GameDoorSys, SaysNgForAnAsciiCaller) {
  CallRecord call;
  lintel::ApplyDoor32Lines(call, {"2", "0", "9600", "Mystic", "1", "A B", "", "1", "9", "0", "1"},
                           kStart);
  lintel::Door& door = fixture.MakeDoor("CONFIG.CFG");
  lintel::WriteGameDoorSys(door.files(), call, "C:\\DOOR.SYS");
  const std::vector<std::string> lines = SplitCrLf(ReadBytes(fixture.Path("DOOR.SYS")));
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[19], "NG");
  EXPECT_EQ(lines[35], "");  // no alias: an empty line, not the end of the file
}

TEST_F(GameDoorSys, FailsAtTheWritersLocation) {
  lintel::Door& door = fixture.MakeDoor("CONFIG.CFG");
  try {
    lintel::WriteGameDoorSys(door.files(), CallRecord{}, "C:\\NO\\SUCH\\DIR\\DOOR.SYS");
    FAIL() << "written into a folder that is not there";
  } catch (const platform::RuntimeError& failure) {
    EXPECT_EQ(failure.location(), std::optional<int>(lintel::location::kDoorSysWrite));
    EXPECT_EQ(failure.number(), 76);
  }
}

}  // namespace
