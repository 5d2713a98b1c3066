// The text drop files besides DOOR.SYS: CALLINFO.BBS, CHAIN.TXT, DORINFOx.DEF, SFDOORS.DAT,
// TRIBBS.SYS, GTUSER.BBS and DOOR32.SYS. Each line-based format is one table of {line, how it
// reads, what goes back}, so that the reader and the writer of a format cannot drift apart.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lintel/errors.h"
#include "lintel/getsys.h"
#include "lintel/kit_text.h"
#include "lintel/numeric.h"
#include "lintel/putsys.h"
#include "lintel/reader_rules.h"
#include "platform/serial_ports.h"

namespace lintel {
namespace {

using ReadFn = void (*)(CallRecord&, const std::string&);
using WriteFn = std::string (*)(const CallRecord&);

// Optional last lines (DORINFOx.DEF 13, SFDOORS.DAT 33) are left out when empty.
enum class Written { kAlways, kWhenNotEmpty };

// One row of a format: which line, counted from 1, and the functions that carry it into and out of
// the record. ApplyTable calls read unchecked, so it must be set; a row without write is passed
// over by TableLines. Rows run in table order and some readers build on earlier ones, so they
// cannot be reordered freely.
struct LineField {
  int line;
  ReadFn read;
  WriteFn write = nullptr;  // not written back
  Written written = Written::kAlways;
};

// Whether ApplyTable strips blanks before a reader sees its line. TRIBBS.SYS uses kAsRead, so its
// readers must trim for themselves where blanks would matter.
enum class LineTrim { kTrimmed, kAsRead };

// The limit max_lines applies twice: to the number of lines fetched from the file and to the lines
// ApplyTable will look at. The span only refers to its rows, so it must point at an array that
// lives as long as the format, as the constants below do.
struct TextFormat {
  size_t max_lines;
  LineTrim trim;
  std::span<const LineField> fields;
};

// Clamps where a plain cast would wrap: 40000 becomes 32767 instead of -25536.
int16_t Saturate16(int64_t value) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

// Only blanks at the end go; leading ones stay. For "2400  " the last other character is at offset
// 3, so four characters are kept.
std::string TrimTrailingBlanks(std::string_view text) {
  return Left(text, text.find_last_not_of(' ') + 1);  // npos + 1 leaves nothing
}

// Takes the logon time from the clock for formats that give none of their own. The minute is
// worked out from the text just stored, so the two agree.
void LogonAtClock(CallRecord& call, const platform::LocalTime& now) {
  call.LogonTimeText = now.HourMinuteText();
  call.LogonMinute = LogonMinuteOf(call.LogonTimeText);
}

// The readings and writings the tables are made of.
template <auto field>
void AsRead(CallRecord& call, const std::string& line) {
  // The member pointer is a template argument, so each use becomes an ordinary function that fits
  // ReadFn and can stand in a constexpr table without capturing anything.
  call.*field = line;
}
template <auto field>
void AsTrimmed(CallRecord& call, const std::string& line) {
  call.*field = TrimBlanks(line);
}
template <auto field>
void Number16(CallRecord& call, const std::string& line) {
  call.*field = NumericValue16(line);
}
template <auto field>
void Number32(CallRecord& call, const std::string& line) {
  call.*field = NumericValue32(line);
}
// Lets a field keep its value when the line is empty. ApplyTable passes an absent line as an empty
// string, so without this wrapper a CALLINFO.BBS of 30 lines would wipe the PortSpeed set earlier.
template <ReadFn read>
void WhenNotEmpty(CallRecord& call, const std::string& line) {
  if (!line.empty()) read(call, line);
}
template <auto field>
std::string Put(const CallRecord& call) {
  // The choice must be made at compile time, since std::to_string does not accept a string and
  // both branches would otherwise have to compile.
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(call.*field)>, std::string>) {
    return call.*field;
  } else {
    return std::to_string(call.*field);
  }
}
// One blank before a number that is not negative, as BASIC's PRINT # wrote it.
template <auto field>
std::string PutSigned(const CallRecord& call) {
  return StrNumber(call.*field);
}

// Stores a line under its own line number so that the writer can give it back as it was read. The
// index is the file's line number counted from 1, the same one the table row carries; the two must
// match.
template <size_t n>
void CallinfoText(CallRecord& call, const std::string& line) {
  call.CallinfoKept.Text[n] = line;
}
template <size_t n>
std::string PutCallinfoText(const CallRecord& call) {
  return call.CallinfoKept.Text[n];
}
template <size_t n>
void SfdoorsText(CallRecord& call, const std::string& line) {
  call.SfdoorsKept.Text[n] = line;
}
template <size_t n>
std::string PutSfdoorsText(const CallRecord& call) {
  return call.SfdoorsKept.Text[n];
}
// Kept as a number, so it goes back in plain decimal form and not necessarily in the spelling it
// was read in.
template <size_t n>
void SfdoorsNumber(CallRecord& call, const std::string& line) {
  call.SfdoorsKept.Number[n] = NumericValue32(line);
}
template <size_t n>
std::string PutSfdoorsNumber(const CallRecord& call) {
  return std::to_string(call.SfdoorsKept.Number[n]);
}

// Undoes the readers that turn a speed of 0 into "LOCAL", so that a local call goes back to the
// BBS as 0.
std::string ZeroWhenLocal(const std::string& speed) {
  return speed == "LOCAL" ? "0" : speed;
}

// Runs every row's reader, also for lines the file does not have: those arrive as empty strings,
// so a plain AsRead field is cleared and does not keep an old value. With a DORINFOx.DEF of 12
// lines, row 13 has index 12, which is not below 12, and OptionalLastLine becomes empty.
void ApplyTable(const TextFormat& format, CallRecord& call, const std::vector<std::string>& lines) {
  const size_t available = std::min(lines.size(), format.max_lines);
  for (const LineField& field : format.fields) {
    const size_t index = static_cast<size_t>(field.line) - 1;
    std::string line = index < available ? lines[index] : std::string();
    if (format.trim == LineTrim::kTrimmed) line = TrimBlanks(line);
    field.read(call, line);
  }
}

// A line's place in the output comes from the order of the rows, not from field.line. A format
// that is written back therefore needs a writing row for each line from 1 on, without gaps. For
// the same reason only the last row may be kWhenNotEmpty: leaving out one in the middle would move
// all later lines up.
std::vector<std::string> TableLines(const TextFormat& format, const CallRecord& call) {
  std::vector<std::string> lines;
  for (const LineField& field : format.fields) {
    if (field.write == nullptr) continue;
    std::string text = field.write(call);
    if (field.written == Written::kWhenNotEmpty && text.empty()) continue;
    lines.push_back(std::move(text));
  }
  return lines;
}

// ---- CALLINFO.BBS -------------------------------------------------------------------------

// The speed codes of line 2.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kCallinfoSpeedCodes{{
    {"0", "2400"},
    {"1", "300"},
    {"2", "1200"},
    {"3", "9600"},
    {"4", "19200"},
    {"5", "LOCAL"},
}};

