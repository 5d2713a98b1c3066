// The PCBoard records: PCBOARD.SYS, the users file and USERS.SYS, read into the CallRecord
// and written back with every byte the kit does not use as it was. The records are built here
// with known bytes everywhere, so that a stray write shows.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lintel/call_record.h"
#include "lintel/drop_files/drop_files.h"
#include "lintel/drop_files/pcboard.h"
#include "lintel/errors.h"
#include "tests/support/door_fixture.h"
#include "tests/unit/pcboard_fixture.h"

namespace {

using lintel::CallRecord;
using namespace pcboard_fixture;
using namespace lintel::drop_files;

// The files of each PCBoard format, as its registry entry gives them.
const RecordFiles& Type1() {
  return *FormatOfType(kPcboardSys)->records;
}
const RecordFiles& Type2() {
  return *FormatOfType(kUsersSys)->records;
}

template <size_t n>
std::vector<size_t> ChangedBytes(const std::array<uint8_t, n>& before,
                                 const std::array<uint8_t, n>& after) {
  std::vector<size_t> changed;
  for (size_t i = 0; i < n; ++i) {
    if (before[i] != after[i]) changed.push_back(i);
  }
  return changed;
}

// Width 0 gives an empty list, which is how a case states that no byte may change.
std::vector<size_t> Range(size_t offset, size_t width) {
  std::vector<size_t> bytes;
  for (size_t i = 0; i < width; ++i) bytes.push_back(offset + i);
  return bytes;
}

// 0 stands for a body that ended without a RuntimeError. An unrelated type of exception is not
// caught here and reaches the test framework.
int FailureNumber(const std::function<void()>& body) {
  try {
    body();
  } catch (const lintel::RuntimeError& failure) {
    return failure.number();
  }
  return 0;
}

// Declared ahead because the template below calls it without a dependent argument, so the name
// must be known where the template is defined.
CallRecord ReadType1();

// One field set on a record read whole, and the bytes it should change.
struct FieldChange {
  const char* what;
  std::function<void(CallRecord&)> change;
  // First changed byte and number of changed bytes, not the place of the whole field: one altered
  // digit at the end of a date gives width 1.
  size_t offset;
  size_t width;
};

// Every change is applied to a newly read record, so changes never add up and a failure points to
// one case.
template <size_t n>
void ExpectOnlyItsBytesChange(const std::array<uint8_t, n>& read,
                              std::array<uint8_t, n> (*written)(const CallRecord&),
                              const std::vector<FieldChange>& changes) {
  for (const FieldChange& c : changes) {
    CallRecord call = ReadType1();
    // The writer puts MinutesLeft at offset 109 of PCBOARD.SYS, so it has to equal the 60 that was
    // read for those bytes to come back unchanged. It is set before the change so that the
    // minutes-left case can still put in its own value.
    call.MinutesLeft = call.MinutesLeftAtStart;
    c.change(call);
    EXPECT_EQ(ChangedBytes(read, written(call)), Range(c.offset, c.width)) << c.what;
  }
}

CallRecord ReadType1() {
  CallRecord call;
  ApplyPcboardSysRecord(call, PcboardSys(), Type1());
  ApplyPcbUserRecord(call, UsersRecord(), Type1());
  return call;
}

// Uses the same PCBOARD.SYS and users file bytes as ReadType1, so a difference in the result comes
// from the file layout passed in or from USERS.SYS, which is applied last.
CallRecord ReadType2() {
  CallRecord call;
  ApplyPcboardSysRecord(call, PcboardSys(), Type2());
  ApplyPcbUserRecord(call, UsersRecord(), Type2());
  ApplyUsersSysRecord(call, UsersSys());
  return call;
}

TEST(PcboardSys, Type1FieldsAreRead) {
  const CallRecord call = ReadType1();
  EXPECT_EQ(call.LocalDisplay, -1);
  EXPECT_EQ(call.PrinterOn, 0);
  EXPECT_EQ(call.PageBell, -1);
  EXPECT_EQ(call.CallerAlarm, 0);
  EXPECT_EQ(call.PcbSysopFlag, "S");
  EXPECT_EQ(call.ErrorCorrected, 1);
  EXPECT_EQ(call.GraphicsModeText, "Y");
  EXPECT_EQ(call.AnsiFromDropFile, -1);
  EXPECT_EQ(call.PcbChatStatus, "A");
  EXPECT_EQ(call.PortSpeed, "38400");
  EXPECT_EQ(call.ConnectSpeed, "14400");
  EXPECT_EQ(call.UserRecordNumber, 2);
  EXPECT_EQ(call.UserFirstName, "JOHN");
  EXPECT_EQ(call.Password, "SECRET");
  EXPECT_EQ(call.LogonMinute, 600);
  EXPECT_EQ(call.MinutesUsed, 10);
  EXPECT_EQ(call.LogonTimeText, "10:00");
  EXPECT_EQ(call.TimeAllowed, 90);
  EXPECT_EQ(call.DownloadBytesAllowed, 150 * 1024);
  EXPECT_EQ(call.ConferenceText, "1");
  EXPECT_EQ(call.PcbLanguage, "ENG ");
  EXPECT_EQ(call.UserName, "JOHN DOE");
  EXPECT_EQ(call.MinutesLeftAtStart, 60);
  EXPECT_EQ(call.NodeNumber, 3);
  EXPECT_EQ(call.ComPort, 2);
  // The users file.
  EXPECT_EQ(call.UserCity, "SPRINGFIELD");
  EXPECT_EQ(call.DataPhone, "555-1111");
  EXPECT_EQ(call.HomePhone, "555-2222");
  // Stored as 930115 and turned to month-day-year; the file scan and expiration dates stay as
  // stored.
  EXPECT_EQ(call.LastCallDate, "01-15-93");
  EXPECT_EQ(call.ExpertMode, "Y");
  EXPECT_EQ(call.DefaultProtocol, "Z");
  EXPECT_EQ(call.LastFileScanDate, "930110");
  EXPECT_EQ(call.SecurityLevel, 30);
  EXPECT_EQ(call.TimesOn, 12);
  EXPECT_EQ(call.ScreenLength, 24);
  EXPECT_EQ(call.TotalUploads, 7);
  EXPECT_EQ(call.TotalDownloads, -2);  // 16-bit, two's complement
  EXPECT_EQ(call.UserComment, kComment);
  EXPECT_EQ(call.ExpirationDate, "991231");
}

// The users file and USERS.SYS hold different cities, phones, counts and comments, so these
// expectations show which record was used.
TEST(PcboardSys, Type2TakesTheCallerFromUsersSys) {
  const CallRecord call = ReadType2();
  EXPECT_EQ(call.Password, "PASS WORD");
  EXPECT_EQ(call.MinutesUsed, 0);  // not read from PCBOARD.SYS
  EXPECT_EQ(call.PcbLanguage, "");
  EXPECT_EQ(call.UserName, "JOHN Q DOE");
  EXPECT_EQ(call.UserCity, "SHELBYVILLE");
  EXPECT_EQ(call.DataPhone, "555-3333");
  EXPECT_EQ(call.HomePhone, "555-4444");
  EXPECT_EQ(call.ExpertMode, "Y");
  EXPECT_EQ(call.DefaultProtocol, "X");
  EXPECT_EQ(call.SecurityLevel, -100);  // sign-extended
  EXPECT_EQ(call.TimesOn, 44);
  EXPECT_EQ(call.ScreenLength, 23);
  EXPECT_EQ(call.TotalUploads, 5);
  EXPECT_EQ(call.TotalDownloads, 6);
  EXPECT_EQ(call.DailyDownloadBytes, 123456789);
  EXPECT_EQ(call.UserComment, "A COMMENT");
  EXPECT_EQ(call.ElapsedTimeOn, 17);
  EXPECT_EQ(call.LastConference, 4);
  EXPECT_EQ(call.TotalDownloadBytes, -5);
  EXPECT_EQ(call.TotalUploadBytes, 70000);
  EXPECT_EQ(call.DeleteFlag, 0);
  EXPECT_EQ(call.MessagesRead, 0x2345);
  EXPECT_EQ(call.MessagesLeft, -1);
  // Only the dates come from the users file.
  EXPECT_EQ(call.LastCallDate, "01-15-93");
  EXPECT_EQ(call.LastFileScanDate, "930110");
  EXPECT_EQ(call.ExpirationDate, "991231");
}

TEST(PcboardSys, FieldConversions) {
  struct Case {
    const char* what;
    size_t offset;
    std::string bytes;
    std::function<std::string(const CallRecord&)> field;
    std::string expected;
  };
  // The last case guards the sign: byte 0xC8 has to be read as 200, where a signed char would give
  // -56.
  const Case cases[] = {
      {"local in any case", 18, "Local", [](const CallRecord& c) { return c.ConnectSpeed; },
       "LOCAL"},
      {"local with blanks", 18, "local", [](const CallRecord& c) { return c.ConnectSpeed; },
       "LOCAL"},
      {"blank connect speed", 18, "     ", [](const CallRecord& c) { return c.ConnectSpeed; }, ""},
      {"graphics byte 7 is no colour", 11, "\x07",
       [](const CallRecord& c) { return c.GraphicsModeText; }, "N"},
      {"graphics y is no colour", 11, "y",
       [](const CallRecord& c) { return std::to_string(c.AnsiFromDropFile); }, "0"},
      {"blank sysop flag", 8, " ", [](const CallRecord& c) { return c.PcbSysopFlag; }, ""},
      {"toggle of junk is off", 0, "XX",
       [](const CallRecord& c) { return std::to_string(c.LocalDisplay); }, "0"},
      {"port not a digit", 125, "A", [](const CallRecord& c) { return std::to_string(c.ComPort); },
       "0"},
      {"node byte 200", 111, "\xc8",
       [](const CallRecord& c) { return std::to_string(c.NodeNumber); }, "200"},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 128> record = PcboardSys();
    // The width is the length of the bytes given, so only these are overwritten and the rest of
    // the fixture stays.
    PutText(record, c.offset, c.bytes.size(), c.bytes);
    CallRecord call;
    ApplyPcboardSysRecord(call, record, Type1());
    EXPECT_EQ(c.field(call), c.expected) << c.what;
  }
}

TEST(PcboardSys, GraphicsOfSevenGoesBackAsN) {
  std::array<uint8_t, 128> record = PcboardSys();
  record[11] = 7;
  CallRecord call;
  ApplyPcboardSysRecord(call, record, Type1());
  EXPECT_EQ(PcboardSysRecordBytes(call, Type1())[11], 'N');
}

// The blank is read as an empty string, which the writer has to pad back to the one-byte width of
// the field.
TEST(PcboardSys, BlankSysopFlagRoundTripsAsABlank) {
  std::array<uint8_t, 128> record = PcboardSys();
  record[8] = ' ';
  CallRecord call;
  ApplyPcboardSysRecord(call, record, Type1());
  EXPECT_EQ(PcboardSysRecordBytes(call, Type1())[8], ' ');
}

TEST(PcboardSys, DownloadAllowanceIsKilobytes) {
  CallRecord call = ReadType1();
  EXPECT_EQ(call.DownloadBytesAllowed, 153600);
  // 154623 / 1024 is 150 with the remainder dropped, so the stored bytes are 150 and 0.
  call.DownloadBytesAllowed = 153600 + 1023;  // integer division on the way back
  const auto record = PcboardSysRecordBytes(call, Type1());
  EXPECT_EQ(record[63], 150);
  EXPECT_EQ(record[64], 0);
}

// Read and written back without a change, every record comes back byte for byte.
TEST(PcboardSys, UnchangedRecordsComeBackWhole) {
  CallRecord type1 = ReadType1();
  type1.MinutesLeft = type1.MinutesLeftAtStart;
  EXPECT_EQ(PcboardSysRecordBytes(type1, Type1()), PcboardSys());
  EXPECT_EQ(PcbUserRecordBytes(type1), UsersRecord());

  CallRecord type2 = ReadType2();
  type2.MinutesLeft = type2.MinutesLeftAtStart;
  // A type 2 read leaves MinutesUsed at 0, while the fixture holds 10 at offset 54; with 0 left in
  // the field the written bytes could not be expected to match.
  type2.MinutesUsed = 10;
  EXPECT_EQ(PcboardSysRecordBytes(type2, Type2()), PcboardSys());
  // The time of the call and the update mark are what USERS.SYS gets new.
  const auto users_sys = UsersSysRecordBytes(type2, {1993, 12, 20, 9, 5, 0});
  // All six time bytes count as changed because the pattern there runs from 173 to 208, above any
  // ASCII code. Byte 39 goes in front, since ChangedBytes lists offsets in ascending order; its
  // pattern value is 20, so the mark of 1 shows too.
  std::vector<size_t> marks = Range(134, 6);
  marks.insert(marks.begin(), 39);
  EXPECT_EQ(ChangedBytes(UsersSys(), users_sys), marks);
  EXPECT_EQ(users_sys[39], 1);
  EXPECT_EQ(std::string(users_sys.begin() + 134, users_sys.begin() + 140), "09:05 ");
}

// Setting one field changes its bytes and no other.
TEST(PcboardSys, EachWrittenFieldChangesOnlyItsBytes) {
  // Without a capture the lambda converts to the function pointer that the check takes; it also
  // fixes the Type1 layout, which the writer needs as a second argument.
  const auto written = [](const CallRecord& call) { return PcboardSysRecordBytes(call, Type1()); };
  // The size is given explicitly because template deduction does not look through the lambda's
  // conversion to a pointer. The widths count bytes that differ: minutes used goes from 0A 00 to
  // 2C 01, so both bytes change, while the allowance goes from 96 00 to 00 00 and only the first
  // does. " FR" is padded to four, and its last blank equals the one already there.
  ExpectOnlyItsBytesChange<128>(
      PcboardSys(), written,
      {
          {"local display", [](CallRecord& c) { c.LocalDisplay = 0; }, 0, 2},
          {"printer", [](CallRecord& c) { c.PrinterOn = -1; }, 2, 2},
          {"page bell", [](CallRecord& c) { c.PageBell = 0; }, 4, 2},
          {"caller alarm", [](CallRecord& c) { c.CallerAlarm = -1; }, 6, 2},
          {"sysop flag", [](CallRecord& c) { c.PcbSysopFlag = ""; }, 8, 1},
          {"graphics", [](CallRecord& c) { c.GraphicsModeText = "N"; }, 11, 1},
          {"chat status", [](CallRecord& c) { c.PcbChatStatus = "B"; }, 12, 1},
          {"minutes used", [](CallRecord& c) { c.MinutesUsed = 300; }, 54, 2},
          {"download allowance", [](CallRecord& c) { c.DownloadBytesAllowed = 0; }, 63, 1},
          {"language", [](CallRecord& c) { c.PcbLanguage = " FR"; }, 80, 3},
          {"minutes left", [](CallRecord& c) { c.MinutesLeft = 48; }, 109, 1},
          {"not written: name", [](CallRecord& c) { c.UserName = "X"; }, 0, 0},
          {"not written: speed", [](CallRecord& c) { c.ConnectSpeed = "X"; }, 0, 0},
          {"not written: node", [](CallRecord& c) { c.NodeNumber = 9; }, 0, 0},
      });
}

TEST(PcboardSys, Type2LeavesTheLanguageAlone) {
  CallRecord call = ReadType2();
  call.MinutesLeft = call.MinutesLeftAtStart;
  call.MinutesUsed = 10;
  // Type 1 would store this at offset 80; here the whole record must still equal the fixture,
  // whose language is ENG.
  call.PcbLanguage = "FR";
  EXPECT_EQ(PcboardSysRecordBytes(call, Type2()), PcboardSys());
}

TEST(PcbUsersFile, EachWrittenFieldChangesOnlyItsBytes) {
  // Widths again count differing bytes: SPRINGFIELX differs from the stored city only in its
  // eleventh letter, at 25 + 10 = 35. A city of 30 letters fills the 24-byte field and must not
  // reach byte 49. Uploads of 65543 keep 7 in the low 16 bits, which is what the record already
  // holds, so nothing changes. The short comment changes all 30 bytes, because blanks replace the
  // old letters after NEW.
  ExpectOnlyItsBytesChange(
      UsersRecord(), PcbUserRecordBytes,
      {
          {"city", [](CallRecord& c) { c.UserCity = "SPRINGFIELX"; }, 35, 1},
          {"city cut at its width", [](CallRecord& c) { c.UserCity = std::string(30, 'C'); }, 25,
           24},
          {"data phone", [](CallRecord& c) { c.DataPhone = "555-1112"; }, 68, 1},
          {"home phone", [](CallRecord& c) { c.HomePhone = "555-2223"; }, 81, 1},
          {"last call date", [](CallRecord& c) { c.LastCallDate = "01-16-93"; }, 92, 1},
          {"expert", [](CallRecord& c) { c.ExpertMode = "N"; }, 98, 1},
          {"protocol", [](CallRecord& c) { c.DefaultProtocol = "Y"; }, 99, 1},
          {"file scan", [](CallRecord& c) { c.LastFileScanDate = "930111"; }, 106, 1},
          {"security", [](CallRecord& c) { c.SecurityLevel = 31; }, 107, 1},
          {"times on", [](CallRecord& c) { c.TimesOn = 13; }, 108, 1},
          {"page length", [](CallRecord& c) { c.ScreenLength = 25; }, 110, 1},
          {"uploads low 16 bits", [](CallRecord& c) { c.TotalUploads = 65536 + 7; }, 0, 0},
          {"downloads", [](CallRecord& c) { c.TotalDownloads = 0; }, 113, 2},
          {"comment", [](CallRecord& c) { c.UserComment = "NEW"; }, 123, 30},
          {"expiry", [](CallRecord& c) { c.ExpirationDate = "991230"; }, 190, 1},
      });
}

TEST(PcbUsersFile, LastCallDateGoesBackAsYymmdd) {
  CallRecord call = ReadType1();
  call.LastCallDate = "12-31-99";
  const auto record = PcbUserRecordBytes(call);
  EXPECT_EQ(std::string(record.begin() + 87, record.begin() + 93), "991231");
}

// A caller with no last call has a blank date; it must not come back as "----".
TEST(PcbUsersFile, ABlankLastCallDateGoesBackBlank) {
  std::array<uint8_t, 400> record = UsersRecord();
  PutText(record, 87, 6, "");
  CallRecord call;
  ApplyPcbUserRecord(call, record, Type1());
  EXPECT_EQ(call.LastCallDate, "");
  EXPECT_EQ(PcbUserRecordBytes(call), record);
}

TEST(PcbUsersFile, ByteFieldsOutOfRangeAreAnIllegalFunctionCall) {
  const std::function<void(CallRecord&)> changes[] = {
      [](CallRecord& c) { c.SecurityLevel = 256; },
      [](CallRecord& c) { c.SecurityLevel = -1; },
      [](CallRecord& c) { c.ScreenLength = 256; },
      [](CallRecord& c) { c.ScreenLength = -1; },
  };
  for (const auto& change : changes) {
    CallRecord call = ReadType1();
    // Setting the field is outside the failure check on purpose of the rule tested: the field
    // itself takes 256 or -1, and error 5 comes only when the record is built.
    change(call);
    EXPECT_EQ(FailureNumber([&] { PcbUserRecordBytes(call); }), 5);
  }
  // The ends of the byte range, 255 and 0, have to be accepted.
  CallRecord call = ReadType1();
  call.SecurityLevel = 255;
  call.ScreenLength = 0;
  EXPECT_EQ(FailureNumber([&] { PcbUserRecordBytes(call); }), 0);
}

TEST(UsersSys, NulBytesBecomeBlanks) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // Each name is 26 bytes long, the full field, so no byte of the fixture's own name remains. The
  // lengths are explicit because a NUL would end a plain literal. Trailing NULs become blanks and
  // are trimmed, while those between letters stay as blanks, one for each NUL.
  const Case cases[] = {
      {std::string("JOHN DOE") + std::string(18, '\0'), "JOHN DOE"},
      {std::string("JOHN\0DOE", 8) + std::string(18, '\0'), "JOHN DOE"},
      // Bytes left behind an earlier NUL join the name.
      {std::string("AB\0\0CD", 6) + std::string(20, '\0'), "AB  CD"},
      {std::string(26, '\0'), ""},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 258> record = UsersSys();
    PutText(record, 40, 26, c.name);
    CallRecord call;
    ApplyUsersSysRecord(call, record);
    EXPECT_EQ(call.UserName, c.expected);
  }
}

