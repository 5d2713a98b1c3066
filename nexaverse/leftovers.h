// What one call makes for itself outside the door's own files, and the tidying of what a
// killed call left: the scratch folder (the emulator's settings, home and drive of our
// own) and the DOOR.SYS written for the game beside a BBS's DOOR32.SYS. Each carries its
// owner's identity, so the next call removes it once the owner is gone, and a DOOR.SYS the
// BBS wrote is never taken for ours.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/own_files.h"
#include "launcher/process_identity.h"
#include "platform/base/result.h"

namespace nexaverse {

// The call's scratch folder, in TMPDIR (or /tmp), named "nexaverse-PID-TICKS-XXXXXX" for
// its owner; removed with everything in it when the call ends.
class ScratchFolder {
 public:
  static platform::Result<std::unique_ptr<ScratchFolder>> Make();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  explicit ScratchFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// The folder scratch folders are made in.
std::string ScratchBase();
// Removes every scratch folder in `base` whose owner is no longer running; the paths
// removed, for the log.
std::vector<std::string> RemoveLeftoverScratchFolders(const std::string& base);

// The mark beside the game's DOOR.SYS in the node folder: who wrote it and its stamp.
inline constexpr char kGameDropMarkName[] = "nexagame.own";

// Marks `drop_path` (just written in `node_folder`) as this call's.
platform::Status MarkGameDropFile(const std::string& node_folder, const std::string& drop_path);
// Removes the DOOR.SYS the mark names when it is still the one the mark's owner wrote, and
// the mark: at the end of the game that wrote it (`ours`), or when a call finds the mark of
// one whose owner is no longer running. What was removed, for the log.
std::vector<std::string> RemoveGameDropFile(const std::string& node_folder, bool ours);

}  // namespace nexaverse
