// DOOR.SYS (read and written back) and USERINFO.DAT (read on top of its DOOR.SYS).
#include <array>
#include <type_traits>

#include "lintel/getsys.h"
#include "lintel/numeric.h"
#include "lintel/putsys.h"
#include "lintel/reader_rules.h"

namespace lintel {

namespace {

// One line of a format: how it fills the record and, for formats written back, what is
// written there.
struct LineCodec {
  int line;
  void (*read)(CallRecord&, const std::string&);
  std::string (*write)(const CallRecord&);
};

template <auto Field>
void ReadText(CallRecord& call, const std::string& line) {
  call.*Field = line;
}
template <auto Field>
std::string WriteText(const CallRecord& call) {
  return call.*Field;
}

template <auto Field>
void ReadNumber(CallRecord& call, const std::string& line) {
  using Type = std::remove_reference_t<decltype(call.*Field)>;
  static_assert(std::is_same_v<Type, int16_t> || std::is_same_v<Type, int32_t>);
  if constexpr (std::is_same_v<Type, int16_t>) {
    call.*Field = NumericValue16(line);
  } else {
    call.*Field = NumericValue32(line);
  }
}
// Plain decimal: no leading blank, a minus sign when negative.
template <auto Field>
std::string WriteNumber(const CallRecord& call) {
  return std::to_string(call.*Field);
}

// The BBS-facing toggles: "Y" is -1, anything else 0; written "Y" or "N".
template <auto Field>
void ReadToggle(CallRecord& call, const std::string& line) {
  call.*Field = YesNo(line, "Y", -1);
}
template <auto Field>
std::string WriteToggle(const CallRecord& call) {
  return call.*Field == -1 ? "Y" : "N";
}

template <auto Field>
constexpr LineCodec Text(int line) {
  return {line, ReadText<Field>, WriteText<Field>};
}
template <auto Field>
constexpr LineCodec Number(int line) {
  return {line, ReadNumber<Field>, WriteNumber<Field>};
}
template <auto Field>
constexpr LineCodec Toggle(int line) {
  return {line, ReadToggle<Field>, WriteToggle<Field>};
}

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

using C = CallRecord;

constexpr size_t kDoorSysLineCount = 52;
constexpr int kFirstOptionalLine = 33;  // lines 33 to 37 end the file at the first empty one
constexpr int kLastOptionalLine = 37;

constexpr std::array<LineCodec, kDoorSysLineCount> kDoorSysSchema = {{
    {1,
     [](C& c, const std::string& l) {
       c.ComPortText = l;
       c.ComPort = PortOfText(l);
     },
     WriteText<&C::ComPortText>},
    {2,
     [](C& c, const std::string& l) {
       c.BaudRateAsRead = l;
       c.ConnectSpeed = l;
     },
     WriteText<&C::BaudRateAsRead>},
    Number<&C::DataBits>(3),
    Number<&C::NodeNumber>(4),
    Text<&C::PortSpeed>(5),
    Toggle<&C::LocalDisplay>(6),
    Toggle<&C::PrinterOn>(7),
    Toggle<&C::PageBell>(8),
    Toggle<&C::CallerAlarm>(9),
    Text<&C::UserName>(10),
    Text<&C::UserCity>(11),
    Text<&C::HomePhone>(12),
    Text<&C::DataPhone>(13),
    Text<&C::Password>(14),
    Number<&C::SecurityLevel>(15),
    Number<&C::TimesOn>(16),
    {17, [](C& c, const std::string& l) { c.LastCallDate = DashedDate(l); },
     WriteText<&C::LastCallDate>},
    Text<&C::SecondsLeftText>(18),
    // Read as the minutes at start, written back as the minutes left now.
    {19, ReadNumber<&C::MinutesLeftAtStart>, WriteNumber<&C::MinutesLeft>},
    {20,
     [](C& c, const std::string& l) {
       c.GraphicsModeText = l;
       c.AnsiFromDropFile = YesNo(l, "GR", -1);
     },
     WriteText<&C::GraphicsModeText>},
    Number<&C::ScreenLength>(21),
    Text<&C::ExpertMode>(22),
    Text<&C::ConferencesText>(23),
    {24, ReadText<&C::ConferenceText>,
     [](const C& c) { return TrimLeadingBlanks(c.ConferenceText); }},
    Text<&C::ExpirationDate>(25),
    Number<&C::UserRecordNumber>(26),
    Text<&C::DefaultProtocol>(27),
    Number<&C::TotalUploads>(28),
    Number<&C::TotalDownloads>(29),
    Number<&C::DownloadKToday>(30),
    Number<&C::DownloadKMaxDaily>(31),
    Text<&C::BirthDate>(32),
    Text<&C::MainDirectory>(33),
    Text<&C::GenDirectory>(34),
    Text<&C::DropFileSysopName>(35),
    Text<&C::UserAlias>(36),
    Text<&C::EventTime>(37),
    // The kit's own 1, not the BBS's -1.
    {38, [](C& c, const std::string& l) { c.ErrorCorrected = YesNo(l, "Y", 1); },
     [](const C& c) { return std::string(c.ErrorCorrected == 1 ? "Y" : "N"); }},
    Text<&C::AnsiNgText>(39),
    Text<&C::RecordLockingText>(40),
    Number<&C::DefaultColour>(41),
    Number<&C::TimeCredits>(42),
    Text<&C::LastFileScanDate>(43),
    {44, [](C& c, const std::string& l) { SetLogonTime(c, l); }, WriteText<&C::LogonTimeText>},
    Text<&C::LastCallTimeText>(45),
    Number<&C::MaxDailyFiles>(46),
    Number<&C::FilesDownloadedToday>(47),
    Number<&C::UploadKTotal>(48),
    Number<&C::DownloadKTotal>(49),
    Text<&C::UserComment>(50),
    Number<&C::DoorsOpened>(51),
    Number<&C::MessagesLeft>(52),
}};

constexpr size_t kUserinfoLineCount = 19;

// Lines 3, 7, 9 to 14 and 16 to 18 are read and not used; nothing is written back.
constexpr std::array<LineCodec, 8> kUserinfoSchema = {{
    {1, ReadText<&C::UserName>, nullptr},
    // Replaces DOOR.SYS's speed, a "LOCAL" from its line 1 included.
    {2, ReadText<&C::ConnectSpeed>, nullptr},
    {4, ReadText<&C::AnsiNgText>, nullptr},
    {5, [](C& c, const std::string& l) { c.ErrorCorrected = YesNo(l, "Y", 1); }, nullptr},
    {6, [](C& c, const std::string& l) { SetLogonTime(c, TrimBlanks(l.substr(0, 5))); }, nullptr},
    {8, ReadNumber<&C::MinutesLeftAtStart>, nullptr},
    {15, ReadText<&C::UserAlias>, nullptr},
    {19, ReadText<&C::LastFileScanDate>, nullptr},
}};

template <size_t N>
constexpr bool InLineOrder(const std::array<LineCodec, N>& codecs, size_t last_line) {
  for (size_t i = 0; i < N; ++i) {
    if (codecs[i].line < 1 || static_cast<size_t>(codecs[i].line) > last_line) return false;
    if (i > 0 && codecs[i].line <= codecs[i - 1].line) return false;
  }
  return true;
}
static_assert(InLineOrder(kDoorSysSchema, kDoorSysLineCount));
static_assert(InLineOrder(kUserinfoSchema, kUserinfoLineCount));

template <size_t N>
void ApplyTrimmed(CallRecord& call, const std::array<LineCodec, N>& codecs,
                  const std::vector<std::string>& lines) {
  for (const LineCodec& codec : codecs) codec.read(call, TrimBlanks(LineOf(lines, codec.line)));
}

}  // namespace

void ApplyDoorSysLines(CallRecord& call, const std::vector<std::string>& lines,
                       const platform::LocalTime& now) {
  ApplyTrimmed(call, kDoorSysSchema, lines);
  if (call.ComPort == 0) call.ConnectSpeed = "LOCAL";
  // A 32-line DOOR.SYS has no logon time.
  if (call.LogonTimeText.empty()) SetLogonTime(call, now.HourMinuteText());
}

void ApplyUserinfoLines(CallRecord& call, const std::vector<std::string>& lines) {
  ApplyTrimmed(call, kUserinfoSchema, lines);
}

void ReadDoorSys(Door& door) {
  const std::vector<std::string> lines =
      ReadTextDropFile(door, kDoorSys, location::kDoorSysRead, kDoorSysLineCount);
  ApplyDoorSysLines(door.call, lines, door.clock().Now());
}

void ReadUserinfoDat(Door& door) {
  const std::vector<std::string> lines =
      ReadTextDropFile(door, kUserinfoDat, location::kUserinfoRead, kUserinfoLineCount);
  ApplyUserinfoLines(door.call, lines);
}

std::vector<std::string> DoorSysLines(const CallRecord& call, DoorSysLength length) {
  std::vector<std::string> lines;
  lines.reserve(kDoorSysLineCount);
  for (const LineCodec& codec : kDoorSysSchema) {
    std::string text = codec.write(call);
    const bool optional = codec.line >= kFirstOptionalLine && codec.line <= kLastOptionalLine;
    // So a 32-line DOOR.SYS goes back with 32 lines.
    if (length == DoorSysLength::kAsRead && optional && text.empty()) break;
    lines.push_back(std::move(text));
  }
  return lines;
}

void WriteDoorSys(Door& door, const std::string& path) {
  Trapped(location::kDoorSysWrite,
          [&] { door.files().ReplaceText(path, DoorSysLines(door.call)); });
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
