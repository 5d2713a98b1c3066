#include "lintel/config_file.h"

#include "lintel/command_line.h"
#include "lintel/lintel.h"
#include "lintel/reader_rules.h"
#include "platform/ascii.h"
#include "platform/door_config.h"

namespace lintel {
namespace {

void ReplaceFirst(std::string& text, std::string_view token,
                  const platform::Environment& environment, const std::string& variable) {
  const size_t at = text.find(token);
  if (at == std::string::npos) return;
  const auto value = environment.find(variable);
  text.replace(at, token.size(), value == environment.end() ? std::string{} : value->second);
}

void OpenConfig(Door& door, std::string_view name) {
  door.config_file = door.files().OpenText(name);
}

}  // namespace

std::string ExpandDropFilePath(std::string_view line, const platform::Environment& environment) {
  std::string path = platform::UpperAscii(TrimBlanks(line));
  ReplaceFirst(path, "%PCBDRIVE%", environment, "PCBDRIVE");
  ReplaceFirst(path, "%PCBDIR%", environment, "PCBDIR");
  return path;
}

void ReadKitConfig(Door& door, std::string_view name) {
  OpenConfig(door, name);
  CallRecord& call = door.call;
  call.DropFilePath = ExpandDropFilePath(ReadConfigLine(door), door.files().environment());
  call.BbsName = TrimBlanks(ReadConfigLine(door));
  const std::string sysop_first = TrimBlanks(ReadConfigLine(door));
  const std::string sysop_last = TrimBlanks(ReadConfigLine(door));
  call.SysopName = sysop_first + " " + sysop_last;
}

std::string ReadConfigLine(Door& door) {
  if (!door.config_file) throw RuntimeError(error::kBadFileNumber, "read the configuration file");
  std::optional<std::string> line = door.config_file->ReadLine();
  if (!line) throw RuntimeError(error::kInputPastEnd, "read the configuration file");
  return *std::move(line);
}

void CloseConfigFile(Door& door) {
  door.config_file.reset();
}

void OpenConfigForLocalStart(Door& door) {
  if (door.config_file) return;
  const CommandLine command_line =
      ParseCommandLine(door.host.command_tail, door.files().environment());
  const std::optional<std::string> name = LocalStartConfigName(command_line);
  if (!name) return;
  Trapped(location::kStartDoorConfig, [&] {
    OpenConfig(door, *name);
    for (int line = 0; line < platform::kKitConfigLines; ++line) ReadConfigLine(door);
  });
}

}  // namespace lintel