// Line 29: the port, with or without the colon.
constexpr std::array<std::pair<std::string_view, int16_t>, 8> kCallinfoPorts{{
    {"COM1", 1},
    {"COM1:", 1},
    {"COM2", 2},
    {"COM2:", 2},
    {"COM3", 3},
    {"COM3:", 3},
    {"COM4", 4},
    {"COM4:", 4},
}};

void CallinfoSpeed(CallRecord& call, const std::string& line) {
  call.ConnectSpeed = line;
  for (const auto& [code, speed] : kCallinfoSpeedCodes) {
    if (line == code) call.ConnectSpeed = speed;
  }
}
std::string PutCallinfoSpeed(const CallRecord& call) {
  for (const auto& [code, speed] : kCallinfoSpeedCodes) {
    if (call.ConnectSpeed == speed) return std::string(code);
  }
  return call.ConnectSpeed;
}
// Only the exact word COLOR turns ANSI on; the text itself is kept for writing back.
void CallinfoGraphics(CallRecord& call, const std::string& line) {
  call.GraphicsModeText = line;
  call.AnsiFromDropFile = line == "COLOR" ? -1 : 0;
}
// The first five characters are the time. The whole line is kept besides, because that is what
// goes back.
void CallinfoLogon(CallRecord& call, const std::string& line) {
  call.CallinfoKept.Text[11] = line;
  call.LogonTimeText = TrimBlanks(Left(line, 5));
  call.LogonMinute = LogonMinuteOf(call.LogonTimeText);
}
void CallinfoLine16(CallRecord& call, const std::string& line) {
  call.CallinfoKept.Line16 = NumericValue32(line);
}
std::string PutCallinfoLine16(const CallRecord& call) {
  return std::to_string(call.CallinfoKept.Line16);
}
// Turns mm/dd/yy into mm-dd-yy for the record, while the kept text retains its slashes for the
// writer.
void CallinfoLastCall(CallRecord& call, const std::string& line) {
  call.CallinfoKept.Text[18] = line;
  call.LastCallDate = Left(line, 8);
  std::replace(call.LastCallDate.begin(), call.LastCallDate.end(), '/', '-');
}
void CallinfoLocalWord(CallRecord& call, const std::string& line) {
  call.CallinfoKept.Text[28] = line;
  if (UpperCase(line) == "LOCAL") call.ConnectSpeed = "LOCAL";
}
// A name outside the list, an empty line included, leaves port 0, and port 0 makes the call local.
// COM5 is thus read as a local call, whereas DorinfoPort falls back to port 1 for an unknown name.
void CallinfoPort(CallRecord& call, const std::string& line) {
  call.ComPortText = line;
  call.ComPort = 0;
  for (const auto& [name, port] : kCallinfoPorts) {
    if (line == name) call.ComPort = port;
  }
  if (call.ComPort == 0) call.ConnectSpeed = "LOCAL";
}
// MNP may stand anywhere in the line. Without it the flag keeps its earlier value.
void CallinfoMnp(CallRecord& call, const std::string& line) {
  call.CallinfoKept.Text[33] = line;
  if (Contains(line, "MNP")) call.ErrorCorrected = -1;
}
// The node is never below 1: an empty line, 0 and a negative number all give 1.
void CallinfoNode(CallRecord& call, const std::string& line) {
  call.NodeNumber = line.empty() ? int16_t{1} : std::max<int16_t>(NumericValue16(line), 1);
}

