// A door run as root: every file it creates is its folder owner's, through each way the
// platform creates one; a file that was there keeps its own owner. Run as root only.
#include "platform/base/file_owner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/event_log.h"
#include "platform/dos/dos_files.h"
#include "tests/support/door_fixture.h"
#include "universe/door_lock.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteBytes;

// Creates files as root through the DOS file layer, the door lock and the event log, then reads
// back who owns each one. The fixture gives the door folder and the folder inside it two different
// non-root owners, so a file left as root's, or given the wrong folder's owner, shows up as a
// mismatch. One test starts with the files absent, the other with files that already have an
// owner.
struct Owner {
  uid_t uid;
  gid_t gid;
  bool operator==(const Owner&) const = default;
};

// GoogleTest finds this by argument lookup, so a failed comparison prints as 1234:1234 rather than
// raw bytes.
void PrintTo(const Owner& owner, std::ostream* out) {
  *out << owner.uid << ":" << owner.gid;
}

Owner OwnerOf(const std::filesystem::path& path) {
  // Zeroed, so a failed lstat returns 0:0 after recording the failure; EXPECT is used because
  // ASSERT cannot return from a function with a result. lstat reports a symbolic link itself, not
  // its target.
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return {info.st_uid, info.st_gid};
}

void GiveTo(const std::filesystem::path& path, Owner owner) {
  ASSERT_EQ(chown(path.c_str(), owner.uid, owner.gid), 0) << path;
}

// The BBS's user owns the door directory; a folder in it belongs to another (a node
// directory, a universe).
class FileOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also skips the test body; giving files to arbitrary users needs root.
    if (!platform::RunningAsRoot()) GTEST_SKIP() << "needs root";
    std::filesystem::create_directories(universe());
    GiveTo(door(), kBbs);
    GiveTo(universe(), kOther);
  }
  std::filesystem::path door() const { return dir.path() / "door"; }
  std::filesystem::path universe() const { return door() / "univ1"; }
  platform::DosFiles Files() const {
    return platform::DosFiles({{"LINTEL_DRIVE_C", door().string()}}, door().string());
  }

  static constexpr Owner kBbs{1234, 1234};
  // The uid and gid differ, so swapping them in a chown would be noticed.
  static constexpr Owner kOther{4321, 4322};
  TempDir dir;
};

TEST_F(FileOwner, EveryFileCreatedIsItsFoldersOwners) {
  const platform::DosFiles files = Files();
  struct Case {
    const char* what;
    std::filesystem::path made;
    std::function<void()> create;
  };
  launcher::LogPlaces places;
  // Neither the socket nor the system file's folder exists, so opening "syslog" has to end at the
  // log in the door folder.
  places.syslog_socket = (dir.path() / "no-daemon").string();
  places.system_file = (dir.path() / "no-such-folder" / "nexaverse.log").string();
  // Declared outside the cases so the lock outlives its lambda and is still held when its file is
  // checked.
  std::unique_ptr<universe::DoorLock> lock;
  const std::vector<Case> cases = {
      {"a batch file", door() / "tw2002.bat",
       [&] { files.CreateText("C:\\tw2002.bat")->WriteLine("@echo off"); }},
      {"an append", door() / "nexlog.dat",
       [&] { files.AppendText("C:\\nexlog.dat", "entry\r\n"); }},
      {"LINTEL.ERR in the current directory", door() / "LINTEL.ERR",
       [&] { files.AppendText("LINTEL.ERR", "line\r\n"); }},
      {"a new file written beside and renamed", door() / "nexagame.bat",
       [&] { files.ReplaceText("C:\\nexagame.bat", {"@echo off"}); }},
      {"a record file", universe() / "TWDATA.DAT",
       [&] {
         files.OpenRecords("C:\\UNIV1\\TWDATA.DAT", 4, platform::RecordAccess::kReadWrite)
             ->Write(1, std::vector<uint8_t>{1, 2, 3, 4});
       }},
      {"a DOOR.SYS written in a folder of another owner", universe() / "DOOR.SYS",
       [&] { files.ReplaceText("C:\\UNIV1\\DOOR.SYS", {"COM1:"}); }},
      {"the lock", door() / "nexaverse.lck",
       [&] {
         auto taken = universe::TakeDoorLock(door().string(), universe::LockMode::kShared, 0);
         // An ASSERT here leaves only the lambda; the loop below still goes on to check the file.
         ASSERT_TRUE(taken && *taken);
         lock = std::move(*taken);
       }},
      {"the log's fallback", door() / "nexaverse.log",
       [&] {
         auto log = launcher::OpenEventLog("syslog", places, {});
         ASSERT_TRUE(log);
         (*log)->SetDoorFolder(door().string());
         (*log)->Write("a line");
       }},
  };
  for (const Case& c : cases) {
    c.create();
    ASSERT_TRUE(std::filesystem::exists(c.made)) << c.what;
    // The expected owner is read from the parent: 1234:1234 in the door folder, 4321:4322 in
    // univ1.
    const Owner folder = OwnerOf(c.made.parent_path());
    EXPECT_EQ(OwnerOf(c.made), folder) << c.what;
  }
  // Nothing of the replace's own is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(door()))
    EXPECT_EQ(entry.path().extension() == ".tmp", false) << entry.path();
}

TEST_F(FileOwner, AFileThatWasThereKeepsItsOwner) {
  const platform::DosFiles files = Files();
  const Owner root{0, 0};
  for (const char* name : {"nexlog.dat", "tw2002.bat", "DOOR.SYS"}) {
    WriteBytes(door() / name, "old\r\n");
    // kOther is neither root nor the door folder's owner, so both kinds of wrong change are
    // caught.
    GiveTo(door() / name, kOther);
  }
  files.AppendText("C:\\nexlog.dat", "entry\r\n");
  files.CreateText("C:\\tw2002.bat")->WriteLine("@echo off");
  // The replacement is a new file renamed into place, so the old owner has to be carried over to
  // it.
  files.ReplaceText("C:\\DOOR.SYS", {"COM1:"});
  for (const char* name : {"nexlog.dat", "tw2002.bat", "DOOR.SYS"})
    EXPECT_EQ(OwnerOf(door() / name), kOther) << name;
  // Root's own folder: root's files, as before.
  std::filesystem::create_directories(dir.path() / "rootfolder");
  GiveTo(dir.path() / "rootfolder", root);
  // With no drive mapped, the host path is passed as it is.
  platform::DosFiles({}).AppendText((dir.path() / "rootfolder" / "x.log").string(), "x\n");
  EXPECT_EQ(OwnerOf(dir.path() / "rootfolder" / "x.log"), root);
}

}  // namespace
