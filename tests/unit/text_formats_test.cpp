// The formats CALLINFO.BBS, CHAIN.TXT, DORINFOx.DEF, SFDOORS.DAT, TRIBBS.SYS and GTUSER.BBS
// of the registry on their lines, without a file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lintel/call_record.h"
#include "lintel/drop_files/drop_files.h"
#include "lintel/errors.h"
#include "platform/base/clock.h"
#include "tests/unit/drop_file_samples.h"

namespace {

using lintel::CallRecord;
namespace drop_files = lintel::drop_files;

// 14:40 is minute 880 of the day, the logon minute expected where a format takes it from the
// clock.
const platform::LocalTime kNow{1993, 12, 20, 14, 40, 5};

// The lines of a file named `name` as its format's reader takes them.
void Read(std::string_view name, CallRecord& call, const std::vector<std::string>& lines) {
  // The lines are passed in directly, so the file access handed over is an empty one. The name
  // must belong to a known format, since the result of FormatOf is dereferenced at once.
  static const platform::DosFiles kNoFiles({});
  drop_files::ReadLines(*drop_files::FormatOf(name), call, lines, {kNoFiles, kNow});
}

// The two overloads turn text and number fields alike into the text held in Case::expected, so one
// table can mix them.
std::string Text(const std::string& text) {
  return text;
}
std::string Text(int32_t number) {
  return std::to_string(number);
}

// One reading: the base file with some lines changed (or cut to `line_count`), one field.
struct Case {
  const char* what;
  // Line numbers count from 1. They must lie within the base file, or at() in Check throws.
  std::vector<std::pair<size_t, std::string>> lines;
  std::function<std::string(const CallRecord&)> field;
  std::string expected;
  size_t line_count = 0;  // 0: the base file's length
  std::string path = {};
};

// A macro, because a member name cannot be passed to a function. It also takes nested members such
// as CallinfoKept.Line16 or SfdoorsKept.Number[16].
#define FIELD(name) [](const CallRecord& c) { return Text(c.name); }

void Check(std::string_view name, const std::vector<std::string>& base,
           const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Each case works on its own copy, so a changed line does not reach the next case. Replacing
    // comes before cutting, so line numbers always refer to the full base file.
    std::vector<std::string> lines = base;
    for (const auto& [number, text] : c.lines) lines.at(number - 1) = text;
    if (c.line_count != 0) lines.resize(c.line_count);
    CallRecord call;
    // Set before reading, because the DORINFO reader takes the node number from this path.
    call.DropFilePath = c.path;
    Read(name, call, lines);
    EXPECT_EQ(c.field(call), c.expected) << c.what;
  }
}

TEST(CallinfoBbs, LinesGiveTheirFields) {
  Check("CALLINFO.BBS", drop_file_samples::Callinfo(),
        {
            {"name", {}, FIELD(UserName), "JOHN DOE"},
            {"speed code 3", {}, FIELD(ConnectSpeed), "9600"},
            {"speed code 5 is local", {{2, "5"}}, FIELD(ConnectSpeed), "LOCAL"},
            {"speed code 0", {{2, "0"}}, FIELD(ConnectSpeed), "2400"},
            {"a speed that is no code is kept", {{2, "14400"}}, FIELD(ConnectSpeed), "14400"},
            {"trimmed before the code", {{2, " 4 "}}, FIELD(ConnectSpeed), "19200"},
            {"COM2", {}, FIELD(ComPort), "2"},
            {"COM2 with colon", {{29, "COM2:"}}, FIELD(ComPort), "2"},
            {"COM2 keeps the call remote", {{29, "COM2:"}}, FIELD(ConnectSpeed), "9600"},
            {"no port", {{29, ""}}, FIELD(ComPort), "0"},
            {"no port is local", {{29, ""}}, FIELD(ConnectSpeed), "LOCAL"},
            {"COM5 is local", {{29, "COM5"}}, FIELD(ConnectSpeed), "LOCAL"},
            {"line 28 local in any case", {{28, "Local"}}, FIELD(ConnectSpeed), "LOCAL"},
            {"last call date", {}, FIELD(LastCallDate), "01-15-93"},
            {"logon time", {{11, "14:25 xyz"}}, FIELD(LogonTimeText), "14:25"},
            {"logon minute", {}, FIELD(LogonMinute), "865"},
            {"colour", {}, FIELD(AnsiFromDropFile), "-1"},
            {"colour in small letters is no colour", {{6, "color"}}, FIELD(AnsiFromDropFile), "0"},
            {"MNP is error-correcting", {}, FIELD(ErrorCorrected), "-1"},
            {"no MNP", {{33, "V42"}}, FIELD(ErrorCorrected), "0"},
            {"node", {}, FIELD(NodeNumber), "3"},
            {"node 0 gives 1", {{35, "0"}}, FIELD(NodeNumber), "1"},
            {"30 lines: node 1", {}, FIELD(NodeNumber), "1", 30},
            {"30 lines: no port speed", {}, FIELD(PortSpeed), "", 30},
            {"port speed", {}, FIELD(PortSpeed), "38400"},
            {"security", {}, FIELD(SecurityLevel), "30"},
            {"minutes left", {}, FIELD(MinutesLeftAtStart), "60"},
            {"line 16 kept as a number", {{16, "42 files"}}, FIELD(CallinfoKept.Line16), "42"},
            {"local display", {}, FIELD(LocalDisplay), "-1"},
        });
}

