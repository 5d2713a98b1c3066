#include "nexaverse/game_drop_file.h"

#include <filesystem>

#include "lintel/drop_files/drop_files.h"
#include "lintel/errors.h"

namespace nexaverse {
namespace {

namespace drop_files = lintel::drop_files;

const drop_files::Format& DoorSysFormat() {
  return *drop_files::FormatOfType(drop_files::kDoorSys);
}

}  // namespace

std::vector<std::string> GameDoorSysLines(const lintel::CallRecord& call) {
  lintel::CallRecord game = call;
  // The game talks to the emulator's COM1, whatever the BBS's line is.
  game.ComPortText = "COM1:";
  if (game.BaudRateAsRead.empty()) game.BaudRateAsRead = game.ConnectSpeed;
  if (game.PortSpeed.empty()) game.PortSpeed = game.BaudRateAsRead;
  if (game.DataBits == 0) game.DataBits = 8;
  // DOOR.SYS gives the time left twice; a record from another format has only the minutes.
  if (game.SecondsLeftText.empty()) game.SecondsLeftText = std::to_string(game.MinutesLeft * 60);
  // Line 20 holds GR or NG, whatever the record's own format called its graphics.
  game.GraphicsModeText = game.AnsiFromDropFile == -1 ? "GR" : "NG";
  return drop_files::WrittenLines(DoorSysFormat(), game, lintel::schema::Tail::kAllLines);
}

void WriteGameDoorSys(const platform::DosFiles& files, const lintel::CallRecord& call,
                      const std::string& path) {
  lintel::Trapped(DoorSysFormat().write_location,
                  [&] { files.ReplaceText(path, GameDoorSysLines(call)); });
}

std::optional<std::string> WriteGameDropFile(platform::DosFiles& files,
                                             const lintel::CallRecord& call,
                                             const std::string& node_folder) {
  if (call.DropFileType != drop_files::kDoor32Sys) return std::nullopt;
  const std::string path = node_folder + "/DOOR.SYS";
  std::error_code error;
  // One the BBS wrote beside DOOR32.SYS is the BBS's: it stays as it is.
  if (std::filesystem::exists(path, error) ||
      std::filesystem::exists(node_folder + "/door.sys", error))
    return std::nullopt;
  lintel::CallRecord game = call;
  // Nothing of the call's time has been counted here: the minutes as the BBS gave them.
  game.MinutesLeft = game.MinutesLeftAtStart;
  WriteGameDoorSys(files, game, path);
  return path;
}

}  // namespace nexaverse
