// Files that are not what the door expects: FIFOs, devices and sockets in a file's place,
// endless and huge text, hostile names, drop files the BBS protects (read-only, another
// owner, hard links), and a write-back cut off by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lintel/errors.h"
#include "lintel/lintel.h"
#include "nexstat/status.h"
#include "platform/base/runtime_error.h"
#include "platform/base/signals.h"
#include "platform/dos/dos_files.h"
#include "tests/support/door_fixture.h"
#include "tests/support/door_sys_sample.h"
#include "tests/support/universe_tree.h"
#include "tests/unit/core_samples.h"

namespace {

namespace fs = std::filesystem;
using platform::DosFiles;
using platform::RecordAccess;
using platform::RuntimeError;
using testing_support::DoorFixture;
using testing_support::ReadBytes;
using testing_support::SampleDoorSys;
using testing_support::TempDir;
using testing_support::WriteBytes;
using testing_support::WriteLines;

constexpr uid_t kNobody = 65534;

// The error number a call fails with (0 when it does not fail).
int ErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const RuntimeError& failure) {
    return failure.number();
  }
  return 0;
}

// A socket bound at `path`, closed at the end (its name stays on the disk, as a server's does).
class BoundSocket {
 public:
  explicit BoundSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~BoundSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

class HostileFiles : public ::testing::Test {
 protected:
  HostileFiles() : files_({{"LINTEL_DRIVE_C", dir_.path().string()}}, dir_.path().string()) {}
  std::string Host(const std::string& relative) const { return (dir_.path() / relative).string(); }

  // FIFO.DAT, a FIFO nobody writes or reads; ZERO.DAT, a symlink to /dev/zero; SOCKET.DAT,
  // a bound socket. None of them is a file.
  void MakeNonFiles() {
    ASSERT_EQ(::mkfifo(Host("FIFO.DAT").c_str(), 0666), 0);
    fs::create_symlink("/dev/zero", Host("ZERO.DAT"));
    socket_ = std::make_unique<BoundSocket>(Host("SOCKET.DAT"));
    ASSERT_TRUE(socket_->bound());
  }

  TempDir dir_;
  DosFiles files_;
  std::unique_ptr<BoundSocket> socket_;
};

// Every way of opening refuses them at once (a FIFO's open would otherwise wait for a writer
// or reader for ever, /dev/zero be read without end) and leaves them as they are.
TEST_F(HostileFiles, OnlyRegularFilesAreOpened) {
  MakeNonFiles();
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> ways = {
      {"OpenText", [&](const std::string& p) { files_.OpenText(p); }},
      {"ReadLines", [&](const std::string& p) { files_.ReadLines(p, 5); }},
      {"CreateText", [&](const std::string& p) { files_.CreateText(p); }},
      {"ReplaceText", [&](const std::string& p) { files_.ReplaceText(p, {"x"}); }},
      {"AppendText", [&](const std::string& p) { files_.AppendText(p, "x\r\n"); }},
      {"OpenRecords kRead",
       [&](const std::string& p) { files_.OpenRecords(p, 8, RecordAccess::kRead); }},
      {"OpenRecords kReadWrite",
       [&](const std::string& p) { files_.OpenRecords(p, 8, RecordAccess::kReadWrite); }},
      {"CheckWritable", [&](const std::string& p) { files_.CheckWritable(p); }},
  };
  for (const char* name : {"C:\\FIFO.DAT", "C:\\zero.dat", "C:\\SOCKET.DAT"}) {
    EXPECT_FALSE(files_.FileExists(name)) << name;
    for (const auto& way : ways) {
      EXPECT_EQ(ErrorOf([&] { way.second(name); }), 53) << way.first << " " << name;
    }
  }
  EXPECT_TRUE(fs::is_fifo(Host("FIFO.DAT")));
  EXPECT_TRUE(fs::is_symlink(Host("ZERO.DAT")));
  EXPECT_TRUE(fs::is_socket(Host("SOCKET.DAT")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 3)
      << "nothing made beside them";
}

TEST_F(HostileFiles, TextIsReadWithABound) {
  // A line of 100 KiB is cut at 64 KiB and the next line read as it stands.
  WriteBytes(Host("LONG.TXT"), std::string(100 * 1024, 'x') + "\r\nnext\r\n");
  EXPECT_EQ(files_.ReadLines("C:\\LONG.TXT", 5),
            (std::vector<std::string>{std::string(65536, 'x'), "next"}));
  // Past 16 MiB a file is no text the door can hold: error 7, not memory run out.
  const std::string huge = Host("HUGE.TXT");
  {
    std::string block(1 << 20, '\0');
    for (int i = 0; i < 17; ++i) {
      std::FILE* out = std::fopen(huge.c_str(), i == 0 ? "wb" : "ab");
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), out), block.size());
      std::fclose(out);
    }
  }
  EXPECT_EQ(ErrorOf([&] { files_.ReadLines("C:\\HUGE.TXT", 1); }), 7);
  // What is read decides, not the file's size: the first lines of a huge file are there.
  WriteBytes(Host("TAIL.TXT"), "one\r\ntwo\r\n" + std::string(17 << 20, 'z'));
  EXPECT_EQ(files_.ReadLines("C:\\TAIL.TXT", 2), (std::vector<std::string>{"one", "two"}));
}