constexpr LineField kCallinfoFields[] = {
    {1, AsRead<&CallRecord::UserName>, Put<&CallRecord::UserName>},
    {2, CallinfoSpeed, PutCallinfoSpeed},
    {3, AsRead<&CallRecord::UserCity>, Put<&CallRecord::UserCity>},
    {4, Number32<&CallRecord::SecurityLevel>, Put<&CallRecord::SecurityLevel>},
    {5, Number16<&CallRecord::MinutesLeftAtStart>, Put<&CallRecord::MinutesLeft>},
    {6, CallinfoGraphics, Put<&CallRecord::GraphicsModeText>},
    {7, AsRead<&CallRecord::Password>, Put<&CallRecord::Password>},
    {8, Number16<&CallRecord::UserRecordNumber>, Put<&CallRecord::UserRecordNumber>},
    {9, Number16<&CallRecord::MinutesUsed>, Put<&CallRecord::MinutesUsed>},
    {10, CallinfoText<10>, PutCallinfoText<10>},
    {11, CallinfoLogon, PutCallinfoText<11>},
    {12, AsRead<&CallRecord::ConferencesText>, Put<&CallRecord::ConferencesText>},
    {13, Number32<&CallRecord::FilesDownloadedToday>, Put<&CallRecord::FilesDownloadedToday>},
    {14, Number32<&CallRecord::DownloadKMaxDaily>, Put<&CallRecord::DownloadKMaxDaily>},
    {15, Number32<&CallRecord::DownloadKToday>, Put<&CallRecord::DownloadKToday>},
    {16, CallinfoLine16, PutCallinfoLine16},
    {17, AsRead<&CallRecord::HomePhone>, Put<&CallRecord::HomePhone>},
    {18, CallinfoLastCall, PutCallinfoText<18>},
    {19, AsRead<&CallRecord::ExpertMode>, Put<&CallRecord::ExpertMode>},
    {20, AsRead<&CallRecord::DefaultProtocol>, Put<&CallRecord::DefaultProtocol>},
    {21, AsRead<&CallRecord::LastFileScanDate>, Put<&CallRecord::LastFileScanDate>},
    {22, Number16<&CallRecord::TimesOn>, Put<&CallRecord::TimesOn>},
    {23, Number16<&CallRecord::ScreenLength>, Put<&CallRecord::ScreenLength>},
    {24, CallinfoText<24>, PutCallinfoText<24>},
    {25, Number32<&CallRecord::TotalUploads>, Put<&CallRecord::TotalUploads>},
    {26, Number32<&CallRecord::TotalDownloads>, Put<&CallRecord::TotalDownloads>},
    {27, CallinfoText<27>, PutCallinfoText<27>},
    {28, CallinfoLocalWord, PutCallinfoText<28>},
    {29, CallinfoPort, Put<&CallRecord::ComPortText>},
    {30, AsRead<&CallRecord::BirthDate>, Put<&CallRecord::BirthDate>},
    {31, WhenNotEmpty<AsRead<&CallRecord::PortSpeed>>, Put<&CallRecord::PortSpeed>},
    {32, WhenNotEmpty<CallinfoText<32>>, PutCallinfoText<32>},
    {33, WhenNotEmpty<CallinfoMnp>, PutCallinfoText<33>},
    {34, WhenNotEmpty<CallinfoText<34>>, PutCallinfoText<34>},
    {35, CallinfoNode, Put<&CallRecord::NodeNumber>},
    {36, WhenNotEmpty<CallinfoText<36>>, PutCallinfoText<36>},
};
constexpr TextFormat kCallinfo{36, LineTrim::kTrimmed, kCallinfoFields};

// ---- CHAIN.TXT (never written back) -------------------------------------------------------

void ChainAnsi(CallRecord& call, const std::string& line) {
  // Any "1" in the line will do; without one the flag is left alone.
  if (Contains(line, "1")) call.AnsiFromDropFile = -1;
}
// Lines 16 and 25 hold seconds.
template <auto field>
void MinutesFromSeconds(CallRecord& call, const std::string& line) {
  // Odd seconds are dropped: 3599 gives 59. Dividing before narrowing matters, since 86400 seconds
  // would not fit in 16 bits but their 1440 minutes do.
  call.*field = Saturate16(NumericValue32(line) / 60);
}
// A line with KB in it means a local call; otherwise the whole line serves as the speed.
void ChainSpeed(CallRecord& call, const std::string& line) {
  call.BaudLineText = line;
  call.ConnectSpeed = Contains(line, "KB") ? "LOCAL" : line;
}

// The gaps in the line numbers do no harm here, since ApplyTable picks each line by its number.
// They would matter if writers were added, because TableLines would close them up.
constexpr LineField kChainFields[] = {
    {1, Number16<&CallRecord::UserRecordNumber>},
    {2, AsRead<&CallRecord::UserAlias>},
    {3, AsRead<&CallRecord::UserName>},
    {8, AsRead<&CallRecord::LastCallDate>},
    {10, Number16<&CallRecord::ScreenLength>},
    {11, Number32<&CallRecord::SecurityLevel>},
    {14, ChainAnsi},
    {16, MinutesFromSeconds<&CallRecord::MinutesLeftAtStart>},
    {20, ChainSpeed},
    {21, Number16<&CallRecord::ComPort>},
    {22, AsRead<&CallRecord::DropFileBbsName>},
    {24, Number32<&CallRecord::LogonSecond>},
    {25, MinutesFromSeconds<&CallRecord::MinutesUsed>},
    {26, Number32<&CallRecord::UploadKTotal>},
    {27, Number32<&CallRecord::TotalUploads>},
    {28, Number32<&CallRecord::DownloadKTotal>},
    {29, Number32<&CallRecord::TotalDownloads>},
};
constexpr TextFormat kChain{29, LineTrim::kTrimmed, kChainFields};

// ---- DORINFOx.DEF -------------------------------------------------------------------------

// Line 4: COM0 is a local call; anything unknown still opens port 1.
constexpr std::array<std::pair<std::string_view, int16_t>, 5> kDorinfoPorts{{
    {"COM0", 1},
    {"COM1", 1},
    {"COM2", 2},
    {"COM3", 3},
    {"COM4", 4},
}};
constexpr std::string_view kDorinfoLocalPort = "COM0";

