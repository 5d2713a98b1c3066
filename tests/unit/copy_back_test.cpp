// nexaverse's own copy-back: the copy lines after the game read from tw2002.bat, and carried
// out natively when the emulator never got to them.
#include "nexaverse/copy_back.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "nexin/batch_file.h"
#include "tests/support/door_fixture.h"
#include "tests/support/faults.h"

namespace {

namespace fs = std::filesystem;
using nexaverse::CopyBackPlan;
using nexaverse::CopyBackResult;
using nexaverse::ReadCopyBack;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;
using testing_support::WriteLines;

// tw2002.bat as nexin writes it, from nexin's own table.
std::vector<std::string> NexinBatch(const std::string& universe_dir, const std::string& door_dir) {
  std::vector<std::string> lines;
  for (int n = 1; n <= nexin::kBatchLines; ++n) {
    // A line the table leaves out takes no place in the file, so later lines move up. With two
    // drives the copies stand at 8 to 10 of twelve lines; with one drive they stand at 7 to 9 of
    // ten.
    if (nexin::BatchLineWritten(n, universe_dir, door_dir))
      lines.push_back(nexin::BatchLine(n, universe_dir, door_dir));
  }
  return lines;
}

// A plan as text, one "line: name from -> to" per step, for whole comparisons.
std::vector<std::string> Steps(const CopyBackPlan& plan) {
  std::vector<std::string> steps;
  for (const nexaverse::CopyBackStep& step : plan) {
    steps.push_back(std::to_string(step.line) + ": " + step.Source() + " -> " + step.destination);
  }
  return steps;
}

// The number that starts each expected step is the line's place in the batch as written, counted
// from 1, and not its number in nexin's table.
TEST(ReadCopyBack, TheBatchesNexinWrites) {
  struct Case {
    const char* what;
    std::string universe, door;
    size_t lines;
    std::vector<std::string> steps;
  };
  const std::vector<Case> cases = {
      {"two drives: twelve lines",
       "D:\\TW\\UNIV2\\",
       "C:\\BBS\\TW\\",
       12,
       {"8: D:\\TW\\UNIV2\\twgame.log -> C:\\BBS\\TW\\",
        "9: D:\\TW\\UNIV2\\twcorp.dat -> C:\\BBS\\TW\\",
        "10: D:\\TW\\UNIV2\\fedbount.dat -> C:\\BBS\\TW\\"}},
      {"one drive: ten lines",
       "C:\\TW\\UNIV1\\",
       "C:\\BBS\\TW\\",
       10,
       {"7: C:\\TW\\UNIV1\\twgame.log -> C:\\BBS\\TW\\",
        "8: C:\\TW\\UNIV1\\twcorp.dat -> C:\\BBS\\TW\\",
        "9: C:\\TW\\UNIV1\\fedbount.dat -> C:\\BBS\\TW\\"}},
      {"lower case: the folders as spelt, the drive as DOS names it",
       "d:\\tw\\univ3\\",
       "c:\\bbs\\tw\\",
       12,
       {"8: D:\\tw\\univ3\\twgame.log -> C:\\bbs\\tw\\",
        "9: D:\\tw\\univ3\\twcorp.dat -> C:\\bbs\\tw\\",
        "10: D:\\tw\\univ3\\fedbount.dat -> C:\\bbs\\tw\\"}},
      {"one drive in two cases: both drive lines, one drive",
       "d:\\TW\\U1\\",
       "D:\\BBS\\TW\\",
       12,
       {"8: D:\\TW\\U1\\twgame.log -> D:\\BBS\\TW\\", "9: D:\\TW\\U1\\twcorp.dat -> D:\\BBS\\TW\\",
        "10: D:\\TW\\U1\\fedbount.dat -> D:\\BBS\\TW\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> batch = NexinBatch(c.universe, c.door);
    // The line count is checked first, so a change in what nexin writes shows up here and not as a
    // puzzling difference in the step numbers below.
    ASSERT_EQ(batch.size(), c.lines);
    const auto plan = ReadCopyBack(batch, c.door);
    ASSERT_TRUE(plan) << plan.failure().text();
    EXPECT_EQ(Steps(*plan), c.steps);
    EXPECT_EQ(plan->front().name, "twgame.log");
    EXPECT_EQ(plan->front().source_folder, plan->front().Source().substr(0, c.universe.size()));
  }
}

// Lines are known by what they are: upper case, switches run together, a drive root, CD
// forms nexin never writes, blank lines and remarks.
TEST(ReadCopyBack, OtherSpellingsOfTheSameLines) {
  struct Case {
    const char* what;
    std::vector<std::string> batch;
    std::vector<std::string> steps;
  };
  // The copy before the game line is no step, and blank lines and remarks still count in the
  // numbering. Each drive keeps its own current folder, with C: starting in the door's. In the
  // last case CD sets D:'s folder while C: is current; "cd .." and "chdir SAVED" then lead to
  // D:\TW\UNIV2\SAVED, so ..\twgame.log lies in D:\TW\UNIV2\, C:fedbount.dat in C:\BBS\TW\, and
  // \BACK on D:.
  const std::vector<Case> cases = {
      {"upper case, switches run together",
       {"@ECHO OFF", "COPY TWGAME.LOG D:\\TW\\UNIV2 /B /V", "D:", "CD\\TW\\UNIV2",
        "TW2002.EXE %1 %2", "COPY TWGAME.LOG C:\\BBS\\TW/B/V", "copy/b TWCORP.DAT C:\\BBS\\TW",
        "C:", "CD\\BBS\\TW"},
       {"6: D:\\TW\\UNIV2\\TWGAME.LOG -> C:\\BBS\\TW\\",
        "7: D:\\TW\\UNIV2\\TWCORP.DAT -> C:\\BBS\\TW\\"}},
      {"a universe at a drive root, copied to a drive root and to a drive's current folder",
       {"", "rem the game at the root of D:", "D:", "cd\\", "  TW2002 %1  ",
        "copy twgame.log C:\\ /B", "copy twcorp.dat C: /B"},
       {"6: D:\\twgame.log -> C:\\", "7: D:\\twcorp.dat -> C:\\BBS\\TW\\"}},
      {"CD to another drive, relative CD and \"..\", a source with a folder",
       {"cd D:\\TW\\UNIV2\\SUB", "D:", "cd ..", "chdir SAVED", "TW2002",
        "copy ..\\twgame.log C:\\BBS\\TW", "copy C:fedbount.dat \\BACK"},
       {"6: D:\\TW\\UNIV2\\twgame.log -> C:\\BBS\\TW\\",
        "7: C:\\BBS\\TW\\fedbount.dat -> D:\\BACK\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The door's folder is passed in because the batch starts there: it gives the first current
    // drive, and the folder meant by a bare "C:".
    const auto plan = ReadCopyBack(c.batch, "C:\\BBS\\TW\\");
    ASSERT_TRUE(plan) << plan.failure().text();
    EXPECT_EQ(Steps(*plan), c.steps);
  }
}

// Any one line the reader does not fully understand refuses the whole batch, so no partial plan
// comes back.
TEST(ReadCopyBack, WhatItRefuses) {
  // In these twelve lines the sixth is the CD into the universe, the seventh the game and the
  // eighth the first copy; the replacements below rely on those places.
  const std::vector<std::string> game = NexinBatch("D:\\TW\\UNIV2\\", "C:\\BBS\\TW\\");
  // The twelve lines with line `number` (from 1) replaced, or added where it is 13.
  const auto with = [&](size_t number, const std::string& text) {
    std::vector<std::string> lines = game;
    // Any number above twelve appends, so only 13 lands on the line it names.
    if (number > lines.size())
      lines.push_back(text);
    else
      lines[number - 1] = text;
    return lines;
  };
  // `why` is a part of the failure's text, not the whole of it.
  struct Case {
    const char* what;
    std::vector<std::string> batch;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"nexin stopped at a drive root universe",
       std::vector<std::string>(game.begin(), game.begin() + 5),
       "it has no game line (TW2002 ...)"},
      {"nothing after the game", std::vector<std::string>(game.begin(), game.begin() + 7),
       "it copies nothing back after the game line"},
      {"a command it does not know", with(9, "del twcorp.dat"),
       "line 9 (\"del twcorp.dat\"): no command the copy-back knows"},
      {"a second game line", with(13, "TW2002 %1"), "line 13 (\"TW2002 %1\"): a second game line"},
      {"a wildcard", with(8, "copy *.log C:\\BBS\\TW /B"), "line 8"},
      {"COPY's concatenation", with(8, "copy twgame.log+x.log C:\\BBS\\TW"), "wildcard, a \"+\""},
      {"an ASCII copy", with(8, "copy twgame.log C:\\BBS\\TW /A"), "the COPY switch /A"},
      {"no destination", with(8, "copy twgame.log"), "other than a file and a destination"},
      {"a folder as the source", with(8, "copy D:\\TW\\ C:\\BBS\\TW"), "COPY of a folder"},
      {"a name that is no DOS name", with(8, "copy C:x:y C:\\BBS\\TW"), "\"x:y\" is no DOS name"},
      {"a folder that is no DOS name", with(6, "cd\\TW\\D:X"), "\"D:X\" is no DOS name"},
      {"a redirection", with(8, "copy twgame.log C:\\BBS\\TW > NUL"), "a redirection or pipe"},
      {"a batch variable", with(8, "copy %1 C:\\BBS\\TW"), "a batch variable"},
      {"echo of a text", with(1, "echo Entering the game"), "ECHO other than ECHO OFF or ON"},
      {"a drive whose folder the batch never set", with(6, "E:"),
       "line 8 (\"copy twgame.log C:\\BBS\\TW /B /V\"): the current folder of drive E: is not "
       "known "
       "there"},
      {"CD with two folders", with(6, "cd \\TW \\UNIV2"), "CD with more than one folder"},
      {"a control character", with(8, std::string("copy twgame.log C:\\BBS\\TW\x01")),
       "(\"copy twgame.log C:\\BBS\\TW?\"): a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto plan = ReadCopyBack(c.batch, "C:\\BBS\\TW\\");
    ASSERT_FALSE(plan);
    // A search for a part leaves the rest of the wording free; the full text is printed when the
    // part is missing.
    EXPECT_NE(plan.failure().text().find(c.why), std::string::npos) << plan.failure().text();
  }
  EXPECT_FALSE(ReadCopyBack(game, "BBS\\TW\\"));  // no drive to start on
}

// Gives each test a door folder on drive C: and a universe folder on drive D:, both inside one
// temporary directory. DosFiles finds the drives through the two LINTEL_DRIVE_ settings, so DOS
// paths in a batch lead to real files that Door() and Universe() can name directly.
class CopyBackFiles : public ::testing::Test {
 protected:
  CopyBackFiles()
      : files({{"LINTEL_DRIVE_C", (dir.path() / "c").string()},
               {"LINTEL_DRIVE_D", (dir.path() / "d").string()}}) {
    // An empty name gives the folder itself. Both folders must exist before a test writes into
    // them.
    fs::create_directories(Door(""));
    fs::create_directories(Universe(""));
  }
  fs::path Door(const std::string& name) const { return dir.path() / "c/BBS/TW" / name; }
  fs::path Universe(const std::string& name) const { return dir.path() / "d/TW/UNIV2" / name; }
  void WriteBatch() const {
    WriteLines(Door("tw2002.bat"), NexinBatch("D:\\TW\\UNIV2\\", "C:\\BBS\\TW\\"));
  }

  // `dir` must stay declared before `files`: members are built in this order, and the drive
  // settings for `files` are made from dir.path().
  TempDir dir;
  platform::DosFiles files;
};

// One batch file is written, replaced and removed in turn, and read again after each change.
TEST_F(CopyBackFiles, TheBatchIsReadThroughTheDosTextFiles) {
  WriteBatch();
  auto plan = nexaverse::ReadBatchCopyBack(files, "C:\\BBS\\TW\\");
  ASSERT_TRUE(plan) << plan.failure().text();
  EXPECT_EQ(plan->size(), 3u);
  // A Unix editor's line ends read the same, and DOS names know no case.
  fs::remove(Door("tw2002.bat"));
  // The lower-case file was removed first; on a host that tells case apart both would exist, and
  // the next read could be answered by the old one.
  WriteLines(Door("TW2002.BAT"), NexinBatch("D:\\TW\\UNIV2\\", "C:\\BBS\\TW\\"), "\n");
  // The folder is passed in lower case, yet the step below ends in C:\BBS\TW\, because the
  // destination is spelt as the COPY line has it.
  plan = nexaverse::ReadBatchCopyBack(files, "c:\\bbs\\tw\\");
  ASSERT_TRUE(plan) << plan.failure().text();
  EXPECT_EQ(Steps(*plan).back(), "10: D:\\TW\\UNIV2\\fedbount.dat -> C:\\BBS\\TW\\");

  // One line more than the 64 allowed. Remarks alone would be refused for lack of a game line too,
  // so the message has to be checked to know that the length was the reason.
  std::vector<std::string> long_batch(65, "rem");
  WriteLines(Door("TW2002.BAT"), long_batch);
  plan = nexaverse::ReadBatchCopyBack(files, "C:\\BBS\\TW\\");
  ASSERT_FALSE(plan);
  EXPECT_NE(plan.failure().text().find("longer than 64 lines"), std::string::npos);
  fs::remove(Door("TW2002.BAT"));
  plan = nexaverse::ReadBatchCopyBack(files, "C:\\BBS\\TW\\");
  ASSERT_FALSE(plan);
  // A batch that is not there is a failure with error 53, not a plan without steps.
  EXPECT_NE(plan.failure().text().find("error 53"), std::string::npos) << plan.failure().text();
}

// The game's changes go back; a file the universe lacks is reported and the others still go.
TEST_F(CopyBackFiles, EachFileIsCopiedBackOnItsOwn) {
  WriteBatch();
  // The size has five digits so that Describe() has to group them as 12,345; the one-byte file
  // further down covers the singular "byte".
  const std::string log(12345, 'G');
  WriteBytes(Universe("TWGAME.LOG"), log);
  // Access time, then modification time. The 5 nanoseconds would be lost by a copy that kept whole
  // seconds only.
  const timespec played[2] = {{1'700'000'000, 5}, {1'700'000'000, 5}};
  // The time is set after the bytes are written, since writing would move it to the present.
  ASSERT_EQ(::utimensat(AT_FDCWD, Universe("TWGAME.LOG").c_str(), played, 0), 0);
  WriteBytes(Universe("FEDBOUNT.DAT"), "B");
  // An older copy in the door's folder has to be replaced, not kept or added to.
  WriteBytes(Door("twgame.log"), "stale");
  // The universe has no twcorp.dat, so the door's own file must come through untouched.
  WriteBytes(Door("twcorp.dat"), "corporations");
  const auto plan = nexaverse::ReadBatchCopyBack(files, "C:\\BBS\\TW\\");
  ASSERT_TRUE(plan) << plan.failure().text();
  // There is one result per step, in the plan's order, including steps that copied nothing.
  const std::vector<CopyBackResult> results = nexaverse::CarryOutCopyBack(files, *plan);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].outcome, CopyBackResult::Outcome::kCopied);
  EXPECT_EQ(results[0].Describe(), "twgame.log copied back from D:\\TW\\UNIV2\\ (12,345 bytes)");
  EXPECT_EQ(results[1].outcome, CopyBackResult::Outcome::kSourceMissing);
  EXPECT_EQ(results[1].Describe(), "twcorp.dat not copied back: there is none in D:\\TW\\UNIV2\\");
  EXPECT_EQ(results[2].Describe(), "fedbount.dat copied back from D:\\TW\\UNIV2\\ (1 byte)");
  EXPECT_EQ(ReadBytes(Door("twgame.log")), log);
  struct stat info {};
  ASSERT_EQ(::stat(Door("twgame.log").c_str(), &info), 0);
  // The copy carries the source's modification time, down to the nanosecond.
  EXPECT_EQ(info.st_mtim.tv_sec, played[1].tv_sec);
  EXPECT_EQ(info.st_mtim.tv_nsec, played[1].tv_nsec);
  EXPECT_EQ(ReadBytes(Door("twcorp.dat")), "corporations");
  EXPECT_EQ(ReadBytes(Door("fedbount.dat")), "B");

  // A destination that cannot be written fails that file alone, with its error.
  WriteLines(Door("tw2002.bat"), {"@echo off", "D:", "cd\\TW\\UNIV2", "TW2002",
                                  "copy twgame.log C:\\GONE /B", "copy fedbount.dat C:\\BBS\\TW"});
  // Reading the plan succeeds although C:\GONE was not created: the missing folder only shows when
  // the copy is carried out.
  const auto elsewhere = nexaverse::ReadBatchCopyBack(files, "C:\\BBS\\TW\\");
  ASSERT_TRUE(elsewhere) << elsewhere.failure().text();
  const std::vector<CopyBackResult> failed = nexaverse::CarryOutCopyBack(files, *elsewhere);
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].outcome, CopyBackResult::Outcome::kFailed);
  // rfind from position 0 that returns 0 means "starts with"; whatever follows the error number is
  // left open.
  EXPECT_EQ(failed[0].Describe().rfind(
                "twgame.log not copied back from D:\\TW\\UNIV2\\ to C:\\GONE\\: error 76", 0),
            0u)
      << failed[0].Describe();
  // The step after the failed one is still carried out.
  EXPECT_EQ(failed[1].outcome, CopyBackResult::Outcome::kCopied);
}

}  // namespace
