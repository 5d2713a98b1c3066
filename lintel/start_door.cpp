/*
 * Takes a door from its command line to a filled call record and, for a remote caller, an open
 * line. StartDoor checks the DOS version, then fills the record either with fixed sysop values or
 * from the configuration file and the drop file. Both ways meet in Complete, which settles
 * LocalMode, informs the host, opens the line and arms the carrier-lost event. The stops that
 * cannot return leave by exception, so the steps after them never work on a half-filled record.
 */
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "lintel/boxit.h"
#include "lintel/command_line.h"
#include "lintel/config_file.h"
#include "lintel/display.h"
#include "lintel/drop_files/drop_files.h"
#include "lintel/lintel.h"
#include "lintel/serial.h"
#include "platform/line/serial_ports.h"

namespace lintel {
namespace {

constexpr std::string_view kOldDos = "This program requires the use of DOS 3.x and above!!";
constexpr std::string_view kNoConfig = "No Configuration file has been specified!";
constexpr std::string_view kFossilFailed = "Fossil driver not initialized!";
constexpr TextSettings kFossilFailedSettings{
    .foreground = 12, .blink = 1, .row = 10, .column = 1, .line_after = 1, .centre = 1};
constexpr std::string_view kSystemFileError = "Error reading System File!!";
constexpr std::string_view kPcboardSysError = "Error reading PCBOARD.SYS";
// What the local screen shows when the configuration names no drop file the kit knows (the
// DOS-era list, kept as it always read).
constexpr std::array<std::string_view, 3> kUnknownDropFileLines = {
    "Configuration error!  You must specify the path to one of the following:",
    "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
    "DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or TRIBBS.SYS",
};

// Only the major version decides: 3.0 passes without a trace, 2.11 gets the message and the exit.
void StopForOldDos(Door& door) {
  int16_t major = 0;
  int16_t minor = 0;
  DosVersion(door, major, minor);
  if (major >= 3) return;
  platform::Screen& screen = door.screen();
  screen.Beep();
  screen.ClearAll();
  screen.Write("\r\n" + std::string(kOldDos) + "\r\n");
  screen.Beep();
  DelaySeconds(door, 3);
  door.host.sysop_note(kOldDos);
  ExitDoor(door, "N");
}

[[noreturn]] void StopForNoConfig(Door& door) {
  platform::Screen& screen = door.screen();
  screen.ClearAll();
  screen.Beep();
  DrawErrorBanner(door);
  screen.Locate(20, 20);
  screen.Write(std::string(kNoConfig) + "\r\n");
  DelaySeconds(door, 3);
  door.host.sysop_note(kNoConfig);
  // RunDoor catches this, closes the line and hands the code to its own caller.
  throw ProgramEnd{kExitStopped};
}

[[noreturn]] void StopAtUnknownDropFile(Door& door) {
  platform::Screen& screen = door.screen();
  screen.Beep();
  screen.Write("\r\n");
  for (std::string_view line : kUnknownDropFileLines) {
    screen.Write(line);
    screen.Write("\r\n");
  }
  door.host.sysop_note("Configuration error: the drop file " + door.call.DropFilePath +
                       " is not one of the eleven formats the kit reads");
  DelaySeconds(door, 3);
  throw ProgramEnd{kExitStopped};
}

[[noreturn]] void StopAtAbsentDropFile(Door& door, const drop_files::ReadResult& read) {
  platform::Screen& screen = door.screen();
  screen.ClearAll();
  screen.Beep();
  screen.SetColour(12, 0);
  screen.Locate(19, 20);
  screen.Write(kSystemFileError);
  DelaySecondsOrKey(door, 4);
  // Unlike its neighbours, this stop throws what AbsentFailure makes of the read result, not a
  // ProgramEnd.
  throw drop_files::AbsentFailure(read);
}

// PCBoard wrote no connect speed: the door ends at once and writes nothing back.
[[noreturn]] void EndWithoutConnectSpeed(Door& door) {
  door.host.sysop_note("PCBOARD.SYS gives no connect speed; the door ends");
  CloseConfigFile(door);
  throw ProgramEnd{kExitStopped};
}

[[noreturn]] void StopPcboardSysUnreadable(Door& door, const std::string& path) {
  door.screen().Beep();
  door.screen().Write(std::string(kPcboardSysError) + "\r\n");
  door.host.sysop_note(std::string(kPcboardSysError) + " (" + path + " is missing or short)");
  DelaySecondsOrKey(door, 4);
  CloseConfigFile(door);
  throw ProgramEnd{kExitStopped};
}

// The drop file the configuration names, read by its format's entry; what a drop file that
// cannot be read shows is the door's.
void ReadTheDropFile(Door& door) {
  // The lambda yields no line when no configuration file is open. It holds the door by reference,
  // so the sources must not outlive this call.
  const drop_files::Sources sources{
      .files = door.files(),
      .now = door.clock().Now(),
      .next_config_line =
          [&door] { return door.config_file ? door.config_file->ReadLine() : std::nullopt; },
      .is_open_socket = platform::IsOpenSocket,
  };
  const drop_files::ReadResult read = drop_files::ReadDropFile(door.call, sources);
  // Only kNone returns. The other cases call functions that never return, which is why they need
  // no break.
  switch (read.stop) {
    case drop_files::Stop::kNone:
      return;
    case drop_files::Stop::kUnknownName:
      StopAtUnknownDropFile(door);
    case drop_files::Stop::kAbsent:
      StopAtAbsentDropFile(door, read);
    case drop_files::Stop::kNoConnectSpeed:
      EndWithoutConnectSpeed(door);
    case drop_files::Stop::kPcboardSysUnreadable:
      StopPcboardSysUnreadable(door, read.path);
  }
}

// Fills in what the configuration and drop file would otherwise supply. The "LOCAL" connect speed
// is the part that counts: Complete turns it into LocalMode 1, so no line is opened although
// ComPort is 1.
void LocalStartDefaults(Door& door) {
  CallRecord& call = door.call;
  const platform::LocalTime now = door.clock().Now();
  call.UserName = "SysOp";
  call.UserFirstName = "SysOp";
  call.MinutesLeftAtStart = 999;
  call.TimesOn = 1;
  call.BbsName = "Local";
  call.ComPort = 1;
  call.NodeNumber = 1;
  call.LocalDisplay = -1;
  call.LogonTimeText = now.HourMinuteText();
  call.LogonMinute = static_cast<int16_t>(now.MinuteOfDay());
  // mmddyy, without separators.
  const std::string date = now.DateText();
  // Offsets 0, 3 and 8 of mm-dd-yyyy are the month, the day and the last two digits of the year,
  // which steps over both separators.
  call.LastCallDate = date.substr(0, 2) + date.substr(3, 2) + date.substr(8, 2);
  call.ConnectSpeed = "LOCAL";
  call.PortSpeed = "LOCAL";
  call.AnsiEnabled = -1;
  call.AnsiFromDropFile = -1;
}

// With FOSSIL, SerialOpen reports through FossilStatus: kFossilAnswer when a line was opened, 0
// when not, port 0 included. Without it, SerialOpen leaves IrqNumber as it was.
void OpenLine(Door& door) {
  CallRecord& call = door.call;
  if (call.UseFossil == 1) {
    SerialOpen(door, call.ComPort, call.FossilStatus, 8, 0, 0, 3, 1);
    if (call.FossilStatus != kFossilAnswer) {
      ClearScreen(door, 0);
      DisplayText(door, kFossilFailed, kFossilFailedSettings);
      DelaySeconds(door, 5);
      ExitDoor(door, "Y");
    }
  } else {
    // The direct driver's open is not checked, as the kit always did.
    SerialOpen(door, call.ComPort, call.IrqNumber, 8, 0, 0, 3, 0);
  }
}

void Complete(Door& door) {
  CallRecord& call = door.call;
  // A first name the reader supplied is kept. Otherwise "SYS OP" gives "SYS", and a name without a
  // blank leaves it empty.
  if (call.UserFirstName.empty()) {
    const size_t blank = call.UserName.find(' ');
    if (blank != std::string::npos) call.UserFirstName = call.UserName.substr(0, blank);
  }
  // Every reader expresses a local call by this speed.
  call.LocalMode = call.ConnectSpeed == "LOCAL" ? 1 : 0;
  // The host is told after LocalMode is settled and before the line is opened.
  door.host.call_decided(call);
  // Told once the line is known, so that the note never reaches the caller.
  if (!call.LineChoiceText.empty()) door.host.sysop_note(call.LineChoiceText);
  ClearScreen(door, 0);
  if (call.LocalMode == 0) {
    OpenLine(door);
    // Armed last, so that its handler always finds a complete record.
    door.serial.event_armed = true;
  }
}

}  // namespace

void StartDoor(Door& door) {
  Trapped(location::kStartDoor, [&] {
    StopForOldDos(door);
    CallRecord& call = door.call;
    call.TextCrLf = "\r\n";
    call.TextEsc = "\x1b";
    door.MarkStart();
    call.DoorStartMinute = static_cast<int16_t>(door.started_at.MinuteOfDay());

    const CommandLine command_line =
        ParseCommandLine(door.host.command_tail, door.files().environment());
    if (command_line.irq) call.IrqNumber = *command_line.irq;
    if (command_line.fossil) call.UseFossil = 1;
    if (command_line.local) {
      LocalStartDefaults(door);
    } else {
      if (command_line.config_name.empty()) StopForNoConfig(door);
      Trapped(location::kStartDoorConfig, [&] { ReadKitConfig(door, command_line.config_name); });
      // This has to follow the configuration, because a drop file reader may draw further lines
      // from it through next_config_line.
      ReadTheDropFile(door);
    }
    Complete(door);
  });
}

}  // namespace lintel
