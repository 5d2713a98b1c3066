#include "platform/dos/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/base/runtime_error.h"
#include "platform/dos/dos_disk.h"
#include "tests/support/door_fixture.h"
#include "tests/support/faults.h"

namespace {

namespace fs = std::filesystem;
using platform::DosFiles;
using platform::DosPath;
using platform::ParseDosPath;
using platform::RecordAccess;
using platform::RuntimeError;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

// The error number a call fails with (0 when it does not fail).
template <typename Body>
int ErrorOf(Body&& body) {
  try {
    body();
  } catch (const RuntimeError& failure) {
    return failure.number();
  }
  return 0;
}

// Files may grow only to `bytes` for the life of the guard, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit limit = old_limit_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_limit_{};
  sighandler_t old_handler_;
};

TEST(ParseDosPath, TakesPathsApart) {
  struct Case {
    std::string text;
    char drive;
    bool absolute;
    std::vector<std::string> components;
    bool trailing;
  };
  const Case cases[] = {
      {"", 0, false, {}, false},
      {"C:", 'C', false, {}, false},
      {"c:\\", 'C', true, {}, true},
      {"C:/", 'C', true, {}, true},
      {"C:\\BBS\\DOOR.SYS", 'C', true, {"BBS", "DOOR.SYS"}, false},
      {"d:bbs\\node1\\", 'D', false, {"bbs", "node1"}, true},
      {"C:\\BBS/node1\\\\.\\x.dat", 'C', true, {"BBS", "node1", "x.dat"}, false},
      {"NEXA.CFG", 0, false, {"NEXA.CFG"}, false},
      {"/srv/bbs/DOOR.SYS", 0, true, {"srv", "bbs", "DOOR.SYS"}, false},
      {"..\\twgame\\TWDATA.DAT", 0, false, {"..", "twgame", "TWDATA.DAT"}, false},
      {"1:\\x", 0, false, {"1:", "x"}, false},
  };
  for (const Case& c : cases) {
    const DosPath path = ParseDosPath(c.text);
    EXPECT_EQ(path.drive, c.drive) << c.text;
    EXPECT_EQ(path.absolute, c.absolute) << c.text;
    EXPECT_EQ(path.components, c.components) << c.text;
    EXPECT_EQ(path.trailing_separator, c.trailing) << c.text;
  }
}

class DosFilesTest : public ::testing::Test {
 protected:
  DosFilesTest() : files_({{"LINTEL_DRIVE_C", dir_.path().string()}}, dir_.path().string()) {}
  std::string Host(const std::string& relative) const { return (dir_.path() / relative).string(); }

  TempDir dir_;
  DosFiles files_;
};

TEST_F(DosFilesTest, DrivesComeFromTheirSettings) {
  EXPECT_EQ(files_.HostPath("C:"), dir_.path().string());
  EXPECT_EQ(files_.HostPath("c:\\"), dir_.path().string());
  EXPECT_EQ(files_.HostPath("C:\\NEW\\FILE.TXT"), Host("NEW/FILE.TXT"));
  EXPECT_EQ(ErrorOf([&] { files_.HostPath("D:\\BBS\\DOOR.SYS"); }), 68);
  EXPECT_EQ(ErrorOf([&] { files_.OpenText("D:\\BBS\\DOOR.SYS"); }), 68);
  EXPECT_FALSE(files_.FileExists("D:\\BBS\\DOOR.SYS"));
  EXPECT_EQ(ErrorOf([&] { files_.HostPath(""); }), 64);
}

TEST_F(DosFilesTest, OtherPathsAreHostPaths) {
  WriteBytes(Host("bbs/node1/door.sys"), "x");
  EXPECT_EQ(files_.HostPath("BBS\\NODE1\\DOOR.SYS"), Host("bbs/node1/door.sys"));
  EXPECT_EQ(files_.HostPath(Host("BBS") + "\\Node1/Door.Sys"), Host("bbs/node1/door.sys"));
  const DosFiles relative_drive({{"LINTEL_DRIVE_D", "bbs"}}, dir_.path().string());
  EXPECT_EQ(relative_drive.HostPath("D:\\NODE1\\DOOR.SYS"), Host("bbs/node1/door.sys"));
  const DosFiles elsewhere({}, Host("bbs"));
  EXPECT_EQ(elsewhere.HostPath("node1\\DOOR.SYS"), Host("bbs/node1/door.sys"));
  EXPECT_TRUE(elsewhere.FileExists("NODE1\\DOOR.SYS"));
}

