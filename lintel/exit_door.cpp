#include <algorithm>
#include <string>
#include <string_view>

#include "lintel/boxit.h"
#include "lintel/command_line.h"
#include "lintel/display.h"
#include "lintel/drop_files/drop_files.h"
#include "lintel/kit_text.h"
#include "lintel/lintel.h"
#include "lintel/serial.h"
#include "platform/base/ascii.h"

namespace lintel {
namespace {

constexpr std::string_view kReturningToDos = "\r\nReturning you to DOS\r\n";
constexpr std::string_view kWriteBackError = "Error writing System File!!\r\n";

// The farewell's lines: centred for ANSI callers, colour codes read in the thanks and the
// reload notice.
constexpr TextSettings kThanksCentred{
    .foreground = 14, .line_after = 1, .centre = 1, .colour_codes = 1};
constexpr TextSettings kThanksPlain{.foreground = 14, .line_after = 1, .colour_codes = 1};
constexpr TextSettings kReloadsCentred{.foreground = 11, .centre = 1, .colour_codes = 1};
constexpr TextSettings kReloadsPlain{.foreground = 11, .colour_codes = 1};
constexpr TextSettings kFarewellEnd{.foreground = 15, .line_after = 1};

// Callers without ANSI get the line indented as if centred, by the length of its plain
// form cut to 78 characters.
std::string PlainMargin(const std::string& measured) {
  const size_t length = std::min<size_t>(measured.size(), 78);
  return std::string((80 - length) / 2, ' ');
}

void Farewell(Door& door) {
  const CallRecord& call = door.call;
  const bool ansi = call.AnsiEnabled == -1;
  NewLines(door, 1);
  const std::string thanks = "Thank you for using ^" + call.DoorTitle + "^";
  if (ansi) {
    DisplayText(door, thanks, kThanksCentred);
  } else {
    DisplayText(door, PlainMargin("Thank YOU FOR USING " + call.DoorTitle) + thanks, kThanksPlain);
  }
  NewLines(door, 1);
  const std::string bbs = TrimBlanks(call.BbsName);
  const std::string reloads = "Please wait while |" + bbs + "| reloads.";
  if (ansi) {
    DisplayText(door, reloads, kReloadsCentred);
  } else {
    DisplayText(door, PlainMargin("PLEASE WAIT WHILE " + bbs + " RELOADS.") + reloads,
                kReloadsPlain);
  }
  DisplayText(door, " ", kFarewellEnd);
}

// Before a drop file was chosen there is nothing to write back; the sysop is shown why.
void ShowWriteBackError(Door& door) {
  platform::Screen& screen = door.screen();
  screen.Beep();
  screen.ClearAll();
  DrawErrorBanner(door);
  screen.Locate(20, 20);
  screen.Write(kWriteBackError);
  DelaySeconds(door, 4);
}

void WriteBack(Door& door) {
  if (drop_files::FormatOfType(door.call.DropFileType) != nullptr) {
    UpdateTimeCounters(door);
    drop_files::WriteDropFile(door.call, door.files(), door.clock().Now());
  } else {
    ShowWriteBackError(door);
  }
}

}  // namespace

void ExitDoor(Door& door, std::string_view mode) {
  Trapped(location::kExitDoor, [&] {
    CloseConfigFile(door);
    if (SaysLocal(door.host.command_tail)) {
      door.screen().Write(kReturningToDos);
    } else {
      if (platform::UpperAscii(mode) == "Y") Farewell(door);
      WriteBack(door);
    }
    if (door.call.LocalMode == 0) SerialClose(door);
    CloseConfigFile(door);
  });
  throw ProgramEnd{kExitOrderly};
}

}  // namespace lintel
