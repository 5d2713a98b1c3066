// DOOR.SYS and USERINFO.DAT read through the registry and written back. The choice of a
// format by its name is in drop_file_registry_test.cpp, a missing file, a failed write-back
// and the untouched formats in writeback_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lintel/drop_files/drop_files.h"
#include "tests/support/door_fixture.h"
#include "tests/support/door_sys_sample.h"
#include "tests/unit/drop_file_samples.h"

namespace {

using lintel::CallRecord;
using testing_support::DoorSysWith;
using testing_support::ReadBytes;
using testing_support::SplitCrLf;
using testing_support::WriteLines;
using Lines = std::vector<std::string>;
namespace drop_files = lintel::drop_files;

// The sample on COM2:, a port no default gives; a change of line 1 wins.
Lines DoorSysOnCom2(std::map<int, std::string> changes = {}) {
  changes.emplace(1, "COM2:");
  return DoorSysWith(changes);
}

// The last line gets its CR LF too, because the result is compared with a whole written file, byte
// for byte.
std::string CrLfBytes(const Lines& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The count must not exceed the number of lines, or the end iterator runs past the vector.
Lines FirstLines(const Lines& lines, size_t count) {
  return Lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count));
}

class DropFileTest : public ::testing::Test {
 protected:
  // Reads `lines` as C:\BBS\DOOR.SYS (with `line_end`) into a fresh record.
  CallRecord ReadDoorSysFile(const Lines& lines, const std::string& line_end = "\r\n") {
    WriteLines(folder_.Path("BBS/DOOR.SYS"), lines, line_end);
    CallRecord call;
    // EXPECT, not ASSERT: a fatal assertion cannot be used in a function that returns a value.
    // After a failed read the record still comes back and the caller's checks run on it.
    EXPECT_EQ(folder_.Read(call, "C:\\BBS\\DOOR.SYS").stop, drop_files::Stop::kNone);
    return call;
  }

  drop_file_samples::DropFileFolder folder_;  // the clock stands at 03:20:05
};

// DOOR.SYS itself.
class DoorSys : public DropFileTest {};
// USERINFO.DAT, read on top of the DOOR.SYS beside it.
class UserinfoDat : public DropFileTest {};