// Every port name other than the listed ones gives port 1, and only COM0 makes the call local.
// ComPortText has to be stored here because DorinfoBaudLine, which runs next, tests it.
void DorinfoPort(CallRecord& call, const std::string& line) {
  call.ComPortText = line;
  call.ComPort = 1;
  for (const auto& [name, port] : kDorinfoPorts) {
    if (line == name) call.ComPort = port;
  }
  if (line == kDorinfoLocalPort) call.ConnectSpeed = "LOCAL";
}
std::string PutDorinfoPort(const CallRecord& call) {
  return call.LocalMode == 1 ? std::string(kDorinfoLocalPort) : call.ComPortText;
}
// "2400 BAUD,N,8,1" gives 2400; the local call of line 4 wins.
void DorinfoBaudLine(CallRecord& call, const std::string& line) {
  call.BaudLineText = line;
  // Without a blank in the line no speed is taken from it, and ConnectSpeed keeps the value it
  // had.
  const size_t blank = line.find(' ');
  if (blank != std::string::npos && call.ComPortText != kDorinfoLocalPort) {
    call.ConnectSpeed = line.substr(0, blank);
  }
}
void DorinfoLastName(CallRecord& call, const std::string& line) {
  call.UserLastName = line;
  call.UserName = call.UserFirstName + " " + line;
}
// Everything except an exact "0" turns ANSI on, an empty or absent line included.
void DorinfoGraphics(CallRecord& call, const std::string& line) {
  call.GraphicsModeText = line;
  call.AnsiFromDropFile = line == "0" ? 0 : -1;
}
std::string PutTrimmedBbsName(const CallRecord& call) {
  return TrimBlanks(call.DropFileBbsName);
}

constexpr LineField kDorinfoFields[] = {
    {1, AsRead<&CallRecord::DropFileBbsName>, PutTrimmedBbsName},
    {2, AsRead<&CallRecord::DorinfoSysopFirst>, Put<&CallRecord::DorinfoSysopFirst>},
    {3, AsRead<&CallRecord::DorinfoSysopLast>, Put<&CallRecord::DorinfoSysopLast>},
    {4, DorinfoPort, PutDorinfoPort},
    {5, DorinfoBaudLine, Put<&CallRecord::BaudLineText>},
    {6, AsRead<&CallRecord::RecordLockingText>, Put<&CallRecord::RecordLockingText>},
    {7, AsRead<&CallRecord::UserFirstName>, Put<&CallRecord::UserFirstName>},
    {8, DorinfoLastName, Put<&CallRecord::UserLastName>},
    {9, AsRead<&CallRecord::UserCity>, Put<&CallRecord::UserCity>},
    {10, DorinfoGraphics, Put<&CallRecord::GraphicsModeText>},
    {11, Number32<&CallRecord::SecurityLevel>, PutSigned<&CallRecord::SecurityLevel>},
    {12, Number16<&CallRecord::MinutesLeftAtStart>, PutSigned<&CallRecord::MinutesLeft>},
    {13, AsRead<&CallRecord::OptionalLastLine>, Put<&CallRecord::OptionalLastLine>,
     Written::kWhenNotEmpty},
};
constexpr TextFormat kDorinfo{13, LineTrim::kTrimmed, kDorinfoFields};

// Goes into LastCallDate for the formats whose lines hold no date of the last call.
constexpr char kNoLastCallDate[] = "01-01-80";

// ---- SFDOORS.DAT --------------------------------------------------------------------------

void SfdoorsSpeed(CallRecord& call, const std::string& line) {
  // Compared as a number, where TRIBBS.SYS compares the text with "0".
  call.ConnectSpeed = NumericValue(line) == 0 ? "LOCAL" : line;
}
std::string PutSfdoorsSpeed(const CallRecord& call) {
  return ZeroWhenLocal(call.ConnectSpeed);
}
// TRUE in any mix of case sets both ANSI flags; any other word leaves both as they were. The line
// goes back as read, not as the flags stand.
void SfdoorsAnsi(CallRecord& call, const std::string& line) {
  call.SfdoorsKept.Text[10] = line;
  if (UpperCase(line) == "TRUE") {
    call.AnsiEnabled = -1;
    call.AnsiFromDropFile = -1;
  }
}
// The second of the day as h:m without leading zeros (34500 gives 9:35, 32700 gives 9:5).
void SfdoorsLogonSecond(CallRecord& call, const std::string& line) {
  call.LogonSecond = NumericValue32(line);
  // Worked through: 34500 / 3600 is 9 and the remaining 2100 seconds are 35 minutes; 32700 leaves
  // 300 seconds, which is 5, written without padding.
  call.LogonTimeText =
      std::to_string(call.LogonSecond / 3600) + ":" + std::to_string(call.LogonSecond % 3600 / 60);
}
// The flag is 1 here, while the CALLINFO.BBS and TRIBBS.SYS readers use -1.
// PutSfdoorsErrorCorrected looks for exactly 1; the status line accepts any value but 0.
void SfdoorsErrorCorrected(CallRecord& call, const std::string& line) {
  if (UpperCase(line) == "TRUE") call.ErrorCorrected = 1;
}
std::string PutSfdoorsErrorCorrected(const CallRecord& call) {
  return call.ErrorCorrected == 1 ? "TRUE" : "FALSE";
}

