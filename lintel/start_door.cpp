#include <string>
#include <string_view>

#include "lintel/boxit.h"
#include "lintel/command_line.h"
#include "lintel/config_file.h"
#include "lintel/display.h"
#include "lintel/getsys.h"
#include "lintel/lintel.h"
#include "lintel/serial.h"

namespace lintel {
namespace {

constexpr std::string_view kOldDos = "This program requires the use of DOS 3.x and above!!";
constexpr std::string_view kNoConfig = "No Configuration file has been specified!";
constexpr std::string_view kFossilFailed = "Fossil driver not initialized!";
constexpr TextSettings kFossilFailedSettings{
    .foreground = 12, .blink = 1, .row = 10, .column = 1, .line_after = 1, .centre = 1};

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
  throw ProgramEnd{kExitStopped};
}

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
  call.LastCallDate = date.substr(0, 2) + date.substr(3, 2) + date.substr(8, 2);
  call.ConnectSpeed = "LOCAL";
  call.PortSpeed = "LOCAL";
  call.AnsiEnabled = -1;
  call.AnsiFromDropFile = -1;
}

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
  if (call.UserFirstName.empty()) {
    const size_t blank = call.UserName.find(' ');
    if (blank != std::string::npos) call.UserFirstName = call.UserName.substr(0, blank);
  }
  // Every reader expresses a local call by this speed.
  call.LocalMode = call.ConnectSpeed == "LOCAL" ? 1 : 0;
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
      ReadDropFile(door);
    }
    Complete(door);
  });
}

}  // namespace lintel