// The keys of `changes` are line numbers counted from 1, so {20, "gr"} replaces the line that sits
// at index 19 of the vector. Each case replaces only the lines it is about and leaves the rest of
// the sample as it is.
TEST_F(DoorSys, FillsTheRecord) {
  struct Case {
    std::string name;
    std::map<int, std::string> changes;
    std::function<void(const CallRecord&)> check;
  };
  const Case cases[] = {
      {"every line",
       {},
       [](const CallRecord& c) {
         EXPECT_EQ(c.DropFileType, drop_files::kDoorSys);
         EXPECT_EQ(c.ComPortText, "COM2:");
         EXPECT_EQ(c.ComPort, 2);
         EXPECT_EQ(c.ConnectSpeed, "2400");
         EXPECT_EQ(c.BaudRateAsRead, "2400");
         EXPECT_EQ(c.DataBits, 8);
         EXPECT_EQ(c.NodeNumber, 1);
         EXPECT_EQ(c.PortSpeed, "19200");
         EXPECT_EQ(c.LocalDisplay, -1);
         EXPECT_EQ(c.PrinterOn, 0);
         EXPECT_EQ(c.PageBell, -1);
         EXPECT_EQ(c.CallerAlarm, 0);
         EXPECT_EQ(c.UserName, "JOHN DOE");
         EXPECT_EQ(c.SecurityLevel, 100);
         EXPECT_EQ(c.TimesOn, 42);
         EXPECT_EQ(c.LastCallDate, "01-15-93");
         EXPECT_EQ(c.MinutesLeftAtStart, 60);
         EXPECT_EQ(c.GraphicsModeText, "GR");
         EXPECT_EQ(c.AnsiFromDropFile, -1);
         EXPECT_EQ(c.ScreenLength, 24);
         EXPECT_EQ(c.UserRecordNumber, 17);
         EXPECT_EQ(c.DownloadKMaxDaily, 1000);
         EXPECT_EQ(c.BirthDate, "01-01-70");
         EXPECT_EQ(c.UserAlias, "Captain");
         // A set flag is 1 here but -1 in LocalDisplay and PageBell, so the two kinds cannot share
         // one conversion.
         EXPECT_EQ(c.ErrorCorrected, 1);
         EXPECT_EQ(c.LogonTimeText, "03:05");
         // Minutes since midnight: 3 * 60 + 5.
         EXPECT_EQ(c.LogonMinute, 185);
         EXPECT_EQ(c.DownloadKTotal, 900);
         EXPECT_EQ(c.UserComment, "A fine player");
         EXPECT_EQ(c.MessagesLeft, 1);
       }},
      {"COM0: is a local call",
       {{1, "COM0:"}},
       [](const CallRecord& c) {
         EXPECT_EQ(c.ComPort, 0);
         EXPECT_EQ(c.ConnectSpeed, "LOCAL");
         // Only ConnectSpeed turns into LOCAL; the speed as the file gave it is kept beside it.
         EXPECT_EQ(c.BaudRateAsRead, "2400");
       }},
      {"COM1 without its colon is no port",
       {{1, "COM1"}},
       [](const CallRecord& c) {
         EXPECT_EQ(c.ComPort, 0);
         EXPECT_EQ(c.ConnectSpeed, "LOCAL");
       }},
      {"lines are trimmed",
       {{1, "  COM4:  "}, {20, " GR "}, {10, "  JOHN DOE "}},
       [](const CallRecord& c) {
         EXPECT_EQ(c.ComPort, 4);
         EXPECT_EQ(c.ComPortText, "COM4:");
         EXPECT_EQ(c.AnsiFromDropFile, -1);
         EXPECT_EQ(c.UserName, "JOHN DOE");
       }},
      {"gr in lower case is no colour",
       {{20, "gr"}, {6, "y"}, {38, "N"}},
       [](const CallRecord& c) {
         // The comparison is case-sensitive, for GR as for the Y of a flag, while the text itself
         // is stored as it was read.
         EXPECT_EQ(c.AnsiFromDropFile, 0);
         EXPECT_EQ(c.GraphicsModeText, "gr");
         EXPECT_EQ(c.LocalDisplay, 0);
         EXPECT_EQ(c.ErrorCorrected, 0);
       }},
      {"numbers beyond their fields saturate",
       {{15, "70000"}, {16, "99999"}, {21, "-40000"}, {28, "9999999999"}, {4, "0"}},
       [](const CallRecord& c) {
         EXPECT_EQ(c.SecurityLevel, 70000);
         // Values stop at the limit of their field instead of wrapping: 99999 cut to 16 bits would
         // come out as -31073. SecurityLevel is wider, so 70000 passes unchanged.
         EXPECT_EQ(c.TimesOn, 32767);
         EXPECT_EQ(c.ScreenLength, -32768);
         EXPECT_EQ(c.TotalUploads, 2147483647);
         EXPECT_EQ(c.NodeNumber, 0);
       }},
      {"junk, binary and NUL bytes",
       {{3, "eight"}, {15, "\x01\x02\xff"}, {10, std::string("JO\0HN", 5)}, {19, "45 minutes"}},
       [](const CallRecord& c) {
         EXPECT_EQ(c.DataBits, 0);
         EXPECT_EQ(c.SecurityLevel, 0);
         // The explicit length of 5 matters, since a string built from the bare literal would end
         // at the NUL and hold only "JO".
         EXPECT_EQ(c.UserName, std::string("JO\0HN", 5));
         // Leading digits count and the text after them is dropped; a line with no leading digits,
         // such as "eight", gives 0.
         EXPECT_EQ(c.MinutesLeftAtStart, 45);
       }},
      {"slashed dates get dashes",
       {{17, "01/15/93"}, {44, "9:07"}},
       [](const CallRecord& c) {
         EXPECT_EQ(c.LastCallDate, "01-15-93");
         EXPECT_EQ(c.LogonMinute, 9 * 60 + 7);
       }},
      {"a megabyte line is cut at 64 KiB",
       {{10, std::string(1 << 20, 'N')}},
       [](const CallRecord& c) {
         EXPECT_EQ(c.UserName.size(), size_t{65536});
         // The rest of the long line must be skipped up to its line end. Taken as further lines,
         // its remaining 983040 bytes would push N's into the city and shift every field below.
         EXPECT_EQ(c.UserCity, "SPRINGFIELD");
       }},
  };
  // The loop variable is a std::string so that the comparison with "\n" below looks at the content
  // and not at pointers.
  for (const std::string line_end : {"\r\n", "\n"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (line_end == "\n" ? " (LF)" : " (CR LF)"));
      c.check(ReadDoorSysFile(DoorSysOnCom2(c.changes), line_end));
    }
  }
}