TEST(ChainTxt, LinesGiveTheirFields) {
  Check("CHAIN.TXT", drop_file_samples::Chain(),
        {
            {"record", {}, FIELD(UserRecordNumber), "17"},
            {"alias", {}, FIELD(UserAlias), "ALIAS"},
            {"name", {}, FIELD(UserName), "JOHN DOE"},
            {"seconds left 3599 are 59 minutes", {}, FIELD(MinutesLeftAtStart), "59"},
            {"seconds used 125 are 2 minutes", {}, FIELD(MinutesUsed), "2"},
            {"speed", {}, FIELD(ConnectSpeed), "14400"},
            {"KB means local", {{20, "0KB"}}, FIELD(ConnectSpeed), "LOCAL"},
            {"KB keeps the line", {{20, "0KB"}}, FIELD(BaudLineText), "0KB"},
            {"graphics 1 is colour", {}, FIELD(AnsiFromDropFile), "-1"},
            {"graphics 0 leaves colour as it was", {{14, "0"}}, FIELD(AnsiFromDropFile), "0"},
            {"port", {}, FIELD(ComPort), "2"},
            {"node is always 1", {}, FIELD(NodeNumber), "1"},
            {"no logon time", {}, FIELD(LogonTimeText), ""},
            {"logon second", {}, FIELD(LogonSecond), "36000"},
            {"security", {}, FIELD(SecurityLevel), "30"},
        });
}

TEST(DorinfoDef, LinesGiveTheirFields) {
  const std::string path = "C:\\BBS\\DORINFO3.DEF";
  Check("DORINFO3.DEF", drop_file_samples::Dorinfo(),
        {
            {"name", {}, FIELD(UserName), "JOHN DOE", 0, path},
            {"speed before the blank", {}, FIELD(ConnectSpeed), "2400", 0, path},
            {"port speed follows", {}, FIELD(PortSpeed), "2400", 0, path},
            {"port", {}, FIELD(ComPort), "2", 0, path},
            {"COM0 is local", {{4, "COM0"}}, FIELD(ConnectSpeed), "LOCAL", 0, path},
            {"COM0 opens port 1", {{4, "COM0"}}, FIELD(ComPort), "1", 0, path},
            {"an unknown port is 1", {{4, "COM9"}}, FIELD(ComPort), "1", 0, path},
            {"no blank: no speed", {{5, "2400"}}, FIELD(ConnectSpeed), "", 0, path},
            {"node from the name", {}, FIELD(NodeNumber), "3", 0, path},
            {"DORINFOA gives node 1", {}, FIELD(NodeNumber), "1", 0, "C:\\BBS\\DORINFOA.DEF"},
            {"a short path gives node 1", {}, FIELD(NodeNumber), "1", 0, "D.DEF"},
            {"graphics 0 is no colour", {{10, "0"}}, FIELD(AnsiFromDropFile), "0", 0, path},
            {"graphics 1 is colour", {}, FIELD(AnsiFromDropFile), "-1", 0, path},
            {"security", {}, FIELD(SecurityLevel), "30", 0, path},
            {"minutes", {}, FIELD(MinutesLeftAtStart), "60", 0, path},
            {"logon at the clock", {}, FIELD(LogonTimeText), "14:40", 0, path},
            {"logon minute", {}, FIELD(LogonMinute), "880", 0, path},
            {"no last call", {}, FIELD(LastCallDate), "01-01-80", 0, path},
            {"last line", {}, FIELD(OptionalLastLine), "EXTRA", 0, path},
        });
}

