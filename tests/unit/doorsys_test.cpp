// DOOR.SYS and USERINFO.DAT read and written back, and the choice of reader by the drop
// file's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "lintel/getsys.h"
#include "lintel/lintel.h"
#include "lintel/putsys.h"
#include "lintel/reader_rules.h"
#include "tests/support/door_fixture.h"
#include "tests/support/door_sys_sample.h"

namespace {

using lintel::CallRecord;
using lintel::Door;
using platform::RuntimeError;
using testing_support::DoorFixture;
using testing_support::DoorSysWith;
using testing_support::ReadBytes;
using testing_support::SplitCrLf;
using testing_support::WriteBytes;
using testing_support::WriteLines;
using Lines = std::vector<std::string>;

// The sample on COM2:, a port no default gives; a change of line 1 wins.
Lines DoorSysOnCom2(std::map<int, std::string> changes = {}) {
  changes.emplace(1, "COM2:");
  return DoorSysWith(changes);
}

std::string CrLfBytes(const Lines& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

Lines FirstLines(const Lines& lines, size_t count) {
  return Lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count));
}

// The failure a reader or writer stops with: its number and location.
struct Failure {
  int number = 0;
  int location = -1;
  bool operator==(const Failure&) const = default;
};

template <typename Body>
Failure FailureOf(Body&& body) {
  try {
    body();
  } catch (const RuntimeError& failure) {
    return {failure.number(), failure.location().value_or(-1)};
  }
  return {};
}

class DropFileTest : public ::testing::Test {
 protected:
  Door& NewDoor(const std::string& drop_file) {
    Door& door = fixture_.MakeDoor("CONFIG.CFG");
    door.call.DropFilePath = drop_file;
    return door;
  }
  // Reads `lines` as C:\BBS\DOOR.SYS (with `line_end`) into a fresh door.
  Door& ReadDoorSysFile(const Lines& lines, const std::string& line_end = "\r\n") {
    WriteLines(fixture_.Path("BBS/DOOR.SYS"), lines, line_end);
    Door& door = NewDoor("C:\\BBS\\DOOR.SYS");
    lintel::ReadDropFile(door);
    return door;
  }

  DoorFixture fixture_;  // the clock stands at 03:20:05
};

// DOOR.SYS itself; DropFileTest's own tests are the choice of reader by the file's name and
// what all readers and writers share.
class DoorSys : public DropFileTest {};
// USERINFO.DAT, read on top of the DOOR.SYS beside it.
class UserinfoDat : public DropFileTest {};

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
         EXPECT_EQ(c.DropFileType, lintel::kDoorSys);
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
         EXPECT_EQ(c.ErrorCorrected, 1);
         EXPECT_EQ(c.LogonTimeText, "03:05");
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
         EXPECT_EQ(c.AnsiFromDropFile, 0);
         EXPECT_EQ(c.GraphicsModeText, "gr");
         EXPECT_EQ(c.LocalDisplay, 0);
         EXPECT_EQ(c.ErrorCorrected, 0);
       }},
      {"numbers beyond their fields saturate",
       {{15, "70000"}, {16, "99999"}, {21, "-40000"}, {28, "9999999999"}, {4, "0"}},
       [](const CallRecord& c) {
         EXPECT_EQ(c.SecurityLevel, 70000);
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
         EXPECT_EQ(c.UserName, std::string("JO\0HN", 5));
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
         EXPECT_EQ(c.UserCity, "SPRINGFIELD");
       }},
  };
  for (const std::string line_end : {"\r\n", "\n"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (line_end == "\n" ? " (LF)" : " (CR LF)"));
      c.check(ReadDoorSysFile(DoorSysOnCom2(c.changes), line_end).call);
    }
  }
}

TEST_F(DoorSys, ThirtyTwoLinesTakeTheLogonTimeFromTheClock) {
  const CallRecord& call = ReadDoorSysFile(FirstLines(DoorSysOnCom2(), 32)).call;
  EXPECT_EQ(call.LogonTimeText, "03:20");
  EXPECT_EQ(call.LogonMinute, 200);
  EXPECT_EQ(call.UserAlias, "");
  EXPECT_EQ(call.UserComment, "");
  EXPECT_EQ(call.MessagesLeft, 0);
  EXPECT_EQ(call.ErrorCorrected, 0);
  EXPECT_EQ(call.BirthDate, "01-01-70");
}