TEST_F(HostileFiles, ControlCharactersMakeABadFileName) {
  WriteBytes(Host("TWDATA.DAT"), "a record");
  const std::string names[] = {
      std::string("C:\\TWDATA.DAT\0SHIPFILE.DAT", 26),
      "C:\\TW\x01"
      "DATA.DAT",
      "C:\\TWDATA.DAT\t",
      "C:\\TWDATA.DAT\r",
      "C:\\TW\x7f",
      std::string("/tmp\0", 5),
  };
  for (const std::string& name : names) {
    const std::string shown = testing::PrintToString(name);
    EXPECT_EQ(ErrorOf([&] { files_.HostPath(name); }), 64) << shown;
    EXPECT_EQ(ErrorOf([&] { files_.OpenRecords(name, 8, RecordAccess::kRead); }), 64) << shown;
    EXPECT_EQ(ErrorOf([&] { files_.ReplaceText(name, {"x"}); }), 64) << shown;
    EXPECT_FALSE(files_.FileExists(name)) << shown;
  }
  EXPECT_EQ(ReadBytes(Host("TWDATA.DAT")), "a record");
  // Code page 437 letters are names, not controls.
  EXPECT_EQ(files_.HostPath("C:\\CAF\x82.DAT"), Host("CAF\x82.DAT"));
}

TEST_F(HostileFiles, DotDotStaysInsideTheDrive) {
  fs::create_directories(Host("drive/U"));
  const DosFiles drive({{"LINTEL_DRIVE_D", Host("drive")}}, dir_.path().string());
  struct Case {
    std::string dos_path;
    std::string host;
  };
  const Case cases[] = {
      {"D:\\..\\outside\\U\\", Host("drive/outside/U/")},
      {"D:\\..\\..\\..\\etc\\passwd", Host("drive/etc/passwd")},
      {"D:\\U\\..\\V", Host("drive/V")},
      {"D:\\U\\..\\..\\V", Host("drive/V")},
      {"d:..\\U", Host("drive/U")},
      {"D:\\U\\.\\..\\u\\..\\..", Host("drive")},
      // A host path is the sysop's own: its ".." is left to the disk.
      {Host("drive/U") + "/../U", Host("drive/U") + "/../U"},
  };
  for (const Case& c : cases) EXPECT_EQ(drive.HostPath(c.dos_path), c.host) << c.dos_path;
}

// ---- The write-back of a text drop file -------------------------------------------------

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// Runs `body` in a child process as user nobody (root writes every file whatever its mode);
// the child's exit code is the error number `body` failed with, 0 when it did not.
int AsNobody(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::getuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) _exit(200);
    _exit(ErrorOf(body));
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(HostileFiles, AReadOnlyDropFileIsRefusedAndStaysAsItWas) {
  fs::permissions(dir_.path(), fs::perms::all);  // the folder takes a temporary file
  const std::string old_bytes = "COM1:\r\n2400\r\n";
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;
  };
  for (const Case& c : {Case{"mode 0444", 0444, kNobody}, Case{"another's file", 0644, 0}}) {
    WriteBytes(Host("DOOR.SYS"), old_bytes);
    ASSERT_EQ(::chown(Host("DOOR.SYS").c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(Host("DOOR.SYS").c_str(), c.mode), 0);
    const ino_t inode = StatOf(Host("DOOR.SYS")).st_ino;
    EXPECT_EQ(AsNobody([&] {
                files_.ReplaceText("C:\\DOOR.SYS", {"COM2:", "9600"});
              }),
              70)
        << c.what;
    EXPECT_EQ(ReadBytes(Host("DOOR.SYS")), old_bytes) << c.what;
    EXPECT_EQ(StatOf(Host("DOOR.SYS")).st_ino, inode) << c.what;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1)
        << c.what << ": nothing left beside it";
  }
}