TEST_F(DoorSys, ThirtyTwoLinesTakeTheLogonTimeFromTheClock) {
  const CallRecord call = ReadDoorSysFile(FirstLines(DoorSysOnCom2(), 32));
  EXPECT_EQ(call.LogonTimeText, "03:20");
  EXPECT_EQ(call.LogonMinute, 200);
  EXPECT_EQ(call.UserAlias, "");
  EXPECT_EQ(call.UserComment, "");
  EXPECT_EQ(call.MessagesLeft, 0);
  EXPECT_EQ(call.ErrorCorrected, 0);
  EXPECT_EQ(call.BirthDate, "01-01-70");
}

TEST_F(UserinfoDat, ReadsOnTopOfItsDoorSys) {
  WriteLines(folder_.Path("BBS/DOOR.SYS"), DoorSysOnCom2());
  // Fields go by position, and the unused lines hold distinct fillers, so a reader that is off by
  // one line picks up a visibly wrong value.
  WriteLines(folder_.Path("BBS/USERINFO.DAT"),
             {"JANE ROE", "LOCAL",  "unused", "ANSI-NG",  "Y",
              "14:22:33", "unused", " 35 ",   "9",        "10",
              "11",       "12",     "13",     "14",       " Janey ",
              "16",       "17",     "18",     "02-02-94", "line 20 is not read"},
             "\n");
  CallRecord call;
  ASSERT_EQ(folder_.Read(call, "C:\\BBS\\USERINFO.DAT").stop, drop_files::Stop::kNone);
  EXPECT_EQ(call.DropFileType, drop_files::kUserinfoDat);
  EXPECT_EQ(call.DropFilePath, "C:\\BBS\\USERINFO.DAT");
  EXPECT_EQ(call.UserName, "JANE ROE");
  EXPECT_EQ(call.ConnectSpeed, "LOCAL");  // wins over DOOR.SYS's COM2:
  // LOCAL in USERINFO.DAT replaces the speed only; the port read from DOOR.SYS stays.
  EXPECT_EQ(call.ComPort, 2);
  EXPECT_EQ(call.AnsiNgText, "ANSI-NG");
  EXPECT_EQ(call.ErrorCorrected, 1);
  // The seconds of 14:22:33 are cut off before the time is stored.
  EXPECT_EQ(call.LogonTimeText, "14:22");
  EXPECT_EQ(call.LogonMinute, 14 * 60 + 22);
  EXPECT_EQ(call.MinutesLeftAtStart, 35);
  EXPECT_EQ(call.UserAlias, "Janey");
  EXPECT_EQ(call.LastFileScanDate, "02-02-94");
  EXPECT_EQ(call.UserCity, "SPRINGFIELD");  // DOOR.SYS's, not listed for USERINFO.DAT
}