constexpr LineField kSfdoorsFields[] = {
    {1, Number16<&CallRecord::UserRecordNumber>, Put<&CallRecord::UserRecordNumber>},
    {2, AsRead<&CallRecord::UserName>, Put<&CallRecord::UserName>},
    {3, AsRead<&CallRecord::Password>, Put<&CallRecord::Password>},
    {4, AsRead<&CallRecord::UserFirstName>, Put<&CallRecord::UserFirstName>},
    {5, SfdoorsSpeed, PutSfdoorsSpeed},
    {6, Number16<&CallRecord::ComPort>, Put<&CallRecord::ComPort>},
    {7, Number16<&CallRecord::MinutesLeftAtStart>, Put<&CallRecord::MinutesLeft>},
    {8, SfdoorsNumber<8>, PutSfdoorsNumber<8>},
    {9, SfdoorsText<9>, PutSfdoorsText<9>},
    {10, SfdoorsAnsi, PutSfdoorsText<10>},
    {11, Number32<&CallRecord::SecurityLevel>, Put<&CallRecord::SecurityLevel>},
    {12, Number32<&CallRecord::TotalUploads>, Put<&CallRecord::TotalUploads>},
    {13, Number32<&CallRecord::TotalDownloads>, Put<&CallRecord::TotalDownloads>},
    {14, Number16<&CallRecord::TimeAllowed>, Put<&CallRecord::TimeAllowed>},
    {15, SfdoorsLogonSecond, Put<&CallRecord::LogonSecond>},
    {16, SfdoorsNumber<16>, PutSfdoorsNumber<16>},
    {17, SfdoorsText<17>, PutSfdoorsText<17>},
    {18, SfdoorsText<18>, PutSfdoorsText<18>},
    {19, SfdoorsText<19>, PutSfdoorsText<19>},
    {20, SfdoorsText<20>, PutSfdoorsText<20>},
    {21, SfdoorsErrorCorrected, PutSfdoorsErrorCorrected},
    {22, SfdoorsText<22>, PutSfdoorsText<22>},
    {23, SfdoorsText<23>, PutSfdoorsText<23>},
    {24, Number16<&CallRecord::NodeNumber>, Put<&CallRecord::NodeNumber>},
    {25, SfdoorsNumber<25>, PutSfdoorsNumber<25>},
    {26, Number32<&CallRecord::FilesDownloadedToday>, Put<&CallRecord::FilesDownloadedToday>},
    {27, Number32<&CallRecord::DownloadKMaxDaily>, Put<&CallRecord::DownloadKMaxDaily>},
    {28, Number32<&CallRecord::DownloadKToday>, Put<&CallRecord::DownloadKToday>},
    {29, Number32<&CallRecord::UploadKTotal>, Put<&CallRecord::UploadKTotal>},
    {30, Number32<&CallRecord::DownloadKTotal>, Put<&CallRecord::DownloadKTotal>},
    {31, AsRead<&CallRecord::HomePhone>, Put<&CallRecord::HomePhone>},
    {32, AsRead<&CallRecord::UserCity>, Put<&CallRecord::UserCity>},
    {33, WhenNotEmpty<AsRead<&CallRecord::OptionalLastLine>>, Put<&CallRecord::OptionalLastLine>,
     Written::kWhenNotEmpty},
};
constexpr TextFormat kSfdoors{33, LineTrim::kTrimmed, kSfdoorsFields};

// ---- TRIBBS.SYS (lines kept as read unless trimmed here) ----------------------------------

void TribbsName(CallRecord& call, const std::string& line) {
  // The name is stored with its blanks, as this format is not trimmed. A name of one word leaves
  // UserFirstName untouched.
  call.UserName = line;
  const size_t blank = line.find(' ');
  if (blank != std::string::npos) call.UserFirstName = line.substr(0, blank);
}
// Trims here because the format passes lines as read. Only a capital Y counts as yes, and it is
// stored as -1, the one value PutTribbsYes writes back as Y.
template <auto flag>
void TribbsYes(CallRecord& call, const std::string& line) {
  call.*flag = TrimBlanks(line) == "Y" ? -1 : 0;
}
template <auto flag>
std::string PutTribbsYes(const CallRecord& call) {
  return call.*flag == -1 ? "Y" : "N";
}
void TribbsConnectSpeed(CallRecord& call, const std::string& line) {
  call.ConnectSpeed = line == "0" ? "LOCAL" : line;
}
void TribbsPortSpeed(CallRecord& call, const std::string& line) {
  call.PortSpeed = line == "0" ? call.ConnectSpeed : line;
}
std::string PutTribbsConnectSpeed(const CallRecord& call) {
  return ZeroWhenLocal(call.ConnectSpeed);
}
std::string PutTribbsPortSpeed(const CallRecord& call) {
  return ZeroWhenLocal(call.PortSpeed);
}

constexpr LineField kTribbsFields[] = {
    {1, Number16<&CallRecord::UserRecordNumber>, Put<&CallRecord::UserRecordNumber>},
    {2, TribbsName, Put<&CallRecord::UserName>},
    {3, AsRead<&CallRecord::Password>, Put<&CallRecord::Password>},
    {4, Number32<&CallRecord::SecurityLevel>, Put<&CallRecord::SecurityLevel>},
    {5, AsTrimmed<&CallRecord::ExpertMode>, Put<&CallRecord::ExpertMode>},
    {6, TribbsYes<&CallRecord::AnsiEnabled>, PutTribbsYes<&CallRecord::AnsiEnabled>},
    {7, Number16<&CallRecord::MinutesLeftAtStart>, Put<&CallRecord::MinutesLeft>},
    {8, AsRead<&CallRecord::HomePhone>, Put<&CallRecord::HomePhone>},
    {9, AsRead<&CallRecord::UserCity>, Put<&CallRecord::UserCity>},
    {10, AsRead<&CallRecord::BirthDate>, Put<&CallRecord::BirthDate>},
    {11, Number16<&CallRecord::NodeNumber>, Put<&CallRecord::NodeNumber>},
    {12, Number16<&CallRecord::ComPort>, Put<&CallRecord::ComPort>},
    {13, TribbsConnectSpeed, PutTribbsConnectSpeed},
    {14, TribbsPortSpeed, PutTribbsPortSpeed},
    {15, AsRead<&CallRecord::TribbsLine15>, Put<&CallRecord::TribbsLine15>},
    {16, TribbsYes<&CallRecord::ErrorCorrected>, PutTribbsYes<&CallRecord::ErrorCorrected>},
    {17, AsRead<&CallRecord::DropFileBbsName>, Put<&CallRecord::DropFileBbsName>},
    {18, AsTrimmed<&CallRecord::SysopName>, Put<&CallRecord::SysopName>},
};
// The lines stay untrimmed, so names, phone and city go back with the blanks they came with.
constexpr TextFormat kTribbs{18, LineTrim::kAsRead, kTribbsFields};