TEST_F(DoorSys, AMissingFileStopsWithItsLocation) {
  Door& door = NewDoor("C:\\BBS\\DOOR.SYS");
  EXPECT_EQ(FailureOf([&] { lintel::ReadDropFile(door); }), (Failure{53, 30}));
  EXPECT_EQ(door.call.DropFileType, lintel::kDoorSys);
  // An unmapped drive counts as absent, too.
  Door& elsewhere = NewDoor("Q:\\DOOR.SYS");
  EXPECT_EQ(FailureOf([&] { lintel::ReadDropFile(elsewhere); }), (Failure{53, 30}));
  // A folder in the drop file's place cannot be read.
  std::filesystem::create_directories(fixture_.Path("NODE/DOOR.SYS"));
  Door& folder = NewDoor("C:\\NODE\\DOOR.SYS");
  EXPECT_EQ(FailureOf([&] { lintel::ReadDropFile(folder); }), (Failure{53, 30}));
}

TEST_F(DropFileTest, MissingDropFileShowsTheSystemFileScreen) {
  Door& door = NewDoor("C:\\BBS\\DOOR.SYS");
  EXPECT_EQ(FailureOf([&] { lintel::ReadDropFile(door); }), (Failure{53, 30}));
  const platform::Screen& screen = fixture_.screen;
  EXPECT_EQ(screen.RowText(19).substr(19, 27), "Error reading System File!!");
  EXPECT_EQ(screen.At(19, 20).attribute, 0x0C);
  EXPECT_EQ(screen.beeps(), 1);
  EXPECT_EQ(fixture_.clock.slept_ms(), platform::TicksToMs(4 * 18));
}

TEST_F(DoorSys, StartDoorReadsTheConfiguredFile) {
  WriteLines(fixture_.Path("CONFIG.CFG"), {" c:\\bbs\\door.sys ", "My BBS", "Sys", "Op", "own"});
  WriteLines(fixture_.Path("BBS/DOOR.SYS"), DoorSysWith({{1, "COM0:"}}));
  fixture_.MakeDoor("CONFIG.CFG");
  std::string own_line;
  EXPECT_EQ(fixture_.Run([&](Door& d) {
    lintel::StartDoor(d);
    own_line = lintel::ReadConfigLine(d);
  }),
            lintel::kExitOrderly);
  const CallRecord& call = fixture_.door().call;
  EXPECT_EQ(call.DropFileType, lintel::kDoorSys);
  EXPECT_EQ(call.UserName, "JOHN DOE");
  EXPECT_EQ(call.LocalMode, 1);
  EXPECT_EQ(own_line, "own");
}

TEST_F(DropFileTest, StartDoorReportsAMissingDropFileAtItsLocation) {
  WriteLines(fixture_.Path("CONFIG.CFG"), {"C:\\BBS\\USERINFO.DAT", "My BBS", "Sys", "Op"});
  fixture_.MakeDoor("CONFIG.CFG");
  EXPECT_EQ(fixture_.Run([](Door& d) { lintel::StartDoor(d); }), lintel::kExitReported);
  EXPECT_NE(ReadBytes(fixture_.Path("LINTEL.ERR")).find("ERROR #  53  in Line 30 "),
            std::string::npos)
      << ReadBytes(fixture_.Path("LINTEL.ERR"));
}

TEST_F(UserinfoDat, ReadsOnTopOfItsDoorSys) {
  WriteLines(fixture_.Path("BBS/DOOR.SYS"), DoorSysOnCom2());
  WriteLines(fixture_.Path("BBS/USERINFO.DAT"),
             {"JANE ROE", "LOCAL",  "unused", "ANSI-NG",  "Y",
              "14:22:33", "unused", " 35 ",   "9",        "10",
              "11",       "12",     "13",     "14",       " Janey ",
              "16",       "17",     "18",     "02-02-94", "line 20 is not read"},
             "\n");
  Door& door = NewDoor("C:\\BBS\\USERINFO.DAT");
  lintel::ReadDropFile(door);
  const CallRecord& call = door.call;
  EXPECT_EQ(call.DropFileType, lintel::kUserinfoDat);
  EXPECT_EQ(call.DropFilePath, "C:\\BBS\\USERINFO.DAT");
  EXPECT_EQ(call.UserName, "JANE ROE");
  EXPECT_EQ(call.ConnectSpeed, "LOCAL");  // wins over DOOR.SYS's COM2:
  EXPECT_EQ(call.ComPort, 2);
  EXPECT_EQ(call.AnsiNgText, "ANSI-NG");
  EXPECT_EQ(call.ErrorCorrected, 1);
  EXPECT_EQ(call.LogonTimeText, "14:22");
  EXPECT_EQ(call.LogonMinute, 14 * 60 + 22);
  EXPECT_EQ(call.MinutesLeftAtStart, 35);
  EXPECT_EQ(call.UserAlias, "Janey");
  EXPECT_EQ(call.LastFileScanDate, "02-02-94");
  EXPECT_EQ(call.UserCity, "SPRINGFIELD");  // DOOR.SYS's, not listed for USERINFO.DAT
}

