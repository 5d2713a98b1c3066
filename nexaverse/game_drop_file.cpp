#include "nexaverse/game_drop_file.h"

#include <filesystem>

#include "lintel/putsys.h"

namespace nexaverse {

std::optional<std::string> WriteGameDropFile(platform::DosFiles& files,
                                             const lintel::CallRecord& call,
                                             const std::string& node_folder) {
  if (call.DropFileType != lintel::kDoor32Sys) return std::nullopt;
  const std::string path = node_folder + "/DOOR.SYS";
  std::error_code error;
  // One the BBS wrote beside DOOR32.SYS is the BBS's: it stays as it is.
  if (std::filesystem::exists(path, error) ||
      std::filesystem::exists(node_folder + "/door.sys", error))
    return std::nullopt;
  lintel::CallRecord game = call;
  // Nothing of the call's time has been counted here: the minutes as the BBS gave them.
  game.MinutesLeft = game.MinutesLeftAtStart;
  lintel::WriteGameDoorSys(files, game, path);
  return path;
}

}  // namespace nexaverse
