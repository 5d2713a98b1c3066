// The drop-file readers' common rules and StartDoor's choice of reader.
#include "lintel/getsys.h"

#include <array>

#include "lintel/boxit.h"
#include "lintel/reader_rules.h"
#include "platform/numeric.h"

namespace lintel {

namespace {

// What the local screen shows when the configuration names no drop file the kit knows (the
// DOS-era list, kept as it always read).
constexpr std::array<std::string_view, 3> kUnknownDropFileLines = {
    "Configuration error!  You must specify the path to one of the following:",
    "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
    "DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or TRIBBS.SYS",
};

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// DORINFOx.DEF carries the node in its name (DORINFO1.DEF ... and DORINFO.DEF).
bool Last12Contain(std::string_view text, std::string_view part) {
  const std::string_view last = text.size() > 12 ? text.substr(text.size() - 12) : text;
  return last.find(part) != std::string_view::npos;
}

// USERINFO.DAT only adds to the DOOR.SYS beside it.
void ReadUserinfoWithDoorSys(Door& door) {
  const std::string userinfo = door.call.DropFilePath;
  door.call.DropFilePath = ReplaceLast12(userinfo, "DOOR.SYS");
  ReadDoorSys(door);
  door.call.DropFilePath = userinfo;
  ReadUserinfoDat(door);
}

// GTUSER.BBS names no port or node; the configuration file may have two more lines.
void ReadGtuserWithConfigLines(Door& door) {
  Trapped(location::kStartDoorConfig, [&] {
    if (!door.config_file) return;
    if (const std::optional<std::string> port = door.config_file->ReadLine()) {
      door.call.ComPort = platform::NumericValue16(*port);
      if (const std::optional<std::string> node = door.config_file->ReadLine()) {
        door.call.NodeNumber = platform::NumericValue16(*node);
      }
    }
  });
  if (door.call.ComPort < 1) door.call.ComPort = 1;
  if (door.call.NodeNumber < 1) door.call.NodeNumber = 1;
  ReadGtuserBbs(door);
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

enum class Match { kEnd, kLast12Contain };

struct ReaderChoice {
  Match match;
  std::string_view name;
  void (*read)(Door&);
};

// StartDoor's choice by the end of DropFilePath; the first match wins.
constexpr std::array<ReaderChoice, 11> kReaderChoices = {{
    {Match::kEnd, "PCBOARD.SYS", ReadPcboardSys},
    {Match::kEnd, "USERS.SYS", ReadUsersSys},
    {Match::kEnd, "DOOR.SYS", ReadDoorSys},
    {Match::kEnd, "CALLINFO.BBS", ReadCallinfoBbs},
    {Match::kEnd, "CHAIN.TXT", ReadChainTxt},
    {Match::kLast12Contain, "DORINFO", ReadDorinfoDef},
    {Match::kEnd, "SFDOORS.DAT", ReadSfdoorsDat},
    {Match::kEnd, "USERINFO.DAT", ReadUserinfoWithDoorSys},
    {Match::kEnd, "GTUSER.BBS", ReadGtuserWithConfigLines},
    {Match::kEnd, "TRIBBS.SYS", ReadTribbsSys},
    {Match::kEnd, "DOOR32.SYS", ReadDoor32Sys},
}};

}  // namespace

void ReadDropFile(Door& door) {
  const std::string& path = door.call.DropFilePath;
  for (const ReaderChoice& choice : kReaderChoices) {
    const bool matches = choice.match == Match::kEnd ? EndsWith(path, choice.name)
                                                     : Last12Contain(path, choice.name);
    if (matches) {
      choice.read(door);
      return;
    }
  }
  StopAtUnknownDropFile(door);
}

void DropFileExists(Door& door, std::string_view path, int location) {
  // A NUL in the configured name once cut it short and another file was read.
  if (platform::HoldsControlCharacter(path)) {
    RuntimeError failure(error::kBadFileName, "a control character in the drop file name");
    failure.ClaimLocation(location);
    throw failure;
  }
  // The kit's FileExists: never a critical-error prompt, a missing drive is an absent file.
  if (FileExists(door, path) != 0) return;
  platform::Screen& screen = door.screen();
  screen.ClearAll();
  screen.Beep();
  screen.SetColour(12, 0);
  screen.Locate(19, 20);
  screen.Write("Error reading System File!!");
  DelaySecondsOrKey(door, 4);
  RuntimeError failure(error::kFileNotFound, "drop file " + std::string(path) + " not found");
  failure.ClaimLocation(location);
  throw failure;
}

const std::string& LineOf(const std::vector<std::string>& lines, size_t number) {
  static const std::string kAbsent;
  return number >= 1 && number <= lines.size() ? lines[number - 1] : kAbsent;
}

std::string TrimBlanks(std::string_view line) {
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = line.find_last_not_of(' ');
  return std::string(line.substr(first, last - first + 1));
}

std::string TrimLeadingBlanks(std::string_view line) {
  const size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(line.substr(first));
}

int16_t LogonMinuteOf(std::string_view hour_minute) {
  const std::string_view hours = hour_minute.substr(0, 2);
  const std::string_view minutes =
      hour_minute.size() > 2 ? hour_minute.substr(hour_minute.size() - 2) : hour_minute;
  return static_cast<int16_t>(platform::NumericValue16(hours) * 60 +
                              platform::NumericValue16(minutes));
}

std::string ReplaceLast12(std::string_view path, std::string_view name) {
  const size_t keep = path.size() > 12 ? path.size() - 12 : 0;
  return std::string(path.substr(0, keep)) + std::string(name);
}

}  // namespace lintel
