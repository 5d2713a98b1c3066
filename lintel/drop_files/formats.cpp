// The kit's drop-file formats, each a table of the schema layer (schema.h) and the few rules
// it adds, and at the end the registry of them all: DOOR.SYS, USERINFO.DAT, CALLINFO.BBS,
// CHAIN.TXT, DORINFOx.DEF, SFDOORS.DAT, TRIBBS.SYS, DOOR32.SYS and GTUSER.BBS, whose one line
// has fields between blanks instead of rows; PCBoard's records are in pcboard.cpp. A new
// format is its table and one entry of the registry, here.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lintel/drop_files/drop_files.h"
#include "lintel/drop_files/pcboard.h"
#include "lintel/drop_files/schema.h"
#include "lintel/errors.h"
#include "lintel/kit_text.h"
#include "platform/base/ascii.h"
#include "platform/base/clock.h"
#include "platform/base/numeric.h"

namespace lintel::drop_files {
namespace {

using namespace schema;
using C = CallRecord;

void SetLogonTime(CallRecord& call, std::string text) {
  call.LogonMinute = LogonMinuteOf(text);
  call.LogonTimeText = std::move(text);
}

void LogonAtClock(CallRecord& call, const platform::LocalTime& now) {
  SetLogonTime(call, now.HourMinuteText());
}

std::string ZeroWhenLocal(const std::string& speed) {
  return speed == "LOCAL" ? "0" : speed;
}

using PortName = std::pair<std::string_view, int16_t>;

int16_t PortNamed(std::span<const PortName> ports, std::string_view text, int16_t otherwise) {
  for (const auto& [name, port] : ports) {
    if (text == name) return port;
  }
  return otherwise;
}

template <size_t kLine>
inline constexpr LineCodec CallinfoKept = KeptText<&C::CallinfoKept, kLine>;
template <size_t kLine>
inline constexpr LineCodec SfdoorsKept = KeptText<&C::SfdoorsKept, kLine>;

// What a format that gives no logon time, call count or last call date leaves: a first
// call, logged on now, shown on the local screen.
void FirstCallNow(CallRecord& call, const platform::LocalTime& now) {
  call.LocalDisplay = -1;
  LogonAtClock(call, now);
  call.TimesOn = 1;
  call.LastCallDate = "01-01-80";
}

// ---- DOOR.SYS and USERINFO.DAT ---------------------------------------------------------

// Only COM1: to COM4: name a port; anything else (COM0:, "COM1" without its colon) is a
// local call, settled once every line is stored so that it wins over line 2.
constexpr PortName kDoorSysPorts[] = {{"COM1:", 1}, {"COM2:", 2}, {"COM3:", 3}, {"COM4:", 4}};

// mm/dd/yy as mm-dd-yy: characters 1 and 2, 4 and 5, and the last two. A BBS that gives
// no date gets none back (not a bare "--").
std::string DashedDate(std::string_view date) {
  if (date.empty()) return {};
  const std::string_view month = date.substr(0, 2);
  const std::string_view day = date.size() > 3 ? date.substr(3, 2) : std::string_view();
  const std::string_view year = date.size() > 2 ? date.substr(date.size() - 2) : date;
  return std::string(month) + "-" + std::string(day) + "-" + std::string(year);
}

void ReadPort(C& call, const std::string& line) {
  call.ComPortText = line;
  call.ComPort = PortNamed(kDoorSysPorts, line, 0);
}
void ReadSpeed(C& call, const std::string& line) {
  call.BaudRateAsRead = line;
  call.ConnectSpeed = line;
}
void ReadLastCallDate(C& call, const std::string& line) {
  call.LastCallDate = DashedDate(line);
}
void ReadGraphics(C& call, const std::string& line) {
  call.GraphicsModeText = line;
  call.AnsiFromDropFile = YesNo(line, "GR", -1);
}
std::string WriteConference(const C& call) {
  return TrimLeadingBlanks(call.ConferenceText);
}
void ReadLogonTime(C& call, const std::string& line) {
  SetLogonTime(call, line);
}
void ReadUserinfoLogonTime(C& call, const std::string& line) {
  SetLogonTime(call, TrimBlanks(line.substr(0, 5)));
}

// Line 19 is read as the minutes at start and written back as the minutes left now; line
// 38 is the kit's own 1, not the BBS's -1.
constexpr LineRow kDoorSysRows[] = {
    {1, {ReadPort, Text<&C::ComPortText>.write}},
    {2, {ReadSpeed, Text<&C::BaudRateAsRead>.write}},
    {3, Number<&C::DataBits>},
    {4, Number<&C::NodeNumber>},
    {5, Text<&C::PortSpeed>},
    {6, Toggle<&C::LocalDisplay>},
    {7, Toggle<&C::PrinterOn>},
    {8, Toggle<&C::PageBell>},
    {9, Toggle<&C::CallerAlarm>},
    {10, Text<&C::UserName>},
    {11, Text<&C::UserCity>},
    {12, Text<&C::HomePhone>},
    {13, Text<&C::DataPhone>},
    {14, Text<&C::Password>},
    {15, Number<&C::SecurityLevel>},
    {16, Number<&C::TimesOn>},
    {17, {ReadLastCallDate, Text<&C::LastCallDate>.write}},
    {18, Text<&C::SecondsLeftText>},
    {19, Number<&C::MinutesLeftAtStart, &C::MinutesLeft>},
    {20, {ReadGraphics, Text<&C::GraphicsModeText>.write}},
    {21, Number<&C::ScreenLength>},
    {22, Text<&C::ExpertMode>},
    {23, Text<&C::ConferencesText>},
    {24, {Text<&C::ConferenceText>.read, WriteConference}},
    {25, Text<&C::ExpirationDate>},
    {26, Number<&C::UserRecordNumber>},
    {27, Text<&C::DefaultProtocol>},
    {28, Number<&C::TotalUploads>},
    {29, Number<&C::TotalDownloads>},
    {30, Number<&C::DownloadKToday>},
    {31, Number<&C::DownloadKMaxDaily>},
    {32, Text<&C::BirthDate>},
    {33, Text<&C::MainDirectory>},
    {34, Text<&C::GenDirectory>},
    {35, Text<&C::DropFileSysopName>},
    {36, Text<&C::UserAlias>},
    {37, Text<&C::EventTime>},
    {38, Toggle<&C::ErrorCorrected, 1>},
    {39, Text<&C::AnsiNgText>},
    {40, Text<&C::RecordLockingText>},
    {41, Number<&C::DefaultColour>},
    {42, Number<&C::TimeCredits>},
    {43, Text<&C::LastFileScanDate>},
    {44, {ReadLogonTime, Text<&C::LogonTimeText>.write}},
    {45, Text<&C::LastCallTimeText>},
    {46, Number<&C::MaxDailyFiles>},
    {47, Number<&C::FilesDownloadedToday>},
    {48, Number<&C::UploadKTotal>},
    {49, Number<&C::DownloadKTotal>},
    {50, Text<&C::UserComment>},
    {51, Number<&C::DoorsOpened>},
    {52, Number<&C::MessagesLeft>},
};
constexpr TextFormat kDoorSysFormat{
    52, Trim::kBlanks, kDoorSysRows, Writeback::kEveryLine, {33, 37}};
static_assert(WellFormed(kDoorSysFormat));

// Line 1's local call is settled once every line is stored, so that it wins over line 2; a
// 32-line file has no logon time.
void DoorSysRules(C& call, const Lines&, const Sources& sources) {
  if (call.ComPort == 0) call.ConnectSpeed = "LOCAL";
  if (call.LogonTimeText.empty()) LogonAtClock(call, sources.now);
}

// Lines 3, 7, 9 to 14 and 16 to 18 are read and not used; nothing is written back.
constexpr LineRow kUserinfoRows[] = {
    {1, Text<&C::UserName>},
    // Replaces DOOR.SYS's speed, a "LOCAL" from its line 1 included.
    {2, Text<&C::ConnectSpeed>},
    {4, Text<&C::AnsiNgText>},
    {5, Toggle<&C::ErrorCorrected, 1>},
    {6, {ReadUserinfoLogonTime}},
    {8, Number<&C::MinutesLeftAtStart>},
    {15, Text<&C::UserAlias>},
    {19, Text<&C::LastFileScanDate>},
};
constexpr TextFormat kUserinfoFormat{19, Trim::kBlanks, kUserinfoRows};
static_assert(WellFormed(kUserinfoFormat));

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
constexpr PortName kCallinfoPorts[] = {{"COM1", 1}, {"COM1:", 1}, {"COM2", 2}, {"COM2:", 2},
                                       {"COM3", 3}, {"COM3:", 3}, {"COM4", 4}, {"COM4:", 4}};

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
void CallinfoGraphics(CallRecord& call, const std::string& line) {
  call.GraphicsModeText = line;
  call.AnsiFromDropFile = line == "COLOR" ? -1 : 0;
}
void CallinfoLogon(CallRecord& call, const std::string& line) {
  call.CallinfoKept.Text[11] = line;
  call.LogonTimeText = TrimBlanks(Left(line, 5));
  call.LogonMinute = LogonMinuteOf(call.LogonTimeText);
}
void CallinfoLine16(CallRecord& call, const std::string& line) {
  call.CallinfoKept.Line16 = platform::NumericValue32(line);
}
std::string PutCallinfoLine16(const CallRecord& call) {
  return std::to_string(call.CallinfoKept.Line16);
}
void CallinfoLastCall(CallRecord& call, const std::string& line) {
  call.CallinfoKept.Text[18] = line;
  call.LastCallDate = Left(line, 8);
  std::replace(call.LastCallDate.begin(), call.LastCallDate.end(), '/', '-');
}
void CallinfoLocalWord(CallRecord& call, const std::string& line) {
  call.CallinfoKept.Text[28] = line;
  if (platform::UpperAscii(line) == "LOCAL") call.ConnectSpeed = "LOCAL";
}
void CallinfoPort(CallRecord& call, const std::string& line) {
  call.ComPortText = line;
  call.ComPort = PortNamed(kCallinfoPorts, line, 0);
  if (call.ComPort == 0) call.ConnectSpeed = "LOCAL";
}
void CallinfoMnp(CallRecord& call, const std::string& line) {
  call.CallinfoKept.Text[33] = line;
  if (Contains(line, "MNP")) call.ErrorCorrected = -1;
}
void CallinfoNode(CallRecord& call, const std::string& line) {
  call.NodeNumber =
      line.empty() ? int16_t{1} : std::max<int16_t>(platform::NumericValue16(line), 1);
}

constexpr LineRow kCallinfoRows[] = {
    {1, Text<&C::UserName>},
    {2, {CallinfoSpeed, PutCallinfoSpeed}},
    {3, Text<&C::UserCity>},
    {4, Number<&C::SecurityLevel>},
    {5, Number<&C::MinutesLeftAtStart, &C::MinutesLeft>},
    {6, {CallinfoGraphics, Text<&C::GraphicsModeText>.write}},
    {7, Text<&C::Password>},
    {8, Number<&C::UserRecordNumber>},
    {9, Number<&C::MinutesUsed>},
    {10, CallinfoKept<10>},
    {11, {CallinfoLogon, CallinfoKept<11>.write}},
    {12, Text<&C::ConferencesText>},
    {13, Number<&C::FilesDownloadedToday>},
    {14, Number<&C::DownloadKMaxDaily>},
    {15, Number<&C::DownloadKToday>},
    {16, {CallinfoLine16, PutCallinfoLine16}},
    {17, Text<&C::HomePhone>},
    {18, {CallinfoLastCall, CallinfoKept<18>.write}},
    {19, Text<&C::ExpertMode>},
    {20, Text<&C::DefaultProtocol>},
    {21, Text<&C::LastFileScanDate>},
    {22, Number<&C::TimesOn>},
    {23, Number<&C::ScreenLength>},
    {24, CallinfoKept<24>},
    {25, Number<&C::TotalUploads>},
    {26, Number<&C::TotalDownloads>},
    {27, CallinfoKept<27>},
    {28, {CallinfoLocalWord, CallinfoKept<28>.write}},
    {29, {CallinfoPort, Text<&C::ComPortText>.write}},
    {30, Text<&C::BirthDate>},
    {31, Text<&C::PortSpeed>, WhenEmpty::kSkipped},
    {32, CallinfoKept<32>, WhenEmpty::kSkipped},
    {33, {CallinfoMnp, CallinfoKept<33>.write}, WhenEmpty::kSkipped},
    {34, CallinfoKept<34>, WhenEmpty::kSkipped},
    {35, {CallinfoNode, Number<&C::NodeNumber>.write}},
    {36, CallinfoKept<36>, WhenEmpty::kSkipped},
};
constexpr TextFormat kCallinfo{36, Trim::kBlanks, kCallinfoRows, Writeback::kEveryLine};
static_assert(WellFormed(kCallinfo));

void CallinfoRules(C& call, const Lines&, const Sources&) {
  call.LocalDisplay = -1;
}

// ---- CHAIN.TXT (never written back) -------------------------------------------------------

void ChainAnsi(CallRecord& call, const std::string& line) {
  if (Contains(line, "1")) call.AnsiFromDropFile = -1;
}
// Lines 16 and 25 hold seconds.
template <auto field>
void MinutesFromSeconds(CallRecord& call, const std::string& line) {
  call.*field = platform::Saturated16(platform::NumericValue32(line) / 60);
}
void ChainSpeed(CallRecord& call, const std::string& line) {
  call.BaudLineText = line;
  call.ConnectSpeed = Contains(line, "KB") ? "LOCAL" : line;
}

constexpr LineRow kChainRows[] = {
    {1, Number<&C::UserRecordNumber>},
    {2, Text<&C::UserAlias>},
    {3, Text<&C::UserName>},
    {8, Text<&C::LastCallDate>},
    {10, Number<&C::ScreenLength>},
    {11, Number<&C::SecurityLevel>},
    {14, {ChainAnsi}},
    {16, {MinutesFromSeconds<&C::MinutesLeftAtStart>}},
    {20, {ChainSpeed}},
    {21, Number<&C::ComPort>},
    {22, Text<&C::DropFileBbsName>},
    {24, Number<&C::LogonSecond>},
    {25, {MinutesFromSeconds<&C::MinutesUsed>}},
    {26, Number<&C::UploadKTotal>},
    {27, Number<&C::TotalUploads>},
    {28, Number<&C::DownloadKTotal>},
    {29, Number<&C::TotalDownloads>},
};
constexpr TextFormat kChain{29, Trim::kBlanks, kChainRows};
static_assert(WellFormed(kChain));

// CHAIN.TXT carries no node.
void ChainRules(C& call, const Lines&, const Sources&) {
  call.LocalDisplay = -1;
  call.NodeNumber = 1;
}

// ---- DORINFOx.DEF -------------------------------------------------------------------------

// Line 4: COM0 is a local call; anything unknown still opens port 1.
constexpr PortName kDorinfoPorts[] = {
    {"COM0", 1}, {"COM1", 1}, {"COM2", 2}, {"COM3", 3}, {"COM4", 4}};
constexpr std::string_view kDorinfoLocalPort = "COM0";

void DorinfoPort(CallRecord& call, const std::string& line) {
  call.ComPortText = line;
  call.ComPort = PortNamed(kDorinfoPorts, line, 1);
  if (line == kDorinfoLocalPort) call.ConnectSpeed = "LOCAL";
}
std::string PutDorinfoPort(const CallRecord& call) {
  return call.LocalMode == 1 ? std::string(kDorinfoLocalPort) : call.ComPortText;
}
// "2400 BAUD,N,8,1" gives 2400; the local call of line 4 wins.
void DorinfoBaudLine(CallRecord& call, const std::string& line) {
  call.BaudLineText = line;
  const size_t blank = line.find(' ');
  if (blank != std::string::npos && call.ComPortText != kDorinfoLocalPort) {
    call.ConnectSpeed = line.substr(0, blank);
  }
}
void DorinfoLastName(CallRecord& call, const std::string& line) {
  call.UserLastName = line;
  call.UserName = call.UserFirstName + " " + line;
}
void DorinfoGraphics(CallRecord& call, const std::string& line) {
  call.GraphicsModeText = line;
  call.AnsiFromDropFile = line == "0" ? 0 : -1;
}
std::string PutTrimmedBbsName(const CallRecord& call) {
  return TrimBlanks(call.DropFileBbsName);
}

constexpr LineRow kDorinfoRows[] = {
    {1, {Text<&C::DropFileBbsName>.read, PutTrimmedBbsName}},
    {2, Text<&C::DorinfoSysopFirst>},
    {3, Text<&C::DorinfoSysopLast>},
    {4, {DorinfoPort, PutDorinfoPort}},
    {5, {DorinfoBaudLine, Text<&C::BaudLineText>.write}},
    {6, Text<&C::RecordLockingText>},
    {7, Text<&C::UserFirstName>},
    {8, {DorinfoLastName, Text<&C::UserLastName>.write}},
    {9, Text<&C::UserCity>},
    {10, {DorinfoGraphics, Text<&C::GraphicsModeText>.write}},
    {11, PrintedNumber<&C::SecurityLevel>},
    {12, PrintedNumber<&C::MinutesLeftAtStart, &C::MinutesLeft>},
    {13, Text<&C::OptionalLastLine>},
};
constexpr TextFormat kDorinfo{13, Trim::kBlanks, kDorinfoRows, Writeback::kEveryLine, {13, 13}};
static_assert(WellFormed(kDorinfo));

// The x of DORINFOx.DEF, the 8th of the path's last 12 characters, is the node.
void DorinfoRules(C& call, const Lines&, const Sources& sources) {
  call.NodeNumber =
      std::max<int16_t>(platform::NumericValue16(Mid(Right(call.DropFilePath, 12), 8, 1)), 1);
  call.PortSpeed = call.ConnectSpeed;
  FirstCallNow(call, sources.now);
}

// ---- SFDOORS.DAT --------------------------------------------------------------------------

void SfdoorsSpeed(CallRecord& call, const std::string& line) {
  call.ConnectSpeed = platform::NumericValue(line) == 0 ? "LOCAL" : line;
}
std::string PutSfdoorsSpeed(const CallRecord& call) {
  return ZeroWhenLocal(call.ConnectSpeed);
}
void SfdoorsAnsi(CallRecord& call, const std::string& line) {
  call.SfdoorsKept.Text[10] = line;
  if (platform::UpperAscii(line) == "TRUE") {
    call.AnsiEnabled = -1;
    call.AnsiFromDropFile = -1;
  }
}
// The second of the day as h:m without leading zeros (34500 gives 9:35, 32700 gives 9:5).
void SfdoorsLogonSecond(CallRecord& call, const std::string& line) {
  call.LogonSecond = platform::NumericValue32(line);
  call.LogonTimeText =
      std::to_string(call.LogonSecond / 3600) + ":" + std::to_string(call.LogonSecond % 3600 / 60);
}
void SfdoorsErrorCorrected(CallRecord& call, const std::string& line) {
  if (platform::UpperAscii(line) == "TRUE") call.ErrorCorrected = 1;
}
std::string PutSfdoorsErrorCorrected(const CallRecord& call) {
  return call.ErrorCorrected == 1 ? "TRUE" : "FALSE";
}

constexpr LineRow kSfdoorsRows[] = {
    {1, Number<&C::UserRecordNumber>},
    {2, Text<&C::UserName>},
    {3, Text<&C::Password>},
    {4, Text<&C::UserFirstName>},
    {5, {SfdoorsSpeed, PutSfdoorsSpeed}},
    {6, Number<&C::ComPort>},
    {7, Number<&C::MinutesLeftAtStart, &C::MinutesLeft>},
    {8, KeptNumber<&C::SfdoorsKept, 8>},
    {9, SfdoorsKept<9>},
    {10, {SfdoorsAnsi, SfdoorsKept<10>.write}},
    {11, Number<&C::SecurityLevel>},
    {12, Number<&C::TotalUploads>},
    {13, Number<&C::TotalDownloads>},
    {14, Number<&C::TimeAllowed>},
    {15, {SfdoorsLogonSecond, Number<&C::LogonSecond>.write}},
    {16, KeptNumber<&C::SfdoorsKept, 16>},
    {17, SfdoorsKept<17>},
    {18, SfdoorsKept<18>},
    {19, SfdoorsKept<19>},
    {20, SfdoorsKept<20>},
    {21, {SfdoorsErrorCorrected, PutSfdoorsErrorCorrected}},
    {22, SfdoorsKept<22>},
    {23, SfdoorsKept<23>},
    {24, Number<&C::NodeNumber>},
    {25, KeptNumber<&C::SfdoorsKept, 25>},
    {26, Number<&C::FilesDownloadedToday>},
    {27, Number<&C::DownloadKMaxDaily>},
    {28, Number<&C::DownloadKToday>},
    {29, Number<&C::UploadKTotal>},
    {30, Number<&C::DownloadKTotal>},
    {31, Text<&C::HomePhone>},
    {32, Text<&C::UserCity>},
    {33, Text<&C::OptionalLastLine>, WhenEmpty::kSkipped},
};
constexpr TextFormat kSfdoors{33, Trim::kBlanks, kSfdoorsRows, Writeback::kEveryLine, {33, 33}};
static_assert(WellFormed(kSfdoors));

// A first call today, shown on the local screen. No row sets these fields; line 15 gives
// the logon time's text, and its minute stays the clock's.
void SfdoorsRules(C& call, const Lines&, const Sources& sources) {
  call.LocalDisplay = -1;
  const std::string date = sources.now.DateText();  // mm-dd-yyyy
  call.LastCallDate = Left(date, 6) + Right(date, 2);
  call.LogonMinute = LogonMinuteOf(sources.now.HourMinuteText());
  call.TimesOn = 1;
}

// ---- TRIBBS.SYS (lines kept as read unless trimmed here) ----------------------------------

void TribbsName(CallRecord& call, const std::string& line) {
  call.UserName = line;
  const size_t blank = line.find(' ');
  if (blank != std::string::npos) call.UserFirstName = line.substr(0, blank);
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

constexpr LineRow kTribbsRows[] = {
    {1, Number<&C::UserRecordNumber>},
    {2, {TribbsName, Text<&C::UserName>.write}},
    {3, Text<&C::Password>},
    {4, Number<&C::SecurityLevel>},
    {5, Trimmed<&C::ExpertMode>},
    {6, Toggle<&C::AnsiEnabled>},
    {7, Number<&C::MinutesLeftAtStart, &C::MinutesLeft>},
    {8, Text<&C::HomePhone>},
    {9, Text<&C::UserCity>},
    {10, Text<&C::BirthDate>},
    {11, Number<&C::NodeNumber>},
    {12, Number<&C::ComPort>},
    {13, {TribbsConnectSpeed, PutTribbsConnectSpeed}},
    {14, {TribbsPortSpeed, PutTribbsPortSpeed}},
    {15, Text<&C::TribbsLine15>},
    {16, Toggle<&C::ErrorCorrected>},
    {17, Text<&C::DropFileBbsName>},
    {18, Trimmed<&C::SysopName>},
};
constexpr TextFormat kTribbs{18, Trim::kNone, kTribbsRows, Writeback::kEveryLine};
static_assert(WellFormed(kTribbs));

void TribbsRules(C& call, const Lines&, const Sources& sources) {
  FirstCallNow(call, sources.now);
}

// ---- DOOR32.SYS (read only: no BBS reads it back) -----------------------------------------

// Line 1: how the BBS hands the caller over.
constexpr int16_t kCommLocal = 0;
constexpr int16_t kCommSerial = 1;  // 2 is telnet
// Line 10: 0 is plain ASCII; ANSI, Avatar, RIP and every later emulation take colour.
constexpr int16_t kFirstColourEmulation = 1;
// Below this a handle is standard input, output or error, never a socket of the BBS's own.
constexpr int32_t kFirstHandedDownDescriptor = 3;
constexpr std::string_view kCom1Setting = "LINTEL_COM1";

void Door32Speed(CallRecord& call, const std::string& line) {
  call.BaudRateAsRead = line;
  call.ConnectSpeed = line;
  call.PortSpeed = line;
}
void Door32Emulation(CallRecord& call, const std::string& line) {
  call.GraphicsModeText = line;
  call.AnsiFromDropFile =
      platform::NumericValue16(line) >= kFirstColourEmulation ? int16_t{-1} : int16_t{0};
}

constexpr LineRow kDoor32Rows[] = {
    {1, Number<&C::CommType>},
    {2, Number<&C::CommHandle>},
    {3, {Door32Speed}},
    {4, Text<&C::DropFileBbsName>},
    {5, Number<&C::UserRecordNumber>},
    {6, Text<&C::UserName>},
    {7, Text<&C::UserAlias>},
    {8, Number<&C::SecurityLevel>},
    {9, Number<&C::MinutesLeftAtStart>},
    {10, {Door32Emulation}},
    {11, Number<&C::NodeNumber>},
};
constexpr TextFormat kDoor32{11, Trim::kBlanks, kDoor32Rows};
static_assert(WellFormed(kDoor32));

// The comm type and handle as the caller's line (ComPort, LineChannel, LocalMode's "LOCAL"
// and LineChoiceText). LINTEL_COM1, when set, wins.
void ChooseDoor32Line(CallRecord& call, std::string_view explicit_com1,
                      bool (*is_open_socket)(int)) {
  const std::string given = "DOOR32.SYS comm type " + std::to_string(call.CommType) + ", handle " +
                            std::to_string(call.CommHandle);
  call.LineChannel.clear();
  if (call.CommType == kCommLocal) {
    call.ComPort = 0;
    call.LineChoiceText = given + ": a local call";
    return;
  }
  if (call.CommType == kCommSerial) {
    // The handle is the port number, as DOOR.SYS's COMn: is.
    call.ComPort = call.CommHandle >= 1 ? platform::Saturated16(call.CommHandle) : int16_t{1};
    const std::string setting = "LINTEL_COM" + std::to_string(call.ComPort);
    call.LineChoiceText =
        given + ": a serial port, the caller's line is " + setting + " (stdio when unset)";
    return;
  }
  // Telnet, and any later comm type, which a BBS hands over the same way.
  call.ComPort = 1;
  if (!explicit_com1.empty()) {
    call.LineChoiceText = given + ": " + std::string(kCom1Setting) + "=" +
                          std::string(explicit_com1) + " is set and wins";
    return;
  }
  if (call.CommHandle >= kFirstHandedDownDescriptor &&
      call.CommHandle <= std::numeric_limits<int>::max() && is_open_socket != nullptr &&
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

// A first call, logged on now; the local comm type is settled after line 3 is stored, so
// that it wins. Then the line.
void Door32Rules(C& call, const Lines&, const Sources& sources) {
  FirstCallNow(call, sources.now);
  if (call.CommType == kCommLocal) call.ConnectSpeed = "LOCAL";
  const platform::Environment& environment = sources.files.environment();
  const auto com1 = environment.find(std::string(kCom1Setting));
  ChooseDoor32Line(call, com1 == environment.end() ? std::string_view() : com1->second,
                   sources.is_open_socket);
}

// ---- GTUSER.BBS ---------------------------------------------------------------------------

// One line, cut at its blanks by GtuserRules rather than by rows.
constexpr TextFormat kGtuser{1, Trim::kNone, {}};
constexpr int kGtuserBlanks = 9;
constexpr int16_t kGtuserOtherSecurity = 63;

// The security letter: digits, capitals and small letters each count down from their base.
int16_t GtuserSecurity(unsigned char c) {
  if (c >= '0' && c <= '9') return static_cast<int16_t>(110 - c);
  if (c >= 'A' && c <= 'Z') return static_cast<int16_t>(117 - c);
  if (c >= 'a' && c <= 'z') return static_cast<int16_t>(123 - c);
  return kGtuserOtherSecurity;
}

[[noreturn]] void GtuserLineTooShort(const std::string& line) {
  throw RuntimeError(error::kIllegalFunctionCall,
                     "GTUSER.BBS line lacks the blanks of its fields: " + line);
}

// GTUSER.BBS names no port or node: the configuration file may have them on two more
// lines, read before the drop file.
void GtuserPortAndNode(C& call, const Sources& sources) {
  Trapped(location::kStartDoorConfig, [&] {
    if (const std::optional<std::string> port = sources.next_config_line()) {
      call.ComPort = platform::NumericValue16(*port);
      if (const std::optional<std::string> node = sources.next_config_line()) {
        call.NodeNumber = platform::NumericValue16(*node);
      }
    }
  });
  if (call.ComPort < 1) call.ComPort = 1;
  if (call.NodeNumber < 1) call.NodeNumber = 1;
}

// The one line; error 5 when it lacks the nine blanks its fields sit between.
void GtuserRules(C& call, const Lines& lines, const Sources& sources) {
  const platform::LocalTime& now = sources.now;
  const std::string line = lines.empty() ? std::string() : TrimBlanks(lines.front());
  if (line.empty()) GtuserLineTooShort(line);
  call.SecurityLevel = GtuserSecurity(static_cast<unsigned char>(line.front()));

  // Blank positions, 1-based: each the first blank after the one before, except that the
  // 7th skips one character after the 6th.
  std::array<size_t, kGtuserBlanks + 1> blank{};
  for (int k = 1; k <= kGtuserBlanks; ++k) {
    const size_t from = k == 1 ? 1 : blank[k - 1] + (k == 7 ? 2 : 1);
    const size_t at = from <= line.size() ? line.find(' ', from - 1) : std::string::npos;
    if (at == std::string::npos) GtuserLineTooShort(line);
    blank[k] = at + 1;
  }
  const auto field = [&](int from, int to) {
    return TrimBlanks(line.substr(blank[from] - 1, blank[to] - blank[from]));
  };

  call.UserFirstName = field(1, 2);
  call.UserLastName = field(2, 3);
  if (call.UserLastName == ";") call.UserLastName = " ";
  call.UserName = call.UserFirstName + " " + call.UserLastName;

  // "port,connect" or just the connect speed.
  const std::string speed = field(4, 5);
  if (const size_t comma = speed.find(','); comma != std::string::npos) {
    call.PortSpeed = TrimLeadingBlanks(speed.substr(0, comma));
    call.ConnectSpeed = TrimTrailingBlanks(speed.substr(comma + 1));
  } else {
    call.ConnectSpeed = speed;
  }
  if (Contains(speed, "LOCAL")) call.ConnectSpeed = "LOCAL";
  if (field(5, 6) == "ANSI") call.AnsiFromDropFile = -1;
  call.LastCallDate = field(6, 7);

  call.LogonTimeText = Right(line, 5);
  call.LogonMinute = LogonMinuteOf(call.LogonTimeText);
  // A logon before midnight counts the minutes across it, as every other minute count does.
  const int32_t elapsed = platform::MinutesAcrossMidnight(call.LogonMinute, now.MinuteOfDay());
  const int32_t allowed =
      std::min(platform::NumericValue32(field(7, 8)), platform::NumericValue32(field(8, 9)));
  // Wide enough for any allowance and any logon time, even one past 24:00.
  call.MinutesLeftAtStart = platform::Saturated16(int64_t{allowed} - elapsed);
  call.LocalDisplay = -1;
}

// ---- The registry ---------------------------------------------------------------------------

// PCBoard's files beside each drop file and the locations of their steps.
constexpr RecordFiles kPcboardSysFiles{
    .pcboard_sys = PcboardSysAt::kDropFile,
    .pcboard_dat_location = 60,
    .users_location = 70,
    .users_sys_location = 0,
    .not_read = 0,
    .not_written = 0,
    .users_write_location = 9920,
    .pcboard_sys_write_location = 9921,
    .users_sys_write_location = 0,
};
constexpr RecordFiles kUsersSysFiles{
    .pcboard_sys = PcboardSysAt::kBesideUsersSys,
    .pcboard_dat_location = 60,
    .users_location = 100,
    .users_sys_location = 110,
    .not_read = Group(pcb_rows::kCallerOfUsersSys) | Group(pcb_rows::kLanguage),
    .not_written = Group(pcb_rows::kLanguage),
    .users_write_location = 9923,
    .pcboard_sys_write_location = 180,
    .users_sys_write_location = 9930,
};

// In the order DropFilePath is matched; the first match wins. The locations are the ones
// the kit's errors have always carried, LINTEL.ERR's "in Line" numbers.
constexpr Format kFormats[] = {
    {.name = {"PCBOARD.SYS"},
     .type = kPcboardSys,
     .location = 50,
     .write_location = 9921,
     .records = &kPcboardSysFiles},
    {.name = {"USERS.SYS"},
     .type = kUsersSys,
     .location = 80,
     .write_location = 9924,
     .records = &kUsersSysFiles},
    {.name = {"DOOR.SYS"},
     .type = kDoorSys,
     .location = 30,
     .lines = &kDoorSysFormat,
     .after = DoorSysRules,
     .write_location = 9919},
    {.name = {"CALLINFO.BBS"},
     .type = kCallinfoBbs,
     .location = 20,
     .lines = &kCallinfo,
     .after = CallinfoRules,
     .write_location = 9917,
     .failure = OnFailure::kLocalFirst},
    {.name = {"CHAIN.TXT"},
     .type = kChainTxt,
     .location = 130,
     .lines = &kChain,
     .after = ChainRules},
    {.name = {"DORINFO", Match::kLast12Contain},
     .type = kDorinfoDef,
     .location = 40,
     .lines = &kDorinfo,
     .after = DorinfoRules,
     .write_location = 9920,
     .failure = OnFailure::kLocalFirst},
    {.name = {"SFDOORS.DAT"},
     .type = kSfdoorsDat,
     .location = 120,
     .lines = &kSfdoors,
     .after = SfdoorsRules,
     .write_location = 9922},
    // Only adds to the DOOR.SYS beside it, which carries the minutes back.
    {.name = {"USERINFO.DAT"},
     .type = kUserinfoDat,
     .location = 75,
     .lines = &kUserinfoFormat,
     .on_top_of = "DOOR.SYS"},
    {.name = {"GTUSER.BBS"},
     .type = kGtuserBbs,
     .location = 45,
     .lines = &kGtuser,
     .before = GtuserPortAndNode,
     .after = GtuserRules},
    {.name = {"TRIBBS.SYS"},
     .type = kTribbsSys,
     .location = 73,
     .lines = &kTribbs,
     .after = TribbsRules,
     .write_location = 9950},
    // No BBS reads DOOR32.SYS back: it is left as the BBS wrote it.
    {.name = {"DOOR32.SYS"},
     .type = kDoor32Sys,
     .location = 140,
     .lines = &kDoor32,
     .after = Door32Rules},
};
static_assert(WellFormed(kFormats));

}  // namespace

std::span<const Format> KitFormats() {
  return kFormats;
}

}  // namespace lintel::drop_files