// ---- DOOR32.SYS (read only: no BBS reads it back) -----------------------------------------

// Line 1: how the BBS hands the caller over.
constexpr int16_t kCommLocal = 0;
constexpr int16_t kCommSerial = 1;
constexpr int16_t kCommTelnet = 2;
// Line 10: 0 is plain ASCII; ANSI, Avatar, RIP and every later emulation take colour.
constexpr int16_t kFirstColourEmulation = 1;
// Below this a handle is standard input, output or error, never a socket of the BBS's own.
constexpr int32_t kFirstHandedDownDescriptor = 3;
constexpr std::string_view kCom1Setting = "LINTEL_COM1";

// Three fields share this line. For a local call ApplyDoor32Lines later replaces ConnectSpeed
// alone, so the other two still show what the file said.
void Door32Speed(CallRecord& call, const std::string& line) {
  call.BaudRateAsRead = line;
  call.ConnectSpeed = line;
  call.PortSpeed = line;
}
void Door32Emulation(CallRecord& call, const std::string& line) {
  call.GraphicsModeText = line;
  call.AnsiFromDropFile = NumericValue16(line) >= kFirstColourEmulation ? int16_t{-1} : int16_t{0};
}

constexpr LineField kDoor32Fields[] = {
    {1, Number16<&CallRecord::CommType>},
    {2, Number32<&CallRecord::CommHandle>},
    {3, Door32Speed},
    {4, AsRead<&CallRecord::DropFileBbsName>},
    {5, Number16<&CallRecord::UserRecordNumber>},
    {6, AsRead<&CallRecord::UserName>},
    {7, AsRead<&CallRecord::UserAlias>},
    {8, Number32<&CallRecord::SecurityLevel>},
    {9, Number16<&CallRecord::MinutesLeftAtStart>},
    {10, Door32Emulation},
    {11, Number16<&CallRecord::NodeNumber>},
};
constexpr TextFormat kDoor32{11, LineTrim::kTrimmed, kDoor32Fields};

// ---- GTUSER.BBS ---------------------------------------------------------------------------

constexpr size_t kGtuserMaxLines = 1;
constexpr int kGtuserBlanks = 9;
constexpr int16_t kGtuserOtherSecurity = 63;

// The security letter: digits, capitals and small letters each count down from their base.
int16_t GtuserSecurity(unsigned char c) {
  // The three bases join into one unbroken falling scale: '0' to '9' give 62 to 53, 'A' to 'Z'
  // give 52 to 27, and 'a' to 'z' give 26 to 1. Any other character gets 63, just above the scale.
  // The sums rely on ASCII codes.
  if (c >= '0' && c <= '9') return static_cast<int16_t>(110 - c);
  if (c >= 'A' && c <= 'Z') return static_cast<int16_t>(117 - c);
  if (c >= 'a' && c <= 'z') return static_cast<int16_t>(123 - c);
  return kGtuserOtherSecurity;
}

// Raised for an empty line as well as for one with fewer than nine usable blanks. The text carries
// the line, so the report shows what was read.
[[noreturn]] void GtuserLineTooShort(const std::string& line) {
  throw RuntimeError(error::kIllegalFunctionCall,
                     "GTUSER.BBS line lacks the blanks of its fields: " + line);
}

}  // namespace

// The clock is not needed, since the format brings its own logon time and last call date; the
// parameter is there so that the function fits ApplyLinesFn.
void ApplyCallinfoLines(CallRecord& call, const std::vector<std::string>& lines,
                        const platform::LocalTime&) {
  ApplyTable(kCallinfo, call, lines);
  call.LocalDisplay = -1;
}

void ApplyChainLines(CallRecord& call, const std::vector<std::string>& lines,
                     const platform::LocalTime&) {
  ApplyTable(kChain, call, lines);
  call.LocalDisplay = -1;
  // No row of the table sets a node, so it is fixed at 1.
  call.NodeNumber = 1;
}

void ApplyDorinfoLines(CallRecord& call, const std::vector<std::string>& lines,
                       const platform::LocalTime& now) {
  ApplyTable(kDorinfo, call, lines);
  // The x of DORINFOx.DEF: the 8th of the path's last 12 characters.
  call.NodeNumber = std::max<int16_t>(NumericValue16(Mid(Right(call.DropFilePath, 12), 8, 1)), 1);
  call.LocalDisplay = -1;
  call.PortSpeed = call.ConnectSpeed;
  LogonAtClock(call, now);
  call.TimesOn = 1;
  call.LastCallDate = kNoLastCallDate;
}

void ApplySfdoorsLines(CallRecord& call, const std::vector<std::string>& lines,
                       const platform::LocalTime& now) {
  call.LocalDisplay = -1;
  const std::string date = now.DateText();  // mm-dd-yyyy
  // The first six characters are "mm-dd-", separators included; the last two digits of the year
  // complete mm-dd-yy.
  call.LastCallDate = Left(date, 6) + Right(date, 2);
  LogonAtClock(call, now);
  call.TimesOn = 1;
  ApplyTable(kSfdoors, call, lines);
}

// The table has no rows for the logon time, the number of calls or the last call date, so these
// get defaults afterwards.
void ApplyTribbsLines(CallRecord& call, const std::vector<std::string>& lines,
                      const platform::LocalTime& now) {
  ApplyTable(kTribbs, call, lines);
  call.LocalDisplay = -1;
  LogonAtClock(call, now);
  call.TimesOn = 1;
  call.LastCallDate = kNoLastCallDate;
}

