// nexaverse's log: syslog reached on a socket of the test's own, and the fallback file when it
// cannot be (no daemon, a daemon gone mid-call), with its place settled once and said once.
#include "launcher/event_log.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/door_fixture.h"

namespace {

using testing_support::ReadBytes;
using testing_support::TempDir;

// A syslog daemon's socket: bound at `path`, read by the test.
class Daemon {
 public:
  Daemon(const std::string& path, int type) : type_(type) {
    fd_ = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and the copy stops one byte short of the array, so the path
    // stays terminated; a longer path would be cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // bind creates the socket file and fails if the path already exists, so a test that starts a
    // second daemon at one path removes the file first.
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    if (type == SOCK_STREAM) {
      // Once the socket listens, the kernel completes a client's connection without waiting for
      // accept. The log can therefore connect and write before the same thread calls Receive.
      EXPECT_EQ(listen(fd_, 4), 0);
    }
    LimitWait(fd_);
  }
  ~Daemon() { Stop(); }
  // What arrived, waiting for it (2 s at most): one datagram, or what a stream connection
  // sent so far.
  std::string Receive() {
    int from = fd_;
    if (type_ == SOCK_STREAM) {
      // The connection is accepted at the first Receive and kept, so later calls go on reading the
      // same stream.
      if (client_ < 0) client_ = accept(fd_, nullptr, nullptr);
      from = client_;
    }
    // The time limit belongs to a socket, and an accepted connection is a new one that needs its
    // own.
    LimitWait(from);
    char buffer[4096];
    const ssize_t got = recv(from, buffer, sizeof buffer, 0);
    // A timeout, an error and a closed connection all come back as an empty string, which the
    // caller's check then reports as a missing line.
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
  }
  // The daemon ends; its socket file stays behind, as a crashed daemon's does.
  void Stop() {
    if (client_ >= 0) close(client_);
    if (fd_ >= 0) close(fd_);
    // Resetting both to -1 lets Stop run again from the destructor without closing a descriptor
    // number that may since have been reused.
    client_ = fd_ = -1;
  }

 private:
  // A line that never comes fails the test instead of holding it.
  static void LimitWait(int fd) {
    const timeval wait{2, 0};
    EXPECT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait), 0);
  }

  int type_;
  int fd_ = -1;
  int client_ = -1;
};

class EventLogTest : public ::testing::Test {
 protected:
  // The folders exist from the start but nothing is bound at the socket path, so syslog is
  // unreachable until a test creates a Daemon there.
  EventLogTest() {
    std::filesystem::create_directories(dir.path() / "var");
    std::filesystem::create_directories(door());
    std::filesystem::create_directories(node());
    places.syslog_socket = (dir.path() / "log").string();
    places.system_file = (dir.path() / "var" / "nexaverse.log").string();
    places.early_folder = node();
  }
  // A failure to open is reported here and gives null. The notices go to the fixture, so the log
  // must end before the fixture does; the tests hold it in a local.
  std::unique_ptr<launcher::EventLog> Open(const std::string& setting = "syslog") {
    auto log = launcher::OpenEventLog(setting, places, Notice());
    EXPECT_TRUE(log) << log.failure().text();
    return log ? std::move(*log) : nullptr;
  }
  launcher::LogNotice Notice() {
    // The line is copied into a string, since the view need not outlive the call.
    return [this](std::string_view line) { notices.emplace_back(line); };
  }
  std::string door() const { return (dir.path() / "door").string(); }
  std::string node() const { return (dir.path() / "node").string(); }
  // The file's lines without their time stamps and process ids.
  static std::vector<std::string> Lines(const std::string& path) {
    // Holds each line to its full form, "2026-12-20 21:04:10 nexaverse[1]: " for example; what
    // follows the match is the message the tests compare.
    const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d nexaverse\[\d+\]: )");
    std::vector<std::string> lines;
    std::string text = ReadBytes(path);
    // Whole lines are cut from the front until no newline is left. Anything remaining is a line
    // without its end, which the check after the loop reports.
    for (size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1)) {
      const std::string line = text.substr(0, end);
      std::smatch found;
      EXPECT_TRUE(std::regex_search(line, found, stamp)) << line;
      lines.push_back(found.suffix());
    }
    EXPECT_EQ(text, "");  // every line whole
    return lines;
  }
  std::string Unreachable(const std::string& why) const {
    return "syslog unreachable (" + places.syslog_socket + ": " + why + ")";
  }

  TempDir dir;
  launcher::LogPlaces places;
  std::vector<std::string> notices;
};