TEST_F(UserinfoDat, NeedsBothFiles) {
  WriteLines(fixture_.Path("BBS/USERINFO.DAT"), {"JANE ROE"});
  Door& door = NewDoor("C:\\BBS\\USERINFO.DAT");
  EXPECT_EQ(FailureOf([&] { lintel::ReadDropFile(door); }), (Failure{53, 30}));

  WriteLines(fixture_.Path("NODE/DOOR.SYS"), DoorSysOnCom2());
  Door& alone = NewDoor("C:\\NODE\\USERINFO.DAT");
  EXPECT_EQ(FailureOf([&] { lintel::ReadDropFile(alone); }), (Failure{53, 75}));
}

TEST_F(DropFileTest, ReaderIsChosenByTheEndOfThePath) {
  WriteLines(fixture_.Path("BBS/XDOOR.SYS"), DoorSysOnCom2());
  Door& door = NewDoor("C:\\BBS\\XDOOR.SYS");
  lintel::ReadDropFile(door);
  EXPECT_EQ(door.call.UserName, "JOHN DOE");
  // Other formats go to their own readers (which find no file here).
  for (const std::string path : {"C:\\BBS\\DORINFO1.DEF", "C:\\BBS\\DORINFO.DEF",
                                 "C:\\BBS\\PCBOARD.SYS", "C:\\BBS\\CHAIN.TXT", "C:\\TRIBBS.SYS"}) {
    Door& other = NewDoor(path);
    EXPECT_THROW(lintel::ReadDropFile(other), RuntimeError) << path;
  }
}

TEST_F(DropFileTest, AnUnknownDropFileStopsStartUp) {
  for (const std::string path : {"C:\\BBS\\DOOR.TXT", "", "C:\\BBS\\door.sys"}) {
    NewDoor(path);
    fixture_.sysop_notes.clear();
    EXPECT_EQ(fixture_.Run([](Door& d) { lintel::ReadDropFile(d); }), lintel::kExitStopped) << path;
    ASSERT_EQ(fixture_.sysop_notes.size(), 1u) << path;
    EXPECT_NE(fixture_.sysop_notes[0].find("Configuration error"), std::string::npos);
  }
}

TEST_F(DropFileTest, AnUnknownDropFileNamesTheTenOnTheLocalScreen) {
  NewDoor("C:\\BBS\\DOOR.TXT");
  EXPECT_EQ(fixture_.Run([](Door& d) { lintel::ReadDropFile(d); }), lintel::kExitStopped);
  const platform::Screen& screen = fixture_.screen;
  const auto row = [&](int number) {
    std::string text = screen.RowText(number);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(2), "Configuration error!  You must specify the path to one of the following:");
  EXPECT_EQ(row(3), "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,");
  EXPECT_EQ(row(4), "DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or TRIBBS.SYS");
  EXPECT_EQ(screen.beeps(), 1);
  EXPECT_EQ(fixture_.clock.slept_ms(), platform::TicksToMs(3 * 18));
}

TEST_F(DropFileTest, GtuserTakesPortAndNodeFromTheConfiguration) {
  struct Case {
    Lines extra;
    int16_t port;
    int16_t node;
    std::optional<std::string> next;
  };
  const Case cases[] = {
      {{}, 1, 1, std::nullopt},
      {{"3"}, 3, 1, std::nullopt},
      {{"2", "5", "C:\\DOOR"}, 2, 5, "C:\\DOOR"},
      {{"0", "-4"}, 1, 1, std::nullopt},
      {{" 4 ", "junk"}, 4, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    Lines config{"C:\\BBS\\GTUSER.BBS", "BBS", "Sys", "Op"};
    config.insert(config.end(), c.extra.begin(), c.extra.end());
    WriteLines(fixture_.Path("CONFIG.CFG"), config);
    Door& door = NewDoor("C:\\BBS\\GTUSER.BBS");
    door.config_file = door.files().OpenText("CONFIG.CFG");
    for (int line = 0; line < 4; ++line) door.config_file->ReadLine();
    // The GTUSER.BBS reader itself finds no file; the port and node are set before it.
    EXPECT_THROW(lintel::ReadDropFile(door), RuntimeError);
    EXPECT_EQ(door.call.ComPort, c.port);
    EXPECT_EQ(door.call.NodeNumber, c.node);
    EXPECT_EQ(door.config_file->ReadLine(), c.next);
  }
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
    Door& door = ReadDoorSysFile(c.lines);
    door.call.MinutesLeft = 48;
    lintel::WriteDropFile(door);
    Lines expected = FirstLines(c.lines, c.lines_back);
    expected.at(18) = "48";
    EXPECT_EQ(ReadBytes(fixture_.Path("BBS/DOOR.SYS")), CrLfBytes(expected));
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
  call.ErrorCorrected = -1;
  call.LocalDisplay = 1;
  call.PrinterOn = -1;
  const Lines lines = lintel::DoorSysLines(call);
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[23], "7");
  EXPECT_EQ(lines[18], "-5");
  EXPECT_EQ(lines[14], "70000");
  EXPECT_EQ(lines[37], "N");  // only the kit's 1 is "Y"
  EXPECT_EQ(lines[5], "N");   // only the BBS's -1 is "Y"
  EXPECT_EQ(lines[6], "Y");
  EXPECT_EQ(lines[2], "0");
}