// Leaves ComPort and LineChannel undecided; ReadDoor32Sys settles them with ChooseDoor32Line right
// after this.
void ApplyDoor32Lines(CallRecord& call, const std::vector<std::string>& lines,
                      const platform::LocalTime& now) {
  ApplyTable(kDoor32, call, lines);
  call.LocalDisplay = -1;
  LogonAtClock(call, now);
  call.TimesOn = 1;
  call.LastCallDate = kNoLastCallDate;
  // Settled after line 3 is stored, so that it wins.
  if (call.CommType == kCommLocal) call.ConnectSpeed = "LOCAL";
}

// Turns comm type and handle into ComPort, LineChannel and a note for the sysop. The first case
// that fits decides: local call, serial port, explicit LINTEL_COM1 setting, open socket, and stdio
// for the rest. Only the last two name a channel. For type 2 and handle 7 the channel is
// telnet:fd:7 if 7 is an open socket and stdio if it is not. The socket test is passed in, so the
// outcome depends on the arguments alone.
void ChooseDoor32Line(CallRecord& call, std::string_view explicit_com1,
                      bool (*is_open_socket)(int)) {
  const std::string given = "DOOR32.SYS comm type " + std::to_string(call.CommType) + ", handle " +
                            std::to_string(call.CommHandle);
  // Cleared first because the local, serial and explicit cases return without setting it, and an
  // older channel would otherwise remain.
  call.LineChannel.clear();
  if (call.CommType == kCommLocal) {
    call.ComPort = 0;
    call.LineChoiceText = given + ": a local call";
    return;
  }
  if (call.CommType == kCommSerial) {
    // The handle is the port number, as DOOR.SYS's COMn: is.
    call.ComPort = call.CommHandle >= 1 ? Saturate16(call.CommHandle) : int16_t{1};
    // Handle 2 gives port 2 and the name LINTEL_COM2; a handle below 1 counts as port 1. The name
    // only goes into the note, and the setting is not looked up here.
    const std::string setting = "LINTEL_COM" + std::to_string(call.ComPort);
    call.LineChoiceText =
        given + ": a serial port, the caller's line is " + setting + " (stdio when unset)";
    return;
  }
  // Telnet, and any later comm type, which a BBS hands over the same way.
  call.ComPort = 1;
  // Comes before the socket test, so a setting made by the sysop wins even over an open socket. An
  // empty setting counts as none.
  if (!explicit_com1.empty()) {
    call.LineChoiceText = given + ": " + std::string(kCom1Setting) + "=" +
                          std::string(explicit_com1) + " is set and wins";
    return;
  }
  // The range tests must come first: they keep descriptors 0 to 2 from being probed, since
  // standard input can itself be a socket, and they make sure the cast to int does not change the
  // handle.
  if (call.CommHandle >= kFirstHandedDownDescriptor &&
      call.CommHandle <= std::numeric_limits<int>::max() &&
      is_open_socket(static_cast<int>(call.CommHandle))) {
    call.LineChannel = "telnet:fd:" + std::to_string(call.CommHandle);
    call.LineChoiceText = given + " is an open socket: the caller's line is " + call.LineChannel;
    return;
  }
  // Mystic writes 0 and older ENiGMA versions -1 when the door runs on standard input and output.
  call.LineChannel = "stdio";
  call.LineChoiceText =
      given +
      (call.CommHandle < kFirstHandedDownDescriptor ? " names no socket of its own"
                                                    : " is not an open socket here") +
      ": the caller's line is stdio";
}

// Cuts up a single line at its blanks, without a table. After the security letter, nine blanks
// bound the fields: first and last name from blank 1 to 3, speed from 4 to 5, ANSI from 5 to 6,
// last call date from 6 to 7, and two time allowances from 7 to 9. The logon time is taken from
// the end of the line. If a blank is missing, the function throws with nothing but the security
// level set.
void ApplyGtuserLines(CallRecord& call, const std::vector<std::string>& lines,
                      const platform::LocalTime& now) {
  const std::string line = lines.empty() ? std::string() : TrimBlanks(lines.front());
  if (line.empty()) GtuserLineTooShort(line);
  call.SecurityLevel = GtuserSecurity(static_cast<unsigned char>(line.front()));

  // Blank positions, 1-based: each the first blank after the one before, except that the
  // 7th skips one character after the 6th.
  std::array<size_t, kGtuserBlanks + 1> blank{};
  // In "B SYS OP ..." the blanks are at 2, 6 and 9. For the 7th, a blank 6 at position 30 starts
  // the search at 32, so a blank at 31 belongs to the date field and does not end it.
  for (int k = 1; k <= kGtuserBlanks; ++k) {
    const size_t from = k == 1 ? 1 : blank[k - 1] + (k == 7 ? 2 : 1);
    const size_t at = from <= line.size() ? line.find(' ', from - 1) : std::string::npos;
    if (at == std::string::npos) GtuserLineTooShort(line);
    blank[k] = at + 1;
  }
  // Takes the text from one blank up to just before the other and trims it, which also removes the
  // leading blank: with blanks at 2 and 6, positions 2 to 5 hold " SYS" and give "SYS".
  const auto field = [&](int from, int to) {
    return TrimBlanks(line.substr(blank[from] - 1, blank[to] - blank[from]));
  };

  call.UserFirstName = field(1, 2);
  call.UserLastName = field(2, 3);
  // A lone semicolon becomes one blank, so UserName then ends in two blanks.
  if (call.UserLastName == ";") call.UserLastName = " ";
  call.UserName = call.UserFirstName + " " + call.UserLastName;

  // "port,connect" or just the connect speed.
  const std::string speed = field(4, 5);
  // "19200,2400" gives a port speed of 19200 and a connect speed of 2400. Without a comma
  // PortSpeed is not touched.
  if (const size_t comma = speed.find(','); comma != std::string::npos) {
    call.PortSpeed = TrimLeadingBlanks(speed.substr(0, comma));
    call.ConnectSpeed = TrimTrailingBlanks(speed.substr(comma + 1));
  } else {
    call.ConnectSpeed = speed;
  }
  // Tested on the whole field after the split, so that LOCAL on either side of the comma overrides
  // the speed just stored.
  if (Contains(speed, "LOCAL")) call.ConnectSpeed = "LOCAL";
  if (field(5, 6) == "ANSI") call.AnsiFromDropFile = -1;
  call.LastCallDate = field(6, 7);

  // Counted from the end of the trimmed line, so it does not depend on the blanks found above.
  call.LogonTimeText = Right(line, 5);
  call.LogonMinute = LogonMinuteOf(call.LogonTimeText);
  // A logon before midnight counts the minutes across it, as every other minute count does.
  int32_t elapsed = now.MinuteOfDay() - call.LogonMinute;
  // A logon at minute 1430 with the clock at minute 10 gives -1420, and adding a day makes it 20.
  if (elapsed < 0) elapsed += 1440;
  // The smaller allowance governs. With 60 and 45 minutes allowed and 20 elapsed, 25 are left; the
  // result goes negative once the time is used up.
  const int32_t allowed = std::min(NumericValue32(field(7, 8)), NumericValue32(field(8, 9)));
  // Wide enough for any allowance and any logon time, even one past 24:00.
  call.MinutesLeftAtStart = Saturate16(int64_t{allowed} - elapsed);
  call.LocalDisplay = -1;
}