// The logon text is built without leading zeros: 34500 seconds are 9 hours and 35 minutes, and
// 32700 give "9:5". LogonMinute does not follow that line but stays at the clock's 880. Error
// correction is 1 here, where CALLINFO and TRIBBS give -1.
TEST(SfdoorsDat, LinesGiveTheirFields) {
  Check("SFDOORS.DAT", drop_file_samples::Sfdoors(),
        {
            {"speed", {}, FIELD(ConnectSpeed), "2400"},
            {"speed 0 is local", {{5, "0"}}, FIELD(ConnectSpeed), "LOCAL"},
            {"logon second 34500", {}, FIELD(LogonTimeText), "9:35"},
            {"logon second 32700", {{15, "32700"}}, FIELD(LogonTimeText), "9:5"},
            {"logon minute stays at the clock", {}, FIELD(LogonMinute), "880"},
            {"last call today", {}, FIELD(LastCallDate), "12-20-93"},
            {"ANSI true", {{10, "true"}}, FIELD(AnsiEnabled), "-1"},
            {"ANSI false", {{10, "FALSE"}}, FIELD(AnsiFromDropFile), "0"},
            {"error correction", {}, FIELD(ErrorCorrected), "1"},
            {"no error correction", {{21, "FALSE"}}, FIELD(ErrorCorrected), "0"},
            {"node", {}, FIELD(NodeNumber), "3"},
            {"port", {}, FIELD(ComPort), "2"},
            {"line 16 kept", {}, FIELD(SfdoorsKept.Number[16]), "16"},
            {"times on", {}, FIELD(TimesOn), "1"},
            {"last line", {}, FIELD(OptionalLastLine), "EXTRA"},
        });
}

// Trimming differs from line to line: the expert, ANSI and sysop lines lose their blanks, the name
// keeps them, and the speed is compared untrimmed, so " 0 " does not count as 0. A port speed of 0
// copies the connect speed after that has been turned into LOCAL, so the order of those two steps
// matters.
TEST(TribbsSys, LinesGiveTheirFields) {
  Check("TRIBBS.SYS", drop_file_samples::Tribbs(),
        {
            {"name", {}, FIELD(UserName), "JOHN DOE"},
            {"first name", {}, FIELD(UserFirstName), "JOHN"},
            {"name kept as read", {{2, " JOHN "}}, FIELD(UserName), " JOHN "},
            {"expert trimmed", {{5, " N "}}, FIELD(ExpertMode), "N"},
            {"ANSI trimmed", {{6, " Y "}}, FIELD(AnsiEnabled), "-1"},
            {"speed", {}, FIELD(ConnectSpeed), "14400"},
            {"speed 0 is local", {{13, "0"}}, FIELD(ConnectSpeed), "LOCAL"},
            {"speed 0 with blanks is not 0", {{13, " 0 "}}, FIELD(ConnectSpeed), " 0 "},
            {"port speed 0 follows the speed", {{13, "0"}, {14, "0"}}, FIELD(PortSpeed), "LOCAL"},
            {"port speed", {}, FIELD(PortSpeed), "38400"},
            {"error correction", {}, FIELD(ErrorCorrected), "-1"},
            {"sysop trimmed", {{18, "  SYS OP  "}}, FIELD(SysopName), "SYS OP"},
            {"node", {}, FIELD(NodeNumber), "3"},
            {"no last call", {}, FIELD(LastCallDate), "01-01-80"},
        });
}