TEST_F(DoorSys, GoesBackByteForByteButTheMinutesLeft) {
  struct Case {
    std::string name;
    Lines lines;
    size_t lines_back;
  };
  const Case cases[] = {
      {"52 lines", DoorSysOnCom2(), 52},
      {"32 lines", FirstLines(DoorSysOnCom2(), 32), 32},
      {"empty alias", DoorSysOnCom2({{36, ""}}), 35},
      {"empty line 33", DoorSysOnCom2({{33, ""}}), 32},
      {"COM0:", DoorSysWith({{1, "COM0:"}}), 52},
      {"empty fields", DoorSysOnCom2({{17, ""}, {24, ""}, {44, "03:20"}, {10, ""}}), 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallRecord call = ReadDoorSysFile(c.lines);
    // Differs from the 60 minutes in the sample, so a file that was never rewritten fails the
    // comparison.
    call.MinutesLeft = 48;
    folder_.Write(call);
    Lines expected = FirstLines(c.lines, c.lines_back);
    expected.at(18) = "48";
    EXPECT_EQ(ReadBytes(folder_.Path("BBS/DOOR.SYS")), CrLfBytes(expected));
  }
}

TEST_F(DoorSys, LinesWriteNumbersAndFlagsPlainly) {
  CallRecord call;
  call.MainDirectory = "M";
  call.GenDirectory = "G";
  call.DropFileSysopName = "S";
  call.UserAlias = "A";
  call.EventTime = "E";
  call.ConferenceText = "   7";
  call.MinutesLeft = -5;
  call.SecurityLevel = 70000;
  // Each flag gets a value from the other kind's convention, to show that writing tests for one
  // exact value and not for non-zero.
  call.ErrorCorrected = -1;
  call.LocalDisplay = 1;
  call.PrinterOn = -1;
  const Lines lines =
      drop_files::WrittenLines(*drop_files::FormatOfType(drop_files::kDoorSys), call);
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[23], "7");
  EXPECT_EQ(lines[18], "-5");
  EXPECT_EQ(lines[14], "70000");
  EXPECT_EQ(lines[37], "N");  // only the kit's 1 is "Y"
  EXPECT_EQ(lines[5], "N");   // only the BBS's -1 is "Y"
  EXPECT_EQ(lines[6], "Y");
  // DataBits was never set, and an unset number is written as 0, not as an empty line.
  EXPECT_EQ(lines[2], "0");
}

TEST_F(UserinfoDat, WritesTheDoorSysBesideIt) {
  WriteLines(folder_.Path("BBS/DOOR.SYS"), DoorSysOnCom2());
  const Lines userinfo{"JANE ROE", "9600", "", "", "", "", "", "", "", "", "", "", "", "", "Janey"};
  WriteLines(folder_.Path("BBS/USERINFO.DAT"), userinfo);
  CallRecord call;
  ASSERT_EQ(folder_.Read(call, "C:\\BBS\\USERINFO.DAT").stop, drop_files::Stop::kNone);
  call.MinutesLeft = 12;
  folder_.Write(call);
  // The write goes to DOOR.SYS, yet the record must go on naming the file it was read from.
  EXPECT_EQ(call.DropFilePath, "C:\\BBS\\USERINFO.DAT");
  const Lines back = SplitCrLf(ReadBytes(folder_.Path("BBS/DOOR.SYS")));
  ASSERT_EQ(back.size(), 52u);
  EXPECT_EQ(back[9], "JANE ROE");
  EXPECT_EQ(back[18], "12");
  EXPECT_EQ(back[35], "Janey");
  EXPECT_EQ(SplitCrLf(ReadBytes(folder_.Path("BBS/USERINFO.DAT"))), userinfo);
}

// A bare USERINFO.DAT in the current directory has its DOOR.SYS there too, both ways.
TEST_F(UserinfoDat, ANameAloneHasItsDoorSysBesideIt) {
  WriteLines(folder_.Path("DOOR.SYS"), DoorSysOnCom2());
  WriteLines(folder_.Path("USERINFO.DAT"), {"JANE ROE"});
  CallRecord call;
  ASSERT_EQ(folder_.Read(call, "USERINFO.DAT").stop, drop_files::Stop::kNone);
  EXPECT_EQ(call.UserName, "JANE ROE");
  // Port 2 can only come from the DOOR.SYS, as this USERINFO.DAT has nothing but a name.
  EXPECT_EQ(call.ComPort, 2);
  call.MinutesLeft = 7;
  folder_.Write(call);
  EXPECT_EQ(SplitCrLf(ReadBytes(folder_.Path("DOOR.SYS"))).at(18), "7");
}

}  // namespace
