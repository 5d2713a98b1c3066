// DOOR32.SYS as today's BBS packages write it: what the record gets and which line the door
// opens. That it is never written back, its absence and its name are in the drop-file
// tables of writeback_test.cpp and start_door_test.cpp, the game's DOOR.SYS made from it in
// game_drop_file_test.cpp.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lintel/drop_files/drop_files.h"
#include "lintel/errors.h"
#include "lintel/lintel.h"
#include "tests/support/door_fixture.h"
#include "tests/unit/core_samples.h"

namespace {

using lintel::CallRecord;
using testing_support::DoorFixture;
using testing_support::ReadBytes;
using testing_support::WriteLines;
namespace drop_files = lintel::drop_files;

// The clock every fixture here starts from. The expected LogonTimeText of "14:40" is this hour and
// minute, since no line of the sample files carries a time of day, so changing one means changing
// the other.
const platform::LocalTime kStart{1993, 12, 20, 14, 40, 5};
// The descriptor is known only once the pair is open, so the table holds this mark both in the
// handle line and in the expected channel, and WithSocket fills in both from the same number.
constexpr char kSocket[] = "{socket}";  // replaced by a real socket's descriptor

// One end of a socket pair, open for the test's length: a handle a BBS hands down.
class HandedDownSocket {
 public:
  HandedDownSocket() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0); }
  ~HandedDownSocket() {
    close(ends_[0]);
    close(ends_[1]);
  }
  // A copy would close the same two descriptors a second time, by when the numbers might belong to
  // something else.
  HandedDownSocket(const HandedDownSocket&) = delete;
  HandedDownSocket& operator=(const HandedDownSocket&) = delete;
  // The other end is never used, but it stays open too, so the handed-down end does not look hung
  // up.
  int fd() const { return ends_[1]; }

 private:
  // -1 until socketpair fills them in: if it fails, the test only records that and the destructor
  // then closes no real descriptor.
  int ends_[2] = {-1, -1};
};

// Packages() fills this in by position, so a member added or moved here must be added or moved in
// every row there.
struct Package {
  const char* what;
  std::vector<std::string> lines;
  // Both "\r\n" and a bare "\n" occur among the rows, and the record must come out the same from
  // either.
  std::string line_end;
  // What the record gets.
  std::string name;
  std::string alias;
  // Wider than the minutes and the node: one row has 70000, which must arrive whole.
  int32_t security;
  // Held to the 16-bit maximum: the row with 40000 minutes expects 32767, not a wrapped negative
  // number.
  int16_t minutes_left;
  // 0 when the file ends before its eleventh line, as in the short file.
  int16_t node;
  std::string speed;
  // Compared with AnsiFromDropFile: 0 when the tenth line is 0 or absent, -1 for the 1 and 3 used
  // in the other rows.
  int16_t colour;
  // Which line opens: the port (-1: none, a local call) and the drop file's channel.
  int port;
  // Empty for a serial port. It is not compared for a local call, where no port opens.
  std::string channel;
};

// Besides the packages, the rows hold the edge cases: a short file, numbers too large for 16 bits,
// a handle (987) that must not be an open socket in the test process, and values with blanks
// around them, where "  Data  " becomes "Data" and an alias of one blank becomes empty.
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

// Replaces the first mark only and returns text without one unchanged. With descriptor 5,
// "telnet:fd:{socket}" becomes "telnet:fd:5", and " {socket} " becomes " 5 " with its blanks kept.
std::string WithSocket(std::string text, int fd) {
  const size_t at = text.find(kSocket);
  if (at != std::string::npos) text.replace(at, std::string(kSocket).size(), std::to_string(fd));
  return text;
}