// The kit keeps the low 16 bits of a 32-bit count; one it did not change goes back whole,
// a changed one goes back sign-extended.
TEST(UsersSys, MessageCountsBeyond16BitsSurviveTheWriteBack) {
  std::array<uint8_t, 258> record = UsersSys();
  Put32(record, 250, 0x12345);
  CallRecord call;
  ApplyUsersSysRecord(call, record);
  EXPECT_EQ(call.MessagesRead, 0x2345);
  auto written = UsersSysRecordBytes(call, {});
  // The untouched count gets its upper half back, so 01 is still in the third byte. The outer
  // parentheses keep the commas of the braced list from being taken as macro argument separators.
  EXPECT_EQ((std::vector<uint8_t>(written.begin() + 250, written.begin() + 254)),
            (std::vector<uint8_t>{0x45, 0x23, 0x01, 0x00}));
  // A new value no longer uses the old upper half; -3 fills it with its sign, FF FF, instead of 01
  // 00.
  call.MessagesRead = -3;
  written = UsersSysRecordBytes(call, {});
  EXPECT_EQ((std::vector<uint8_t>(written.begin() + 250, written.begin() + 254)),
            (std::vector<uint8_t>{0xFD, 0xFF, 0xFF, 0xFF}));
}

// Unlike the users file, where the security level is one byte and 256 is an error, USERS.SYS has
// two bytes for it and drops the higher bits. The page length is a single byte in both and is
// checked.
TEST(UsersSys, WrittenFieldsAndTheirRanges) {
  CallRecord call = ReadType2();
  call.SecurityLevel = 70000;  // low 16 bits
  call.MessagesLeft = -2;      // sign-extended to 32 bits
  call.ScreenLength = 0;
  const auto record = UsersSysRecordBytes(call, {1993, 12, 20, 23, 59, 0});
  // The shift binds tighter than |, so this joins the low and the high byte. 70000 is 0x11170,
  // which leaves 0x1170: bytes 70 and 11.
  EXPECT_EQ(record[145] | record[146] << 8, 70000 & 0xFFFF);
  EXPECT_EQ((std::vector<uint8_t>(record.begin() + 254, record.end())),
            (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(record[149], 0);
  call.ScreenLength = 256;
  EXPECT_EQ(FailureNumber([&] { UsersSysRecordBytes(call, {}); }), 5);
}

TEST(PcboardRecords, ShortBuffersAreInputPastEnd) {
  // One byte too few for PCBOARD.SYS, and well below the 400 and 258 bytes of the other two, so
  // one buffer serves all three.
  const std::vector<uint8_t> short_buffer(127, 0);
  CallRecord call;
  EXPECT_EQ(FailureNumber([&] { ApplyPcboardSysRecord(call, short_buffer, Type1()); }), 62);
  EXPECT_EQ(FailureNumber([&] { ApplyPcbUserRecord(call, short_buffer, Type1()); }), 62);
  EXPECT_EQ(FailureNumber([&] { ApplyUsersSysRecord(call, short_buffer); }), 62);
  EXPECT_EQ(FailureNumber([&] { ApplyUsersSysRecord(call, {}); }), 62);
}

TEST(PcboardDat, PathRules) {
  struct Case {
    const char* drop_file;
    const RecordFiles& files;
    const char* pcbdat;  // nullptr: unset
    const char* expected;
  };
  // PCBDAT wins when it is set and not empty. Otherwise the path is PCBOARD.DAT in the directory
  // of the drop file, and a drop file path without a directory gives the bare name. The rule is
  // the same for both formats.
  const Case cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", Type1(), nullptr, "C:\\PCB\\PCBOARD.DAT"},
      {"C:\\PCB\\USERS.SYS", Type2(), nullptr, "C:\\PCB\\PCBOARD.DAT"},
      {"C:\\PCB\\PCBOARD.SYS", Type1(), "", "C:\\PCB\\PCBOARD.DAT"},
      {"C:\\PCB\\PCBOARD.SYS", Type1(), "D:\\CFG\\PCB.DAT", "D:\\CFG\\PCB.DAT"},
      {"C:\\PCB\\USERS.SYS", Type2(), "D:\\CFG\\PCB.DAT", "D:\\CFG\\PCB.DAT"},
      {"USERS.SYS", Type2(), nullptr, "PCBOARD.DAT"},
  };
  for (const Case& c : cases) {
    CallRecord call;
    call.DropFilePath = c.drop_file;
    platform::Environment environment;
    if (c.pcbdat != nullptr) environment["PCBDAT"] = c.pcbdat;
    EXPECT_EQ(PcboardDatPath(call, environment, c.files), c.expected) << c.drop_file;
  }
}

TEST(PcboardDat, NeedsItsHundredAndNineteenLines) {
  std::vector<std::string> lines = PcboardDatLines("C:\\PCB\\USERS");
  CallRecord call;
  ApplyPcboardDatLines(call, lines);
  EXPECT_EQ(call.PcbUsersPath, "C:\\PCB\\USERS");
  lines.pop_back();
  EXPECT_EQ(FailureNumber([&] { ApplyPcboardDatLines(call, lines); }), 62);
  EXPECT_EQ(FailureNumber([&] { ApplyPcboardDatLines(call, {}); }), 62);
}

}  // namespace