TEST_F(EventLogTest, ADatagramDaemonGetsEachLineAsSyslogWordsIt) {
  Daemon daemon(places.syslog_socket, SOCK_DGRAM);
  auto log = Open();
  log->Write("call on node /bbs/node1 for Kirk");
  // In syslog's numbering <14> is facility 1 (user) times 8 plus severity 6 (info). The day is
  // padded with a blank, hence [ 123]. The whole datagram must match, so no newline or NUL may
  // follow the text.
  EXPECT_TRUE(std::regex_match(
      daemon.Receive(), std::regex(R"(<14>[A-Z][a-z]{2} [ 123]\d \d\d:\d\d:\d\d nexaverse\[\d+\]: )"
                                   R"(call on node /bbs/node1 for Kirk)")));
  // Learning the door directory does not move a log whose daemon answers: the next line still
  // arrives at the socket.
  log->SetDoorFolder(door());
  log->Write("second");
  EXPECT_NE(daemon.Receive().find("]: second"), std::string::npos);
  EXPECT_TRUE(notices.empty());
  EXPECT_FALSE(std::filesystem::exists(places.system_file));
}

// rsyslog set to a stream socket: glibc's client retries so, and ends each message with NUL.
TEST_F(EventLogTest, AStreamDaemonGetsMessagesEndedByNul) {
  Daemon daemon(places.syslog_socket, SOCK_STREAM);
  auto log = Open();
  log->Write("one");
  const std::string got = daemon.Receive();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), '\0');
  EXPECT_NE(got.find("]: one"), std::string::npos);
  EXPECT_TRUE(notices.empty());
}

TEST_F(EventLogTest, WithoutADaemonTheLinesGoToTheSystemFileAndTheSysopIsToldOnce) {
  struct Case {
    const char* name;
    bool socket_file_left;  // a daemon that died leaves its socket file
    std::string why;
  };
  // The system gives the two cases different errors: no file at the path is ENOENT, a socket file
  // nobody has open is ECONNREFUSED. The reason in the log must tell them apart.
  for (const Case& c : {Case{"no socket", false, std::strerror(ENOENT)},
                        Case{"a dead daemon's socket", true, std::strerror(ECONNREFUSED)}}) {
    // Both cases run in one fixture, so the first one's log, socket file and notices are cleared
    // away. A socket file left over would also make the second case's bind fail.
    std::filesystem::remove(places.system_file);
    std::filesystem::remove(places.syslog_socket);
    notices.clear();
    if (c.socket_file_left) Daemon(places.syslog_socket, SOCK_DGRAM).Stop();
    {
      // The inner block ends the log before its file is read.
      auto log = Open();
      log->Write("call on node");
      log->SetDoorFolder(door());
      log->Write("game locked for this call");
    }
    EXPECT_EQ(Lines(places.system_file),
              (std::vector<std::string>{Unreachable(c.why) + ": logging here", "call on node",
                                        "game locked for this call"}))
        << c.name;
    EXPECT_EQ(notices,
              std::vector<std::string>{Unreachable(c.why) + ": logging to " + places.system_file})
        << c.name;
    // The system file was settled on with the first line, so the door directory, learned later,
    // gets no file of its own.
    EXPECT_FALSE(std::filesystem::exists(door() + "/nexaverse.log")) << c.name;
  }
}

// /var/log not writable for the BBS's user: the lines wait for the door directory.
TEST_F(EventLogTest, WhereTheSystemFileCannotBeOpenedTheDoorDirectoryTakesTheLog) {
  // A missing folder makes the open fail for any user, even root, where taking away write
  // permission would not.
  places.system_file = (dir.path() / "no-such-folder" / "nexaverse.log").string();
  // This ENOENT is the missing socket's; the reason given is why syslog failed, not why the system
  // file did.
  const std::string why = Unreachable(std::strerror(ENOENT));
  {
    auto log = Open();
    log->Write("call on node");
    EXPECT_TRUE(notices.empty());  // where the log goes is not known yet
    // This call settles the place: the line held since the first Write goes to the door
    // directory's file ahead of the next one, with the reason above both.
    log->SetDoorFolder(door());
    log->Write("game locked for this call");
  }
  EXPECT_EQ(Lines(door() + "/nexaverse.log"),
            (std::vector<std::string>{why + ": logging here", "call on node",
                                      "game locked for this call"}));
  EXPECT_EQ(notices, std::vector<std::string>{why + ": logging to " + door() + "/nexaverse.log"});
  EXPECT_FALSE(std::filesystem::exists(node() + "/nexaverse.log"));
}

// A call stopped by its settings never learns its door directory.
TEST_F(EventLogTest, ALogThatEndsBeforeTheDoorDirectoryIsKnownIsWrittenInTheNodeDirectory) {
  places.system_file = (dir.path() / "no-such-folder" / "nexaverse.log").string();
  const std::string why = Unreachable(std::strerror(ENOENT));
  // The log is a temporary that ends with this statement. Its end writes the held line to the
  // early folder, so file and notice can be checked at once.
  Open()->Write("NEXAVERSE_BUSY_WAIT=soon: not a number of seconds from 0 to 3600");
  EXPECT_EQ(Lines(node() + "/nexaverse.log"),
            (std::vector<std::string>{
                why + ": logging here",
                "NEXAVERSE_BUSY_WAIT=soon: not a number of seconds from 0 to 3600"}));
  EXPECT_EQ(notices, std::vector<std::string>{why + ": logging to " + node() + "/nexaverse.log"});
}