// The first character gives the security level on one falling scale: # is 63, the digits follow
// from 0 at 62, the capitals from A at 52, and the small letters end with z at 1. So 5 lies five
// below 0, at 57.
TEST(GtuserBbs, LineGivesItsFields) {
  // Minutes left are the smaller of the allowed time and the per-call limit, less the minutes
  // since logon. With 45 allowed, a limit of 60 and a logon at 14:10, that is 45 - 30 = 15.
  Check("GTUSER.BBS", drop_file_samples::Gtuser(),
        {
            {"security from 5", {}, FIELD(SecurityLevel), "57"},
            {"security from #",
             {{1, "# JOHN DOE 12 2400 ANSI 12/01/93 90 60 xx 14:10"}},
             FIELD(SecurityLevel),
             "63"},
            {"security from 0", {{1, "0 A B C D E F G H I 14:10"}}, FIELD(SecurityLevel), "62"},
            {"security from A", {{1, "A A B C D E F G H I 14:10"}}, FIELD(SecurityLevel), "52"},
            {"security from z", {{1, "z A B C D E F G H I 14:10"}}, FIELD(SecurityLevel), "1"},
            {"name", {}, FIELD(UserName), "JOHN DOE"},
            {"last name ;",
             {{1, "5 JOHN ; 12 2400 ANSI 12/01/93 90 60 xx 14:10"}},
             FIELD(UserName),
             "JOHN  "},
            {"port speed", {}, FIELD(PortSpeed), "2400"},
            {"connect speed", {}, FIELD(ConnectSpeed), "14400"},
            {"speed without comma",
             {{1, "5 JOHN DOE 12 9600 ANSI 12/01/93 90 60 xx 14:10"}},
             FIELD(ConnectSpeed),
             "9600"},
            {"LOCAL",
             {{1, "5 JOHN DOE 12 LOCAL ANSI 12/01/93 90 60 xx 14:10"}},
             FIELD(ConnectSpeed),
             "LOCAL"},
            {"ANSI", {}, FIELD(AnsiFromDropFile), "-1"},
            {"no ANSI",
             {{1, "5 JOHN DOE 12 2400 MONO 12/01/93 90 60 xx 14:10"}},
             FIELD(AnsiFromDropFile),
             "0"},
            {"last call", {}, FIELD(LastCallDate), "12/01/93"},
            {"logon time", {}, FIELD(LogonTimeText), "14:10"},
            // Allowed 90, per-call limit 60, logged on 30 minutes ago.
            {"minutes left", {}, FIELD(MinutesLeftAtStart), "30"},
            {"allowed below the limit",
             {{1, "5 JOHN DOE 12 2400 ANSI 12/01/93 45 60 xx 14:10"}},
             FIELD(MinutesLeftAtStart),
             "15"},
            // Logged on at 23:50, now 14:40 the next day: 890 minutes, not a negative count.
            {"logon before midnight",
             {{1, "5 JOHN DOE 12 2400 ANSI 12/01/93 999 999 x 23:50"}},
             FIELD(MinutesLeftAtStart),
             "109"},
            {"local display", {}, FIELD(LocalDisplay), "-1"},
        });
}

TEST(GtuserBbs, TooFewBlanksIsAnIllegalFunctionCall) {
  // A complete line has ten blanks; these have eight, none, five, seven and six. The reader must
  // fail on each of them instead of filling the record with partial fields.
  for (const std::string line : {"5 JOHN DOE 12 2400 ANSI 12/01/93 90 60", "", "     ",
                                 "5 A B C D E F GH", "5 A B C D E F"}) {
    CallRecord call;
    try {
      Read("GTUSER.BBS", call, {line});
      // Reached only when Read did not throw. It records the failure and lets the remaining lines
      // run.
      ADD_FAILURE() << "no failure for: " << line;
    } catch (const lintel::RuntimeError& failure) {
      EXPECT_EQ(failure.number(), 5) << line;
    }
  }
}

TEST(GtuserBbs, TheSeventhBlankSkipsOneCharacter) {
  // Two blanks before the date: the second is skipped, so the date is not empty.
  CallRecord call;
  Read("GTUSER.BBS", call, {"5 JOHN DOE 12 2400 ANSI  12/01/93 90 60 xx 14:10"});
  EXPECT_EQ(call.LastCallDate, "12/01/93");
  // The words after the date still fall into place: the smaller of 90 and 60, less the 30 minutes
  // since 14:10. The skipped blank shifts nothing behind it.
  EXPECT_EQ(call.MinutesLeftAtStart, 30);
}

// Junk and binary bytes never crash a reader; numbers in junk are 0.
TEST(TextFormats, JunkAndBinaryBytesGiveDefinedValues) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  const std::vector<std::vector<std::string>> files = {
      {},
      {binary},
      std::vector<std::string>(40, binary),
      std::vector<std::string>(40, "\xff\x01 x"),
      std::vector<std::string>(40, "99999999999999999999")};
  // GTUSER.BBS is left out because a line with too few blanks makes its reader throw.
  for (const char* name :
       {"CALLINFO.BBS", "CHAIN.TXT", "DORINFO1.DEF", "SFDOORS.DAT", "TRIBBS.SYS"}) {
    for (const auto& lines : files) {
      CallRecord call;
      call.DropFilePath = binary;
      Read(name, call, lines);
      EXPECT_EQ(call.LocalDisplay, -1) << name;
    }
  }
  CallRecord call;
  Read("CHAIN.TXT", call, std::vector<std::string>(29, "junk"));
  EXPECT_EQ(call.SecurityLevel, 0);
  EXPECT_EQ(call.MinutesLeftAtStart, 0);
  // Read into the same record, so the zeros from the junk lines must be overwritten.
  Read("CHAIN.TXT", call, std::vector<std::string>(29, "99999999999999999999"));
  EXPECT_EQ(call.SecurityLevel, INT32_MAX);
  // Even after division by 60, 35791394 minutes are left, far above the 32767 that the field can
  // hold, so the value is limited a second time.
  EXPECT_EQ(call.MinutesLeftAtStart, INT16_MAX);  // 2147483647 seconds saturate
}

}  // namespace