TEST_F(UserinfoDat, WritesTheDoorSysBesideIt) {
  WriteLines(fixture_.Path("BBS/DOOR.SYS"), DoorSysOnCom2());
  const Lines userinfo{"JANE ROE", "9600", "", "", "", "", "", "", "", "", "", "", "", "", "Janey"};
  WriteLines(fixture_.Path("BBS/USERINFO.DAT"), userinfo);
  Door& door = NewDoor("C:\\BBS\\USERINFO.DAT");
  lintel::ReadDropFile(door);
  door.call.MinutesLeft = 12;
  lintel::WriteDropFile(door);
  EXPECT_EQ(door.call.DropFilePath, "C:\\BBS\\USERINFO.DAT");
  const Lines back = SplitCrLf(ReadBytes(fixture_.Path("BBS/DOOR.SYS")));
  ASSERT_EQ(back.size(), 52u);
  EXPECT_EQ(back[9], "JANE ROE");
  EXPECT_EQ(back[18], "12");
  EXPECT_EQ(back[35], "Janey");
  EXPECT_EQ(SplitCrLf(ReadBytes(fixture_.Path("BBS/USERINFO.DAT"))), userinfo);
}

TEST_F(DropFileTest, ChainTxtAndGtuserBbsAreNotWrittenBack) {
  for (const auto& [type, name] :
       {std::pair{lintel::kChainTxt, "CHAIN.TXT"}, std::pair{lintel::kGtuserBbs, "GTUSER.BBS"}}) {
    WriteBytes(fixture_.Path(name), "as the BBS wrote it\n");
    Door& door = NewDoor(std::string("C:\\") + name);
    door.call.DropFileType = type;
    door.call.MinutesLeft = 10;
    lintel::WriteDropFile(door);
    EXPECT_EQ(ReadBytes(fixture_.Path(name)), "as the BBS wrote it\n");
  }
  EXPECT_FALSE(std::filesystem::exists(fixture_.Path("DOOR.SYS")));
}

TEST_F(DoorSys, AWriteFailureCarriesItsLocation) {
  Door& door = NewDoor("C:\\GONE\\DOOR.SYS");
  door.call.DropFileType = lintel::kDoorSys;
  EXPECT_EQ(FailureOf([&] { lintel::WriteDropFile(door); }), (Failure{76, 9919}));
  std::filesystem::create_directories(fixture_.Path("NODE/DOOR.SYS"));
  Door& folder = NewDoor("C:\\NODE\\DOOR.SYS");
  folder.call.DropFileType = lintel::kDoorSys;
  EXPECT_EQ(FailureOf([&] { lintel::WriteDropFile(folder); }), (Failure{75, 9919}));
}

TEST(ReaderRules, SharedConversions) {
  EXPECT_EQ(lintel::TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(lintel::TrimBlanks("\ta\t"), "\ta\t");  // only blanks are trimmed
  EXPECT_EQ(lintel::TrimBlanks("   "), "");
  EXPECT_EQ(lintel::TrimLeadingBlanks("  a "), "a ");
  EXPECT_EQ(lintel::LineOf({"1", "2"}, 2), "2");
  EXPECT_EQ(lintel::LineOf({"1", "2"}, 3), "");
  EXPECT_EQ(lintel::LineOf({"1", "2"}, 0), "");
  EXPECT_EQ(lintel::LogonMinuteOf("23:59"), 1439);
  EXPECT_EQ(lintel::LogonMinuteOf(""), 0);
  EXPECT_EQ(lintel::ReplaceLast12("C:\\BBS\\USERINFO.DAT", "DOOR.SYS"), "C:\\BBS\\DOOR.SYS");
  EXPECT_EQ(lintel::ReplaceLast12("USERINFO.DAT", "DOOR.SYS"), "DOOR.SYS");
}

}  // namespace