// A run looks the same folders up again and again; what it has not found yet, and every
// file, it looks for anew, so that what the run itself creates is found.
TEST_F(DosFilesTest, LookupsFindWhatTheRunCreated) {
  EXPECT_EQ(files_.HostPath("C:\\TW\\UNIV1\\TWDATA.DAT"), Host("TW/UNIV1/TWDATA.DAT"));
  std::filesystem::create_directories(Host("tw/univ1"));
  EXPECT_EQ(files_.HostPath("C:\\TW\\UNIV1\\TWDATA.DAT"), Host("tw/univ1/TWDATA.DAT"));
  WriteBytes(Host("tw/univ1/twdata.dat"), "x");
  EXPECT_EQ(files_.HostPath("C:\\TW\\UNIV1\\TWDATA.DAT"), Host("tw/univ1/twdata.dat"));
  // The upper-case spelling, tried before the folder is listed, is the one a listing picks.
  WriteBytes(Host("tw/univ1/SHIPFILE.DAT"), "y");
  WriteBytes(Host("tw/univ1/ShipFile.Dat"), "z");
  EXPECT_EQ(files_.HostPath("C:\\tw\\univ1\\shipfile.dat"), Host("tw/univ1/SHIPFILE.DAT"));
}

// The remembered path costs no disk access: the folders a walk matched, the rest as the
// program spells it. Where that misses, an open walks the path after all.
TEST_F(DosFilesTest, TheRememberedPathAsksTheDiskNothing) {
  WriteBytes(Host("tw/univ1/TWDATA.DAT"), "abcd");
  EXPECT_EQ(files_.RememberedHostPath("C:\\TW\\UNIV1\\TWDATA.DAT"), Host("TW/UNIV1/TWDATA.DAT"));
  EXPECT_EQ(files_.HostPath("C:\\TW\\UNIV1\\twdata.dat"), Host("tw/univ1/TWDATA.DAT"));
  EXPECT_EQ(files_.RememberedHostPath("C:\\TW\\UNIV1\\SHIPFILE.DAT"),
            Host("tw/univ1/SHIPFILE.DAT"));
  // TW was matched on the way to UNIV1; UNIV2 never was.
  EXPECT_EQ(files_.RememberedHostPath("C:\\TW\\UNIV2\\TWDATA.DAT"), Host("tw/UNIV2/TWDATA.DAT"));
  auto other_spelling = files_.OpenRecords("C:\\Tw\\Univ1\\TwData.Dat", 4, RecordAccess::kRead);
  ASSERT_NE(other_spelling, nullptr);
  std::vector<uint8_t> out(4);
  EXPECT_EQ(other_spelling->Read(1, 1, out), 4u);
}

// kWriteIfAllowed opens for writing what may be written and creates nothing.
TEST_F(DosFilesTest, WriteIfAllowedCreatesNothing) {
  EXPECT_EQ(files_.OpenRecords("C:\\TWDATA.DAT", 4, RecordAccess::kWriteIfAllowed), nullptr);
  EXPECT_FALSE(fs::exists(Host("TWDATA.DAT")));
  WriteBytes(Host("TWDATA.DAT"), "abcd");
  auto records = files_.OpenRecords("C:\\TWDATA.DAT", 4, RecordAccess::kWriteIfAllowed);
  ASSERT_NE(records, nullptr);
  EXPECT_TRUE(records->writable());
  records->Write(1, std::vector<uint8_t>{1, 2, 3, 4});
  records->Close();
  EXPECT_EQ(ReadBytes(Host("TWDATA.DAT")), std::string("\1\2\3\4", 4));
  EXPECT_FALSE(files_.OpenRecords("C:\\TWDATA.DAT", 4, RecordAccess::kRead)->writable());
}

