/*
 * Ties what a call leaves on disk to the process that made it. The scratch folder carries its
 * owner's identity in its name, the game's DOOR.SYS in a mark file beside it, and the clean-up
 * functions read it back. They skip what belongs to a running owner. DOOR.SYS must also still have
 * the stamp taken when it was marked.
 */
#include "nexaverse/leftovers.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <utility>

namespace nexaverse {
namespace {

constexpr std::string_view kScratchPrefix = "nexaverse-";
// A mark is one line: the owner, the DOOR.SYS's name in the node folder, its stamp.
constexpr size_t kMarkLimit = 1024;

// The owner a scratch folder's name carries: "nexaverse-PID-TICKS-XXXXXX".
std::optional<launcher::ProcessIdentity> ScratchOwner(std::string_view name) {
  if (name.substr(0, kScratchPrefix.size()) != kScratchPrefix) return std::nullopt;
  name.remove_prefix(kScratchPrefix.size());
  // The random ending is cut at the last dash: "nexaverse-412-9001-aB3xYz" leaves "412-9001" for
  // ParseIdentity.
  const size_t last_dash = name.rfind('-');
  if (last_dash == std::string_view::npos) return std::nullopt;
  return launcher::ParseIdentity(name.substr(0, last_dash));
}

}  // namespace

std::string ScratchBase() {
  const char* base = std::getenv("TMPDIR");
  // An unset, empty or relative TMPDIR gives /tmp.
  return base && *base == '/' ? base : "/tmp";
}

platform::Result<std::unique_ptr<ScratchFolder>> ScratchFolder::Make() {
  std::string folder =
      TRY(launcher::MakeOwnFolder(ScratchBase() + "/" + std::string(kScratchPrefix) +
                                  launcher::IdentityText(launcher::OwnIdentity()) + "-"));
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<ScratchFolder>(new ScratchFolder(std::move(folder)));
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;  // a folder left behind is removed by the next call
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> RemoveLeftoverScratchFolders(const std::string& base) {
  std::vector<std::string> removed;
  std::error_code error;
  // A base that cannot be read gives an empty list; an error part way ends the walk with what was
  // removed so far.
  for (std::filesystem::directory_iterator entry(base, error), end; !error && entry != end;
       entry.increment(error)) {
    const auto owner = ScratchOwner(entry->path().filename().string());
    std::error_code kind;
    // is_directory follows links, so a link to a folder needs the second test to be left alone.
    if (!owner || !entry->is_directory(kind) || entry->is_symlink(kind)) continue;
    if (launcher::StillRunning(*owner)) continue;
    std::error_code gone;
    std::filesystem::remove_all(entry->path(), gone);
    // A folder that could not be removed whole is not reported.
    if (!gone) removed.push_back(entry->path().string());
  }
  return removed;
}

platform::Status MarkGameDropFile(const std::string& node_folder, const std::string& drop_path) {
  const launcher::FileStamp stamp = TRY(launcher::StampOf(drop_path));
  const std::string name = std::filesystem::path(drop_path).filename().string();
  // One line with single spaces between its parts, such as "412-9001 DOOR.SYS STAMP";
  // RemoveGameDropFile splits it at the first two.
  return launcher::WriteOwnFile(node_folder + "/" + kGameDropMarkName,
                                launcher::IdentityText(launcher::OwnIdentity()) + " " + name + " " +
                                    launcher::StampText(stamp) + "\n");
}

std::vector<std::string> RemoveGameDropFile(const std::string& node_folder, bool ours) {
  std::vector<std::string> removed;
  const std::string mark_path = node_folder + "/" + kGameDropMarkName;
  const platform::Result<std::string> mark = launcher::ReadOwnFile(mark_path, kMarkLimit);
  // Without a readable mark nothing shows whose DOOR.SYS it is, so it stays.
  if (!mark) return removed;
  const std::string_view text = *mark;
  const size_t first = text.find(' ');
  const size_t second = first == std::string_view::npos ? first : text.find(' ', first + 1);
  const auto owner = launcher::ParseIdentity(text.substr(0, first));
  if (owner && !ours && launcher::StillRunning(*owner)) return removed;  // its call goes on
  if (owner && second != std::string_view::npos) {
    const std::string name(text.substr(first + 1, second - first - 1));
    const auto stamp = launcher::ParseStamp(text.substr(second + 1));
    const std::string drop_path = node_folder + "/" + name;
    const auto now = launcher::StampOf(drop_path);
    // A name with a folder in it is no mark of ours.
    if (name.find('/') == std::string::npos && stamp && now && *now == *stamp &&
        launcher::RemoveOwnFile(drop_path))
      removed.push_back(drop_path);
  }
  // The mark goes last: a call killed between the two removals leaves it for a later one to
  // finish. It also goes when its text cannot be parsed or DOOR.SYS has changed since.
  if (launcher::RemoveOwnFile(mark_path)) removed.push_back(mark_path);
  return removed;
}

}  // namespace nexaverse