TEST_F(HostileFiles, TheNewDropFileKeepsModeOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root hands files to another owner";
  WriteBytes(Host("DOOR.SYS"), "old\r\n");
  ASSERT_EQ(::chown(Host("DOOR.SYS").c_str(), kNobody, 100), 0);
  ASSERT_EQ(::chmod(Host("DOOR.SYS").c_str(), 0640), 0);
  files_.ReplaceText("C:\\DOOR.SYS", {"new"});
  const struct stat info = StatOf(Host("DOOR.SYS"));
  EXPECT_EQ(ReadBytes(Host("DOOR.SYS")), "new\r\n");
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, 100u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(HostileFiles, AHardLinkedDropFileIsRewrittenInPlace) {
  struct Case {
    const char* what;
    std::string old_bytes;
    std::vector<std::string> lines;
    std::string new_bytes;
  };
  const Case cases[] = {
      {"longer", "a\r\n", {"COM1:", "2400"}, "COM1:\r\n2400\r\n"},
      {"shorter: cut to length", "COM1:\r\n2400\r\n8\r\n", {"COM2:"}, "COM2:\r\n"},
  };
  for (const Case& c : cases) {
    fs::remove(Host("DOOR.SYS"));
    fs::remove(Host("node1.sys"));
    WriteBytes(Host("DOOR.SYS"), c.old_bytes);
    fs::create_hard_link(Host("DOOR.SYS"), Host("node1.sys"));
    const ino_t inode = StatOf(Host("DOOR.SYS")).st_ino;
    files_.ReplaceText("C:\\DOOR.SYS", c.lines);
    EXPECT_EQ(ReadBytes(Host("DOOR.SYS")), c.new_bytes) << c.what;
    EXPECT_EQ(ReadBytes(Host("node1.sys")), c.new_bytes) << c.what << ": the other name";
    EXPECT_EQ(StatOf(Host("DOOR.SYS")).st_ino, inode) << c.what;
    EXPECT_EQ(StatOf(Host("DOOR.SYS")).st_nlink, 2u) << c.what;
  }
}

// A door killed while it writes its drop file back leaves no temporary file beside it. The
// child replaces a large file over and over, so that the signal finds it in the middle.
TEST_F(HostileFiles, ASignalDuringTheWriteBackTakesTheTemporaryFileWithIt) {
  const std::vector<std::string> lines(4096, std::string(255, 'L'));
  for (const int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGUSR1}) {
    WriteBytes(Host("DOOR.SYS"), "old\r\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::InstallSignalHandlers();
      for (;;) files_.ReplaceText("C:\\DOOR.SYS", lines);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"DOOR.SYS"}) << "signal " << signal_number;
  }
}

// ---- The same through a door: the error at the reader's location, never a hang ----------

TEST(HostileDropFiles, EndWithTheErrorAtTheReadersLocation) {
  struct Case {
    const char* what;
    std::function<void(DoorFixture&)> make;
    std::string configured;
    int error;
  };
  const Case cases[] = {
      {"a FIFO", [](DoorFixture& f) { ::mkfifo(f.Path("DOOR.SYS").c_str(), 0666); }, "C:\\DOOR.SYS",
       53},
      {"/dev/zero through a symlink",
       [](DoorFixture& f) { fs::create_symlink("/dev/zero", f.Path("DOOR.SYS")); }, "C:\\DOOR.SYS",
       53},
      {"17 MiB without a line end",
       [](DoorFixture& f) { WriteBytes(f.Path("DOOR.SYS"), std::string(17 << 20, ' ')); },
       "C:\\DOOR.SYS", 7},
      // Once cut at the NUL, and another file read as the drop file.
      {"a NUL in the configured name",
       [](DoorFixture& f) { WriteLines(f.Path("TWDATA.DAT"), SampleDoorSys()); },
       std::string("C:\\TWDATA.DAT\0C:\\DOOR.SYS", 25), 64},
  };
  for (const Case& c : cases) {
    DoorFixture fixture;
    c.make(fixture);
    core_samples::WriteConfig(fixture, c.configured);
    fixture.MakeDoor("CONFIG.CFG");
    const int exit_code = fixture.Run([](lintel::Door& door) { lintel::StartDoor(door); });
    EXPECT_EQ(exit_code, lintel::kExitReported) << c.what;
    const std::string logged = "ERROR #  " + std::to_string(c.error) + "  in Line 30 ";
    EXPECT_NE(ReadBytes(fixture.Path("LINTEL.ERR")).find(logged), std::string::npos)
        << c.what << ": " << ReadBytes(fixture.Path("LINTEL.ERR"));
  }
}

TEST(HostileDropFiles, AFifoAsTheConfigurationEndsAtItsLocation) {
  DoorFixture fixture;
  ASSERT_EQ(::mkfifo(fixture.Path("CONFIG.CFG").c_str(), 0666), 0);
  fixture.MakeDoor("CONFIG.CFG");
  EXPECT_EQ(fixture.Run([](lintel::Door& door) { lintel::StartDoor(door); }),
            lintel::kExitReported);
  EXPECT_NE(ReadBytes(fixture.Path("LINTEL.ERR")).find("ERROR #  53  in Line 10 "),
            std::string::npos)
      << ReadBytes(fixture.Path("LINTEL.ERR"));
}

// nexstat meets the same FIFOs and devices and says so, instead of waiting in an open.
TEST(HostileUniverseFiles, NexstatReportsThemAndEnds) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
      {"/dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testing_support::UniverseTree tree(dir.path(), 3);
    tree.WriteConfig();
    tree.FillUniverses(8);
    tree.PlacePlayer(7, "Kirk", "Captain Kirk", {1001, 418, 1001});
    fs::remove(tree.Players(2));
    c.make(tree.Players(2));
    const DosFiles files({{"LINTEL_DRIVE_C", dir.path().string()}});
    std::ostringstream out, err;
    EXPECT_EQ(nexstat::RunNexstat({tree.config_dos}, files, out, err), nexstat::kExitUnreadable)
        << c.what << ": " << out.str() << err.str();
    EXPECT_NE((out.str() + err.str()).find("error 53"), std::string::npos)
        << c.what << ": " << out.str() << err.str();
  }
}

}  // namespace