TEST_F(DosFilesTest, NamesMatchRegardlessOfCaseExactFirst) {
  WriteBytes(Host("Tw/Door.Sys"), "mixed");
  WriteBytes(Host("Tw/DOOR.SYS"), "upper");
  WriteBytes(Host("Tw/door.sys"), "lower");
  WriteBytes(Host("Tw/only.dat"), "x");
  // The exact spelling wins when it exists.
  EXPECT_EQ(files_.HostPath("C:\\Tw\\door.sys"), Host("Tw/door.sys"));
  EXPECT_EQ(files_.HostPath("C:\\Tw\\Door.Sys"), Host("Tw/Door.Sys"));
  // Otherwise the smallest in byte order: the upper-case spelling.
  EXPECT_EQ(files_.HostPath("C:\\TW\\DOOR.sys"), Host("Tw/DOOR.SYS"));
  EXPECT_EQ(files_.HostPath("C:\\tw\\ONLY.DAT"), Host("Tw/only.dat"));
  // A name that does not exist keeps the program's spelling, and so does all below it.
  EXPECT_EQ(files_.HostPath("C:\\TW\\NEW\\Only.Dat"), Host("Tw/NEW/Only.Dat"));
  const std::string input = "C:\\TW\\DOOR.sys";
  files_.HostPath(input);
  EXPECT_EQ(input, "C:\\TW\\DOOR.sys");
}

TEST_F(DosFilesTest, OpeningTellsMissingFileFromMissingFolder) {
  WriteBytes(Host("bbs/door.sys"), "x");
  fs::create_directories(Host("bbs/folder"));
  struct Case {
    std::string path;
    int number;
  };
  for (const Case& c : {Case{"C:\\BBS\\NONE.SYS", 53}, Case{"C:\\NONE\\DOOR.SYS", 76},
                        Case{"C:\\BBS\\DOOR.SYS\\X", 76}, Case{"C:\\BBS\\FOLDER", 75}}) {
    EXPECT_EQ(ErrorOf([&] { files_.OpenText(c.path); }), c.number) << c.path;
    EXPECT_FALSE(files_.FileExists(c.path)) << c.path;
    EXPECT_EQ(ErrorOf([&] { files_.OpenRecords(c.path, 10, RecordAccess::kReadWrite); }),
              c.number == 53 ? 0 : c.number)
        << c.path;
  }
  EXPECT_EQ(ErrorOf([&] { files_.CreateText("C:\\BBS\\FOLDER"); }), 75);
  EXPECT_EQ(ErrorOf([&] { files_.CreateText("C:\\NONE\\NEW.TXT"); }), 76);
  EXPECT_TRUE(files_.FileExists("c:\\bbs\\DOOR.SYS"));
}

TEST_F(DosFilesTest, FailuresNameTheCallAndPath) {
  try {
    files_.OpenText("C:\\BBS\\NONE.SYS");
    FAIL();
  } catch (const RuntimeError& failure) {
    EXPECT_NE(failure.call().find("open C:\\BBS\\NONE.SYS"), std::string::npos) << failure.call();
    EXPECT_NE(failure.call().find(Host("BBS/NONE.SYS")), std::string::npos) << failure.call();
    EXPECT_EQ(failure.os_errno(), ENOENT);
  }
}

TEST_F(DosFilesTest, TextLinesEndAtCrLfLfOrCrAndCtrlZEndsTheFile) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"one\r\n\r\nthree", {"one", "", "three"}},
      {"one\n\rtwo", {"one", "", "two"}},
      {"\r\n", {""}},
      {"one\r\ntwo\x1athree\r\n", {"one", "two"}},
      {"one\r\n\x1a", {"one"}},
      {"\x1a"
       "one",
       {}},
      {std::string("a\0b\r\n\0\r\n", 8), {std::string("a\0b", 3), std::string(1, '\0')}},
      {"caf\xe9 \x7f\t\r\n", {"caf\xe9 \x7f\t"}},
  };
  for (const Case& c : cases) {
    WriteBytes(Host("t.txt"), c.bytes);
    EXPECT_EQ(files_.ReadLines("C:\\T.TXT", 100), c.lines) << testing::PrintToString(c.bytes);
  }
}