// This function and the three after it only build lines from the record and touch no file;
// WriteTextFormat calls them when a drop file is written back.
std::vector<std::string> CallinfoBbsLines(const CallRecord& call) {
  return TableLines(kCallinfo, call);
}
std::vector<std::string> DorinfoDefLines(const CallRecord& call) {
  return TableLines(kDorinfo, call);
}
std::vector<std::string> SfdoorsDatLines(const CallRecord& call) {
  return TableLines(kSfdoors, call);
}
std::vector<std::string> TribbsSysLines(const CallRecord& call) {
  return TableLines(kTribbs, call);
}

// ---- The readers and writers on the door ------------------------------------------------------

namespace {

using ApplyLinesFn = void (*)(CallRecord&, const std::vector<std::string>&,
                              const platform::LocalTime&);

// The conversion runs inside the reader's trap: GTUSER.BBS fails there with its location.
void ReadTextFormat(Door& door, DropFileKind type, int location, size_t max_lines,
                    ApplyLinesFn apply) {
  // The record is filled in place, so a failure partway leaves whatever was already stored.
  RunReader(door, type, location, [&] {
    apply(door.call, door.files().ReadLines(door.call.DropFilePath, max_lines), door.clock().Now());
  });
}

// Written beside the old file and renamed over it, so a failure leaves the BBS its old file.
void WriteTextFormat(Door& door, int location,
                     std::vector<std::string> (*lines)(const CallRecord&)) {
  // All lines are built before ReplaceText is entered, so a failure while building them comes
  // before the file is touched, and it falls under the same location.
  Trapped(location, [&] { door.files().ReplaceText(door.call.DropFilePath, lines(door.call)); });
}

}  // namespace

void ReadCallinfoBbs(Door& door) {
  ReadTextFormat(door, kCallinfoBbs, location::kCallinfoRead, kCallinfo.max_lines,
                 ApplyCallinfoLines);
}
void ReadChainTxt(Door& door) {
  ReadTextFormat(door, kChainTxt, location::kChainRead, kChain.max_lines, ApplyChainLines);
}
void ReadDorinfoDef(Door& door) {
  ReadTextFormat(door, kDorinfoDef, location::kDorinfoRead, kDorinfo.max_lines, ApplyDorinfoLines);
}
void ReadSfdoorsDat(Door& door) {
  ReadTextFormat(door, kSfdoorsDat, location::kSfdoorsRead, kSfdoors.max_lines, ApplySfdoorsLines);
}
void ReadTribbsSys(Door& door) {
  ReadTextFormat(door, kTribbsSys, location::kTribbsRead, kTribbs.max_lines, ApplyTribbsLines);
}
// Works in two steps, because choosing the line needs the environment and a socket test, for which
// ApplyLinesFn has no parameters. The choice must come second, as it uses the comm type and handle
// just read. An absent setting is passed as an empty view, which ChooseDoor32Line treats like an
// empty value.
void ReadDoor32Sys(Door& door) {
  ReadTextFormat(door, kDoor32Sys, location::kDoor32Read, kDoor32.max_lines, ApplyDoor32Lines);
  const platform::Environment& environment = door.files().environment();
  const auto com1 = environment.find(std::string(kCom1Setting));
  ChooseDoor32Line(door.call, com1 == environment.end() ? std::string_view() : com1->second,
                   platform::IsOpenSocket);
}
// Configuration lines 5 and 6 (port and node) are read by the reader's choice, before this.
void ReadGtuserBbs(Door& door) {
  ReadTextFormat(door, kGtuserBbs, location::kGtuserRead, kGtuserMaxLines, ApplyGtuserLines);
}

// Of the text formats here, CALLINFO.BBS, DORINFOx.DEF, SFDOORS.DAT and TRIBBS.SYS are written
// back; CHAIN.TXT, DOOR32.SYS and GTUSER.BBS are only read.
void WriteCallinfoBbs(Door& door) {
  WriteTextFormat(door, location::kCallinfoWrite, CallinfoBbsLines);
}
void WriteDorinfoDef(Door& door) {
  WriteTextFormat(door, location::kDorinfoWrite, DorinfoDefLines);
}
void WriteSfdoorsDat(Door& door) {
  WriteTextFormat(door, location::kSfdoorsWrite, SfdoorsDatLines);
}
void WriteTribbsSys(Door& door) {
  WriteTextFormat(door, location::kTribbsWrite, TribbsSysLines);
}

}  // namespace lintel
