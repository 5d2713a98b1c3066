// DOOR.SYS (read and written back) and USERINFO.DAT (read on top of its DOOR.SYS).
#include <array>

#include "lintel/drop_file_schema.h"
#include "lintel/getsys.h"
#include "lintel/putsys.h"
#include "lintel/reader_rules.h"

namespace lintel {

namespace {

using namespace schema;
using C = CallRecord;

// Only COM1: to COM4: name a port; anything else (COM0:, "COM1" without its colon) is a
// local call, settled once every line is stored so that it wins over line 2.
int16_t PortOfText(std::string_view text) {
  constexpr std::array<std::string_view, 4> kPorts = {"COM1:", "COM2:", "COM3:", "COM4:"};
  for (size_t i = 0; i < kPorts.size(); ++i) {
    if (text == kPorts[i]) return static_cast<int16_t>(i + 1);
  }
  return 0;
}

void SetLogonTime(CallRecord& call, std::string text) {
  call.LogonMinute = LogonMinuteOf(text);
  call.LogonTimeText = std::move(text);
}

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
  call.ComPort = PortOfText(line);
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
    {1, {ReadPort, codec::WriteText<&C::ComPortText>}},
    {2, {ReadSpeed, codec::WriteText<&C::BaudRateAsRead>}},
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
    {17, {ReadLastCallDate, codec::WriteText<&C::LastCallDate>}},
    {18, Text<&C::SecondsLeftText>},
    {19, Number<&C::MinutesLeftAtStart, &C::MinutesLeft>},
    {20, {ReadGraphics, codec::WriteText<&C::GraphicsModeText>}},
    {21, Number<&C::ScreenLength>},
    {22, Text<&C::ExpertMode>},
    {23, Text<&C::ConferencesText>},
    {24, {codec::ReadText<&C::ConferenceText>, WriteConference}},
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
    {44, {ReadLogonTime, codec::WriteText<&C::LogonTimeText>}},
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

}  // namespace

void ApplyDoorSysLines(CallRecord& call, const std::vector<std::string>& lines,
                       const platform::LocalTime& now) {
  ApplyLines(kDoorSysFormat, call, lines);
  if (call.ComPort == 0) call.ConnectSpeed = "LOCAL";
  // A 32-line DOOR.SYS has no logon time.
  if (call.LogonTimeText.empty()) SetLogonTime(call, now.HourMinuteText());
}

void ApplyUserinfoLines(CallRecord& call, const std::vector<std::string>& lines) {
  ApplyLines(kUserinfoFormat, call, lines);
}

void ReadDoorSys(Door& door) {
  ReadTextFormat(door, kDoorSys, location::kDoorSysRead, kDoorSysFormat, ApplyDoorSysLines);
}

void ReadUserinfoDat(Door& door) {
  ReadTextFormat(door, kUserinfoDat, location::kUserinfoRead, kUserinfoFormat,
                 [](CallRecord& call, const std::vector<std::string>& lines,
                    const platform::LocalTime&) { ApplyUserinfoLines(call, lines); });
}

std::vector<std::string> DoorSysLines(const CallRecord& call, DoorSysLength length) {
  return FormatLines(kDoorSysFormat, call,
                     length == DoorSysLength::kAsRead ? Tail::kAsRead : Tail::kAllLines);
}

void WriteDoorSys(Door& door, const std::string& path) {
  WriteTextFormat(door, location::kDoorSysWrite, path, kDoorSysFormat);
}

std::vector<std::string> GameDoorSysLines(const CallRecord& call) {
  CallRecord game = call;
  // The game talks to the emulator's COM1, whatever the BBS's line is.
  game.ComPortText = "COM1:";
  if (game.BaudRateAsRead.empty()) game.BaudRateAsRead = game.ConnectSpeed;
  if (game.PortSpeed.empty()) game.PortSpeed = game.BaudRateAsRead;
  if (game.DataBits == 0) game.DataBits = 8;
  // DOOR.SYS gives the time left twice; a record from another format has only the minutes.
  if (game.SecondsLeftText.empty()) game.SecondsLeftText = std::to_string(game.MinutesLeft * 60);
  // Line 20 holds GR or NG, whatever the record's own format called its graphics.
  game.GraphicsModeText = game.AnsiFromDropFile == -1 ? "GR" : "NG";
  return DoorSysLines(game, DoorSysLength::kAllLines);
}

void WriteGameDoorSys(platform::DosFiles& files, const CallRecord& call, const std::string& path) {
  Trapped(location::kDoorSysWrite, [&] { files.ReplaceText(path, GameDoorSysLines(call)); });
}

}  // namespace lintel