// A line longer than 64 KiB is cut there; the rest of it is passed over, not taken as lines.
TEST_F(DosFilesTest, LongLinesAndCrLfAcrossTheReadBuffer) {
  const std::string long_line(1 << 20, 'x');
  // The CR of a CR LF falls on the last byte of the first 64 KiB read.
  const std::string first(65535, 'a');
  WriteBytes(Host("long.txt"), first + "\r\n" + long_line + "\r\nend");
  const auto reader = files_.OpenText("C:\\LONG.TXT");
  EXPECT_EQ(reader->ReadLine(), first);
  EXPECT_EQ(reader->ReadLine(), long_line.substr(0, 65536));
  EXPECT_EQ(reader->ReadLine(), "end");
  EXPECT_EQ(reader->ReadLine(), std::nullopt);
  EXPECT_EQ(reader->ReadLine(), std::nullopt);
}

TEST_F(DosFilesTest, ReadLinesStopsAfterMax) {
  WriteBytes(Host("t.txt"), "1\r\n2\r\n3\r\n");
  EXPECT_EQ(files_.ReadLines("C:\\T.TXT", 2), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(files_.ReadLines("C:\\T.TXT", 0), std::vector<std::string>{});
}

TEST_F(DosFilesTest, CreateTextWritesCrLfAndTruncates) {
  WriteBytes(Host("out.txt"), "old content that is longer\r\n");
  auto writer = files_.CreateText("C:\\OUT.TXT");
  writer->WriteLine("one");
  writer->WriteLine("");
  writer->Close();
  EXPECT_EQ(ReadBytes(Host("out.txt")), "one\r\n\r\n");
  EXPECT_EQ(ErrorOf([&] { writer->WriteLine("late"); }), 52);
  // A new file keeps the program's spelling.
  files_.CreateText("C:\\New.Txt")->Close();
  EXPECT_TRUE(fs::exists(Host("New.Txt")));
}

TEST_F(DosFilesTest, CreateTextOnAFullDiskKeepsTheLinesWritten) {
  auto writer = files_.CreateText("C:\\BATCH.BAT");
  writer->WriteLine("line one");
  {
    FileSizeLimit limit(12);
    EXPECT_EQ(ErrorOf([&] { writer->WriteLine("line two"); }), 61);
  }
  writer->Close();
  const std::string written = ReadBytes(Host("BATCH.BAT"));
  EXPECT_EQ(written.substr(0, 10), "line one\r\n");
}

TEST_F(DosFilesTest, ReplaceTextKeepsPermissionsAndLeavesNoTemporary) {
  WriteBytes(Host("DOOR.SYS"), "old\r\n");
  fs::permissions(Host("DOOR.SYS"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  files_.ReplaceText("C:\\door.sys", {"COM1:", "2400"});
  EXPECT_EQ(ReadBytes(Host("DOOR.SYS")), "COM1:\r\n2400\r\n");
  EXPECT_EQ(fs::status(Host("DOOR.SYS")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
  files_.ReplaceText("C:\\FRESH.TXT", {});
  EXPECT_EQ(ReadBytes(Host("FRESH.TXT")), "");
}

TEST_F(DosFilesTest, ReplaceTextKeepsALinkedFileLinked) {
  WriteBytes(Host("real/DOOR.SYS"), "old\r\n");
  fs::create_directories(Host("node1"));
  fs::create_symlink(Host("real/DOOR.SYS"), Host("node1/DOOR.SYS"));
  files_.ReplaceText("C:\\NODE1\\DOOR.SYS", {"new"});
  EXPECT_TRUE(fs::is_symlink(Host("node1/DOOR.SYS")));
  EXPECT_EQ(ReadBytes(Host("real/DOOR.SYS")), "new\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(Host("real")), fs::directory_iterator()), 1);
}

TEST_F(DosFilesTest, ReplaceTextFailureLeavesTheOldFileWhole) {
  const std::string old_bytes = "COM1:\r\n2400\r\n8\r\n";
  WriteBytes(Host("DOOR.SYS"), old_bytes);
  {
    FileSizeLimit limit(8);
    EXPECT_EQ(ErrorOf([&] { files_.ReplaceText("C:\\DOOR.SYS", {"COM2:", "14400", "8"}); }), 61);
  }
  EXPECT_EQ(ReadBytes(Host("DOOR.SYS")), old_bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);

  fs::create_directories(Host("FOLDER"));
  EXPECT_EQ(ErrorOf([&] { files_.ReplaceText("C:\\FOLDER", {"x"}); }), 75);
  EXPECT_EQ(ErrorOf([&] { files_.ReplaceText("C:\\NONE\\DOOR.SYS", {"x"}); }), 76);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

TEST_F(DosFilesTest, AppendTextAddsOneWholeEntry) {
  files_.AppendText("C:\\NEXLOG.DAT", "first\r\n");
  files_.AppendText("c:\\nexlog.dat", "second\r\n");
  EXPECT_EQ(ReadBytes(Host("NEXLOG.DAT")), "first\r\nsecond\r\n");
  {
    // Room for part of the entry only: a short write is a full disk, not a success.
    FileSizeLimit limit(20);
    EXPECT_EQ(ErrorOf([&] { files_.AppendText("C:\\NEXLOG.DAT", "third entry\r\n"); }), 61);
  }
  EXPECT_EQ(ErrorOf([&] { files_.AppendText("C:\\NONE\\LINTEL.ERR", "x"); }), 76);
}

TEST_F(DosFilesTest, RecordsMoveWholeAndReadsMayEndShort) {
  EXPECT_EQ(files_.OpenRecords("C:\\TWDATA.DAT", 4, RecordAccess::kRead), nullptr);
  EXPECT_FALSE(fs::exists(Host("TWDATA.DAT")));

  auto records = files_.OpenRecords("C:\\TWDATA.DAT", 4, RecordAccess::kReadWrite);
  ASSERT_NE(records, nullptr);
  const std::vector<uint8_t> second{5, 6, 7, 8};
  records->Write(2, second);
  records->Write(1, std::vector<uint8_t>{1, 2, 3, 4});
  records->Close();
  EXPECT_EQ(ReadBytes(Host("TWDATA.DAT")), std::string("\1\2\3\4\5\6\7\10", 8));

  auto reader = files_.OpenRecords("c:\\twdata.dat", 4, RecordAccess::kRead);
  ASSERT_NE(reader, nullptr);
  std::vector<uint8_t> out(12, 0xff);
  EXPECT_EQ(reader->Read(2, 1, out), 4u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), second);
  EXPECT_EQ(reader->Read(1, 3, out), 8u);  // the file ends inside the third record
  EXPECT_EQ(reader->Read(5, 1, out), 0u);
  EXPECT_EQ(ErrorOf([&] { reader->Read(0, 1, out); }), 63);
  EXPECT_EQ(ErrorOf([&] { reader->Read(-1, 1, out); }), 63);
  EXPECT_EQ(ErrorOf([&] { reader->Write(0, second); }), 63);
  EXPECT_EQ(ErrorOf([&] { records->Write(1, second); }), 52);  // closed
  auto writer = files_.OpenRecords("C:\\TWDATA.DAT", 4, RecordAccess::kReadWrite);
  EXPECT_EQ(ErrorOf([&] { writer->Write(1, std::vector<uint8_t>{1, 2, 3}); }), 5);
  EXPECT_NE(ErrorOf([&] { reader->Write(1, second); }), 0);  // opened for reading only
}

// ---- COPY /B: the shared game files carried between the door directory and a universe

// A time with nanoseconds, as a copy must keep it.
constexpr timespec kOldTime = {1'600'000'000, 123'456'789};

void SetModified(const std::string& host, timespec when) {
  const timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0) << host;
}

timespec ModifiedOf(const std::string& host) {
  struct stat info {};
  EXPECT_EQ(::stat(host.c_str(), &info), 0) << host;
  return info.st_mtim;
}

bool SameTime(timespec a, timespec b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

size_t EntriesIn(const std::string& folder) {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Whether this machine lets a test mount (a tmpfs, a bind): probed once.
bool CanMount() {
  static const bool can = [] {
    TempDir probe;
    return testing_support::ScopedMount::SmallTmpfs(probe.path(), 65536) != nullptr;
  }();
  return can;
}

TEST_F(DosFilesTest, CopyFileCarriesTheBytesAndTheTime) {
  // Every byte as it is: line ends, a Ctrl-Z, a NUL and bytes above 127 (COPY /B).
  const std::string bytes = std::string("line one\r\nline\ntwo\x1a\0\xff\x80 end", 25);
  WriteBytes(Host("univ2/twgame.log"), bytes);
  SetModified(Host("univ2/twgame.log"), kOldTime);
  // The door's copy as DOS spelt it, readable by the group only: name and mode stay.
  WriteBytes(Host("door/TWGAME.LOG"), "an older log\r\n");
  fs::permissions(Host("door/TWGAME.LOG"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  EXPECT_EQ(files_.CopyFile("C:\\UNIV2\\twgame.log", "c:\\door\\twgame.log"), 25);
  EXPECT_EQ(ReadBytes(Host("door/TWGAME.LOG")), bytes);
  EXPECT_TRUE(SameTime(ModifiedOf(Host("door/TWGAME.LOG")), kOldTime));
  EXPECT_EQ(fs::status(Host("door/TWGAME.LOG")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(EntriesIn(Host("door")), 1u) << "no temporary left, no second spelling";
  EXPECT_EQ(ReadBytes(Host("univ2/twgame.log")), bytes) << "the source stays";

  // A destination that is not there yet gets the program's spelling; an empty file copies.
  WriteBytes(Host("univ2/fedbount.dat"), "");
  EXPECT_EQ(files_.CopyFile("C:\\UNIV2\\FEDBOUNT.DAT", "C:\\DOOR\\fedbount.dat"), 0);
  EXPECT_TRUE(fs::exists(Host("door/fedbount.dat")));
}

TEST_F(DosFilesTest, CopyFileRefusesWhatIsNoFileAndLeavesTheDestination) {
  WriteBytes(Host("door/twcorp.dat"), "home copy");
  fs::create_directories(Host("univ2/FOLDER.DAT"));
  ASSERT_EQ(::mkfifo(Host("univ2/FIFO.DAT").c_str(), 0666), 0);
  // A file one byte past the limit, sparse, so the test writes nothing of it.
  WriteBytes(Host("univ2/HUGE.DAT"), "");
  fs::resize_file(Host("univ2/HUGE.DAT"), platform::kLongestCopiedFile + 1);
  struct Case {
    const char* from;
    const char* to;
    int error;
  };
  const Case cases[] = {
      {"C:\\UNIV2\\twcorp.dat", "C:\\DOOR\\twcorp.dat", 53},  // a missing source
      {"C:\\UNIV9\\twcorp.dat", "C:\\DOOR\\twcorp.dat", 76},  // its folder missing
      {"C:\\UNIV2\\FIFO.DAT", "C:\\DOOR\\twcorp.dat", 53},    // never waits for a writer
      {"C:\\UNIV2\\FOLDER.DAT", "C:\\DOOR\\twcorp.dat", 75},
      {"C:\\UNIV2\\HUGE.DAT", "C:\\DOOR\\twcorp.dat", 7},
      {"C:\\DOOR\\twcorp.dat", "C:\\NONE\\twcorp.dat", 76},  // no destination folder
      {"C:\\DOOR\\twcorp.dat", "C:\\UNIV2\\FOLDER.DAT", 75},
      {"C:\\DOOR\\twcorp.dat", "D:\\twcorp.dat", 68},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { files_.CopyFile(c.from, c.to); }), c.error) << c.from << " " << c.to;
    EXPECT_EQ(ReadBytes(Host("door/twcorp.dat")), "home copy") << c.from;
    EXPECT_EQ(EntriesIn(Host("door")), 1u) << c.from;
  }
}

TEST_F(DosFilesTest, CopyFileOnAFullDiskLeavesTheOldFileWhole) {
  if (!CanMount()) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
  const std::string big(200 * 1024, 'L');
  WriteBytes(Host("univ2/twgame.log"), big);
  fs::create_directories(Host("door"));
  auto disk = testing_support::ScopedMount::SmallTmpfs(Host("door"), 256 * 1024);
  ASSERT_NE(disk, nullptr);
  WriteBytes(Host("door/twgame.log"), "the old log\r\n");
  testing_support::FillUp(Host("door"));
  EXPECT_EQ(ErrorOf([&] { files_.CopyFile("C:\\UNIV2\\TWGAME.LOG", "C:\\DOOR\\TWGAME.LOG"); }), 61);
  EXPECT_EQ(ReadBytes(Host("door/twgame.log")), "the old log\r\n");
  EXPECT_EQ(EntriesIn(Host("door")), 2u) << "the log and the filler, no temporary";
  // With room again, the same copy goes through.
  fs::remove(Host("door/filler"));
  EXPECT_EQ(files_.CopyFile("C:\\UNIV2\\TWGAME.LOG", "C:\\DOOR\\TWGAME.LOG"), 200 * 1024);
  EXPECT_EQ(ReadBytes(Host("door/twgame.log")), big);
}

TEST_F(DosFilesTest, CopyFileIntoAReadOnlyFolderIsRefused) {
  if (!CanMount()) GTEST_SKIP() << "this machine does not let a test mount";
  WriteBytes(Host("univ2/twgame.log"), "new\r\n");
  WriteBytes(Host("door/twgame.log"), "old\r\n");
  auto read_only = testing_support::ScopedMount::ReadOnly(Host("door"));
  ASSERT_NE(read_only, nullptr);
  // Over a file that is there, and as a new one.
  EXPECT_EQ(ErrorOf([&] { files_.CopyFile("C:\\UNIV2\\twgame.log", "C:\\DOOR\\twgame.log"); }), 70);
  EXPECT_EQ(ErrorOf([&] { files_.CopyFile("C:\\UNIV2\\twgame.log", "C:\\DOOR\\twcorp.dat"); }), 70);
  EXPECT_EQ(ReadBytes(Host("door/twgame.log")), "old\r\n");
  EXPECT_EQ(EntriesIn(Host("door")), 1u);
}

TEST_F(DosFilesTest, SameBytesAndFileFacts) {
  // Pieces are compared 64 KiB at a time: a difference in the last byte of a later piece.
  std::string bytes(3 * 64 * 1024, 'x');
  WriteBytes(Host("a.log"), bytes);
  WriteBytes(Host("B.LOG"), bytes);
  EXPECT_TRUE(files_.SameBytes("C:\\A.LOG", "C:\\b.log"));
  bytes[2 * 64 * 1024 - 1] = 'y';
  WriteBytes(Host("B.LOG"), bytes);
  EXPECT_FALSE(files_.SameBytes("C:\\A.LOG", "C:\\b.log"));
  WriteBytes(Host("B.LOG"), bytes.substr(1));
  EXPECT_FALSE(files_.SameBytes("C:\\A.LOG", "C:\\b.log"));
  EXPECT_EQ(ErrorOf([&] { files_.SameBytes("C:\\A.LOG", "C:\\NONE.LOG"); }), 53);

  SetModified(Host("a.log"), kOldTime);
  const std::optional<platform::FileFacts> facts = platform::FileFactsOf(files_, "c:\\A.LOG");
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->length, 3 * 64 * 1024);
  EXPECT_EQ(facts->modified_ns, int64_t{kOldTime.tv_sec} * 1'000'000'000 + kOldTime.tv_nsec);
  EXPECT_FALSE(platform::FileFactsOf(files_, "C:\\NONE.LOG"));
  fs::create_directories(Host("FOLDER"));
  EXPECT_EQ(ErrorOf([&] { platform::FileFactsOf(files_, "C:\\FOLDER"); }), 53);
}

// One folder sync for every change of a name: a file system that cannot sync a folder
// (EINVAL, as /proc answers) is no failure, a folder that is not there is.
TEST_F(DosFilesTest, TheFolderSyncTakesWhatTheFileSystemCannotDo) {
  EXPECT_EQ(ErrorOf([&] { platform::SyncFolder(dir_.path().string(), "rename C:\\X"); }), 0);
  EXPECT_EQ(ErrorOf([&] { platform::SyncFolder("/proc/self", "rename C:\\X"); }), 0);
  const std::string missing = (dir_.path() / "gone").string();
  try {
    platform::SyncFolder(missing, "rename C:\\GONE\\X");
    ADD_FAILURE() << "a missing folder was synced";
  } catch (const RuntimeError& failure) {
    EXPECT_EQ(failure.number(), 53);
    EXPECT_EQ(failure.call(), "open folder " + missing + " after rename C:\\GONE\\X");
  }
  // A removal syncs its folder with the same function.
  WriteBytes(Host("GONE.DAT"), "x");
  EXPECT_TRUE(platform::RemoveFile(files_, "C:\\GONE.DAT"));
  EXPECT_FALSE(platform::RemoveFile(files_, "C:\\GONE.DAT"));
}

}  // namespace
