/*
 * Reads the configuration file in order through the one reader held in door.config_file.
 * ReadKitConfig opens it and puts the kit's lines into the call record; ReadConfigLine then goes
 * on from that position until CloseConfigFile drops the reader. OpenConfigForLocalStart opens the
 * file a LOCAL start names and passes over the kit's lines without storing them.
 */
#include "lintel/config_file.h"

#include "lintel/command_line.h"
#include "lintel/kit_text.h"
#include "lintel/lintel.h"
#include "platform/base/ascii.h"
#include "platform/dos/door_config.h"

namespace lintel {
namespace {

void ReplaceFirst(std::string& text, std::string_view token,
                  const platform::Environment& environment, const std::string& variable) {
  // An unset variable leaves nothing in the token's place. The path is already upper case here, so
  // "%pcbdir%" in the file matches too.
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

void ReadKitLines(platform::TextReader& file, const platform::Environment& environment,
                  CallRecord& call) {
  call.DropFilePath = ExpandDropFilePath(NextConfigLine(&file), environment);
  call.BbsName = TrimBlanks(NextConfigLine(&file));
  // Two separate statements fix the reading order; inside one "+" expression the two reads could
  // run in either order and swap the names.
  const std::string sysop_first = TrimBlanks(NextConfigLine(&file));
  const std::string sysop_last = TrimBlanks(NextConfigLine(&file));
  call.SysopName = sysop_first + " " + sysop_last;
}

void ReadKitConfig(Door& door, std::string_view name) {
  OpenConfig(door, name);
  ReadKitLines(*door.config_file, door.files().environment(), door.call);
}

std::string NextConfigLine(platform::TextReader* file) {
  if (file == nullptr) throw RuntimeError(error::kBadFileNumber, "read the configuration file");
  std::optional<std::string> line = file->ReadLine();
  if (!line) throw RuntimeError(error::kInputPastEnd, "read the configuration file");
  return *std::move(line);
}

// After CloseConfigFile the pointer is null, which NextConfigLine reports as error 52.
std::string ReadConfigLine(Door& door) {
  return NextConfigLine(door.config_file.get());
}

void CloseConfigFile(Door& door) {
  door.config_file.reset();
}

void OpenConfigForLocalStart(Door& door) {
  // Opening again would replace the reader and lose its place in the file.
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