TEST_F(EventLogTest, ADaemonRestartedMidCallGetsTheNextLine) {
  auto daemon = std::make_unique<Daemon>(places.syslog_socket, SOCK_DGRAM);
  auto log = Open();
  log->Write("before");
  EXPECT_NE(daemon->Receive().find("]: before"), std::string::npos);
  daemon.reset();
  // The ended daemon left its socket file, and the new one could not bind over it.
  std::filesystem::remove(places.syslog_socket);
  daemon = std::make_unique<Daemon>(places.syslog_socket, SOCK_DGRAM);
  // The log's connection led to the old socket, which is gone, so this line arrives only if the
  // log connects again by path and sends it anew.
  log->Write("after");
  EXPECT_NE(daemon->Receive().find("]: after"), std::string::npos);
  EXPECT_TRUE(notices.empty());
}

TEST_F(EventLogTest, ADaemonGoneMidCallSendsTheRestToTheFallbackOnce) {
  auto daemon = std::make_unique<Daemon>(places.syslog_socket, SOCK_DGRAM);
  auto log = Open();
  log->SetDoorFolder(door());
  log->Write("before");
  daemon.reset();  // its socket file stays: connecting again is refused
  // The line that meets the failure is not lost: it comes first in the file after the reason.
  // "before" is absent there because the daemon's socket had already taken it.
  log->Write("emulator started");
  log->Write("emulator ended");
  log.reset();
  const std::string why = Unreachable(std::strerror(ECONNREFUSED));
  EXPECT_EQ(
      Lines(places.system_file),
      (std::vector<std::string>{why + ": logging here", "emulator started", "emulator ended"}));
  // Two lines were written after the daemon went, yet there is one notice. The system file is
  // chosen although the door directory was known beforehand.
  EXPECT_EQ(notices, std::vector<std::string>{why + ": logging to " + places.system_file});
}

TEST_F(EventLogTest, NowhereToWriteIsSaidOnce) {
  // Neither this folder, the early folder nor the door directory given below exists, so no place
  // can be opened.
  places.system_file = (dir.path() / "gone" / "nexaverse.log").string();
  places.early_folder = (dir.path() / "gone").string();
  {
    auto log = Open();
    log->Write("lost");
    log->SetDoorFolder((dir.path() / "gone-too").string());
    log->Write("lost too");
  }
  // An assertion, because the checks below index the first notice.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].rfind(Unreachable(std::strerror(ENOENT)), 0), 0u) << notices[0];
  // The notice also names the door directory's file, the place tried once that directory was
  // given.
  EXPECT_NE(notices[0].find("gone-too/nexaverse.log"), std::string::npos) << notices[0];
}

TEST_F(EventLogTest, AFileSettingIsAppendedToOrItsFailureGiven) {
  const std::string path = (dir.path() / "nexaverse.log").string();
  testing_support::WriteBytes(path, "2026-12-20 21:04:10 nexaverse[1]: an older line\n");
  // The older line has to survive, so the file is opened for appending and not emptied.
  Open(path)->Write("a new line");
  EXPECT_EQ(Lines(path), (std::vector<std::string>{"an older line", "a new line"}));

  const std::string missing = (dir.path() / "no-such-folder" / "x.log").string();
  // A file named by the setting has no fallback: the failure goes back to the caller with the path
  // and the system's reason, and no notice is sent.
  const auto failed = launcher::OpenEventLog(missing, places, Notice());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.failure().text(), "open " + missing + ": " + std::strerror(ENOENT));
  EXPECT_TRUE(notices.empty());
}

// A log setting that cannot be used: the fallback from its first line, saying why.
TEST_F(EventLogTest, TheFallbackOnItsOwnSaysWhyInItsFirstLine) {
  // The caller's reason stands where "syslog unreachable" would, both in the file's first line and
  // in the notice.
  launcher::OpenFallbackLog("NEXAVERSE_LOG=relative.log cannot be used", places, Notice())
      ->Write("NEXAVERSE_LOG=relative.log: not syslog or an absolute file name");
  EXPECT_EQ(Lines(places.system_file),
            (std::vector<std::string>{
                "NEXAVERSE_LOG=relative.log cannot be used: logging here",
                "NEXAVERSE_LOG=relative.log: not syslog or an absolute file name"}));
  EXPECT_EQ(notices, std::vector<std::string>{"NEXAVERSE_LOG=relative.log cannot be used: "
                                              "logging to " +
                                              places.system_file});
}

}  // namespace
