#include "lintel/report_error.h"

#include <string_view>
#include <system_error>

#include "lintel/boxit.h"
#include "lintel/drop_files/drop_files.h"
#include "lintel/error_text.h"
#include "lintel/lintel.h"
#include "lintel/serial.h"
#include "platform/base/numeric.h"

namespace lintel {
namespace {

// The pieces of a LINTEL.ERR line around its number fields.
constexpr std::string_view kLogStart = "Lintel: ERROR # ";
constexpr std::string_view kLogLocation = " in Line";
constexpr std::string_view kLogDate = " ON ";
constexpr std::string_view kLogTime = " AT ";
constexpr std::string_view kLogLineEnd = "\r\n";
constexpr std::string_view kErrorLogName = "LINTEL.ERR";

constexpr std::string_view kAborting = "  Aborting.......\r\n";

void ShowErrorScreen(Door& door, std::string_view text) {
  platform::Screen& screen = door.screen();
  screen.ClearAll();
  screen.Beep();
  DrawErrorBanner(door);
  screen.Locate(20, 20);
  screen.SetColour(28, 0);
  screen.Write(text);
  screen.SetColour(15, 0);
  screen.Write(kAborting);
  DelaySeconds(door, 2);
}

std::string SysopDetail(const std::string& call, int os_errno) {
  if (call.empty() && os_errno == 0) return {};
  std::string detail = " (" + call;
  if (os_errno != 0) {
    if (!call.empty()) detail += ": ";
    detail += std::error_code(os_errno, std::generic_category()).message();
  }
  return detail + ")";
}

[[noreturn]] void Report(Door& door, int number, int location, const std::string& call,
                         int os_errno) {
  // The log gives the moment of the failure, not the end of the pause that follows it.
  const platform::LocalTime when = door.clock().Now();
  // Failures of some readers (CALLINFO.BBS, DORINFOx.DEF) put the door in local operation
  // before the report, as the kit always did.
  if (drop_files::SwitchesToLocal(location)) door.call.LocalMode = 1;
  const std::string_view text = ErrorText(number);
  ShowErrorScreen(door, text);

  const std::string entry = ErrorLogLine(number, location, when);
  std::string note = std::string(text) + ": " + entry.substr(0, entry.size() - kLogLineEnd.size()) +
                     SysopDetail(call, os_errno);
  try {
    door.files().AppendText(kErrorLogName, entry);
  } catch (const RuntimeError& failure) {
    // Not reported again: the program ends here, and only the sysop is told.
    note += "; " + std::string(kErrorLogName) + " not written: " + failure.what();
  }
  door.host.sysop_note(note);
  SerialClose(door);
  throw ProgramEnd{kExitReported};
}

}  // namespace

std::string ErrorLogLine(int number, int location, const platform::LocalTime& when) {
  std::string line(kLogStart);
  line += platform::NumberField(number);
  line += kLogLocation;
  line += platform::NumberField(location);
  line += kLogDate;
  line += when.DateText();
  line += kLogTime;
  line += when.TimeText();
  line += kLogLineEnd;
  return line;
}

void ReportError(Door& door, int number, int location) {
  Report(door, number, location, {}, 0);
}

void ReportFailure(Door& door, const RuntimeError& failure) {
  Report(door, failure.number(), failure.location().value_or(location::kApplication),
         failure.call(), failure.os_errno());
}

}  // namespace lintel