class Door32Door : public ::testing::Test {
 protected:
  // Only the configuration is written here. Each test writes BBS/DOOR32.SYS itself, and sets any
  // environment variable, before it calls Start.
  Door32Door() { core_samples::WriteConfig(fixture, "C:\\BBS\\DOOR32.SYS"); }
  int Start() {
    fixture.MakeDoor("CONFIG.CFG");
    return fixture.Run([](lintel::Door& door) { lintel::StartDoor(door); });
  }
  // Looks for the part anywhere in any note, so a test need not know the note's full wording or
  // its place among the others.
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
    // Declared before the fixture and so destroyed after it: the descriptor stays open as long as
    // the door that was given it.
    HandedDownSocket socket;
    // A fresh fixture for each package, in place of the class's own, so that no port, note or
    // record of the previous run can satisfy this one's checks.
    DoorFixture one{kStart};
    core_samples::WriteConfig(one, "C:\\BBS\\DOOR32.SYS");
    std::vector<std::string> lines;
    for (const std::string& line : package.lines) lines.push_back(WithSocket(line, socket.fd()));
    WriteLines(one.Path("BBS/DOOR32.SYS"), lines, package.line_end);
    one.MakeDoor("CONFIG.CFG");
    // A failure here ends the whole test, not just this package, and prints the door's error log
    // to show why.
    ASSERT_EQ(one.Run([](lintel::Door& door) { lintel::StartDoor(door); }), lintel::kExitOrderly)
        << ReadBytes(one.Path("LINTEL.ERR"));
    const CallRecord& record = one.door().call;
    EXPECT_EQ(record.DropFileType, drop_files::kDoor32Sys);
    EXPECT_EQ(record.UserName, package.name);
    EXPECT_EQ(record.UserAlias, package.alias);
    EXPECT_EQ(record.SecurityLevel, package.security);
    EXPECT_EQ(record.MinutesLeftAtStart, package.minutes_left);
    EXPECT_EQ(record.NodeNumber, package.node);
    EXPECT_EQ(record.ConnectSpeed, package.speed);
    EXPECT_EQ(record.AnsiFromDropFile, package.colour);
    // The expected port decides this as well: -1, no port opened, must go with local mode.
    EXPECT_EQ(record.LocalMode, package.port < 0 ? 1 : 0);
    EXPECT_EQ(record.LocalDisplay, -1);
    EXPECT_EQ(record.TimesOn, 1);
    EXPECT_EQ(record.LogonTimeText, "14:40");
    EXPECT_EQ(one.ports.last_port, package.port);
    // The settings mean something only if a port was opened. A serial port is checked too, and
    // must have an empty channel.
    if (package.port > 0) {
      EXPECT_EQ(one.ports.last_settings.channel, WithSocket(package.channel, socket.fd()));
    }
    // The sysop is told which line and why.
    ASSERT_FALSE(one.sysop_notes.empty());
    EXPECT_NE(one.sysop_notes.front().find("DOOR32.SYS comm type"), std::string::npos);
    // The note must come first and be word for word the reason kept in the record.
    EXPECT_EQ(one.sysop_notes.front(), record.LineChoiceText);
  }
}

// The handle is a real open socket, which alone would give "telnet:fd:" and its number. The empty
// channel therefore shows that the variable, not the drop file, chose the line.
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

// ---- The line chosen from the lines alone ----------------------------------------------------

struct LineChoice {
  int16_t comm_type;
  // Wider than the port, so that 99999 can be given and seen to be held to 32767.
  int32_t handle;
  std::string explicit_com1;
  // 0 for a local call, unlike Package::port, which is -1 when nothing was opened.
  int16_t port;
  std::string channel;
  std::string speed;  // "LOCAL" for a local call, else as read
};

TEST(Door32Line, CommTypeAndHandleGiveTheLine) {
  // Only descriptor 7 is a socket here.
  bool (*is_socket)(int) = [](int fd) { return fd == 7; };
  // Comm type 2 with handle 7 gives the socket, while 8, 0 and -1 fall back to stdio. For type 1
  // the handle is the port number, with 0 raised to 1. Type 0 is local even though 7 is a socket.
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
    platform::Environment environment;
    // An empty string in the table means the variable is not set at all, rather than set to
    // nothing.
    if (!choice.explicit_com1.empty()) environment["LINTEL_COM1"] = choice.explicit_com1;
    const platform::DosFiles files(environment);
    CallRecord call;
    // Reads the lines straight into a record, with no door run and no port opened. Three lines are
    // enough for the choice, and the socket test is passed in, so no real descriptor is needed.
    drop_files::ReadLines(
        *drop_files::FormatOfType(drop_files::kDoor32Sys), call,
        {std::to_string(choice.comm_type), std::to_string(choice.handle), "38400"},
        {.files = files, .now = kStart, .is_open_socket = is_socket});
    EXPECT_EQ(call.ComPort, choice.port);
    EXPECT_EQ(call.LineChannel, choice.channel);
    EXPECT_EQ(call.ConnectSpeed, choice.speed);
    EXPECT_FALSE(call.LineChoiceText.empty());
  }
}

}  // namespace
