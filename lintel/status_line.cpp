// The sysop's status rows 24 and 25 of the local screen; nothing of it reaches the caller.
#include <algorithm>
#include <string>

#include "lintel/boxit.h"
#include "lintel/drop_files/drop_files.h"
#include "lintel/errors.h"
#include "lintel/lintel.h"

namespace lintel {
namespace {

// Where each piece stands: row 24 is the caller and the door, row 25 the call's figures.
constexpr int kCallerRow = 24;
constexpr int kFiguresRow = 25;
constexpr int kMinutesColumn = 71;  // three positions; 70 and four above 999
constexpr int kSysopFlagColumn = 74;
constexpr int kLogonTimeColumn = 75;
constexpr int kCharsetColumn = 2;
constexpr int kLastCallColumn = 3;
constexpr int kSecurityColumn = 15;
constexpr int kTimesOnColumn = 27;
constexpr int kHelpColumn = 60;
constexpr int kClockColumn = 75;

// Colours: the light grey bar, the node number, the blinking sysop flag.
constexpr int kBarForeground = 0;
constexpr int kBarBackground = 7;
constexpr int kNodeForeground = 14;
constexpr int kNodeBackground = 4;
constexpr int kBlinkingBlack = 16;

// The number between "Sec(" and ")=": no operation of the kit sets it.
constexpr int kSecurityFigure = 0;

// A number right-aligned in `width` positions; one that does not fit is written whole.
std::string RightAligned(long value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

// "##,###", "#,###", "###", "##", or " # " for a single digit (and anything below 10).
std::string TimesOnText(int16_t times_on) {
  std::string digits = std::to_string(times_on);
  if (times_on >= 1000) {
    const size_t thousands = digits.size() - 3;
    return digits.substr(0, thousands) + "," + digits.substr(thousands);
  }
  if (times_on >= 10) return digits;
  return " " + digits + " ";
}

// A piece never runs past its row: the console would wrap it, and at the last cell of
// row 25 scroll the whole screen, status rows and the caller's text with them.
void WritePiece(platform::Screen& screen, const std::string& text) {
  const int last_column = screen.cursor_row() == kFiguresRow ? platform::Screen::kColumns - 1
                                                             : platform::Screen::kColumns;
  const int room = std::max(0, last_column - screen.cursor_column() + 1);
  screen.Write(std::string_view(text).substr(0, static_cast<size_t>(room)));
}

void WriteAt(platform::Screen& screen, int row, int column, const std::string& text) {
  screen.Locate(row, column);
  WritePiece(screen, text);
}

void WriteMinutes(platform::Screen& screen, int row, int16_t minutes) {
  if (minutes > 999) {
    WriteAt(screen, row, kMinutesColumn - 1, RightAligned(minutes, 4));
  } else {
    WriteAt(screen, row, kMinutesColumn, RightAligned(minutes, 3));
  }
}

void DrawRows(Door& door) {
  platform::Screen& screen = door.screen();
  const CallRecord& call = door.call;

  screen.ShowCursor(false);
  screen.SetOutputWindow(1, platform::Screen::kRows);
  // The bars go straight into the cells: written as text, the last cell of row 25 would
  // scroll the screen.
  const platform::Cell bar{' ', EncodeAttribute(kBarForeground, kBarBackground)};
  for (int row : {kCallerRow, kFiguresRow}) {
    for (int column = 1; column <= platform::Screen::kColumns; ++column) {
      screen.Put(row, column, bar);
    }
  }

  screen.SetColour(kNodeForeground, kNodeBackground);
  WriteAt(screen, kCallerRow, 1,
          std::to_string(call.NodeNumber) + (call.NodeNumber < 10 ? " " : ""));

  screen.SetColour(kBarForeground, kBarBackground);
  const bool error_corrected = call.LocalMode == 0 && call.ErrorCorrected != 0;
  WritePiece(screen, "(" + call.ConnectSpeed + (error_corrected ? "E" : "") + ") " + call.UserName);

  // The door's name is centred in the row unless the caller's name reaches past it.
  const long title_length = static_cast<long>(call.DoorTitle.size() + call.DoorVersion.size());
  long title_column = 79 - title_length;
  title_column = title_column >= 0 ? title_column / 2 : -((1 - title_column) / 2);
  if (screen.cursor_column() > title_column) title_column = screen.cursor_column() + 2;
  WriteAt(screen, kCallerRow, static_cast<int>(std::clamp(title_column, 1L, 80L)),
          call.DoorTitle + call.DoorVersion);

  WriteMinutes(screen, kCallerRow, call.MinutesUsed);

  if (call.DropFileType == drop_files::kPcboardSys || call.DropFileType == drop_files::kUsersSys) {
    screen.SetColour(kBlinkingBlack, kBarBackground);
    WriteAt(screen, kCallerRow, kSysopFlagColumn, call.PcbSysopFlag);
    screen.SetColour(kBarForeground, kBarBackground);
  }
  WriteAt(screen, kCallerRow, kLogonTimeColumn, call.LogonTimeText);

  WriteAt(screen, kFiguresRow, 1, call.AnsiEnabled == -1 ? "G" : "A");
  // The one free cell beside it says when the caller is sent UTF-8; a code page 437 caller
  // keeps the rows as they always were.
  if (door.serial.line && door.serial.line->charset() == platform::Charset::kUtf8) {
    WriteAt(screen, kFiguresRow, kCharsetColumn, "U");
  }
  WriteAt(screen, kFiguresRow, kLastCallColumn, "(" + call.LastCallDate + ")  ");
  WriteAt(screen, kFiguresRow, kSecurityColumn,
          "Sec(" + std::to_string(kSecurityFigure) + ")=" + std::to_string(call.SecurityLevel));
  WriteAt(screen, kFiguresRow, kTimesOnColumn, "Times On=" + TimesOnText(call.TimesOn));
  WritePiece(screen, "  Up:Dn=" + std::to_string(call.TotalUploads) + ":" +
                         std::to_string(call.TotalDownloads));
  WriteAt(screen, kFiguresRow, kHelpColumn, "HOME=Help");
  WriteMinutes(screen, kFiguresRow, call.MinutesLeft);
  WriteAt(screen, kFiguresRow, kClockColumn, door.clock().Now().HourMinuteText());

  screen.SetOutputWindow(1, 23);
  screen.SetColour(15, 0);
  screen.Locate(door.CursorRow, door.CursorColumn);
  screen.ShowCursor(true);
}

}  // namespace

void DrawStatusLine(Door& door) {
  Trapped(location::kStatusCounters, [&] { UpdateTimeCounters(door); });
  if (door.call.LocalDisplay != -1) return;
  Trapped(location::kStatusDrawing, [&] { DrawRows(door); });
}

}  // namespace lintel
