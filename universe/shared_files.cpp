/*
 * Looks for shared game files whose copy in some universe folder has overtaken the one in the door
 * directory. FindStaleSharedFiles first settles which folders count, comparing folder identities
 * rather than path text, then checks each shared name against the home copy. Its result holds only
 * files with at least one newer copy, which Newest relies on when choosing among them.
 */
#include "universe/shared_files.h"

#include <algorithm>

#include "platform/base/ascii.h"
#include "platform/base/runtime_error.h"

namespace universe {

namespace {

// The folder a directory line leads to; nothing when it is not there.
std::optional<platform::FolderId> FolderOf(const platform::DosFiles& files,
                                           const std::string& dos_folder) {
  try {
    return platform::FolderIdentity(files, dos_folder);
  } catch (const platform::RuntimeError& failure) {
    // Only a missing path means "no folder"; other errors reach the caller.
    if (failure.number() != platform::error::kPathNotFound) throw;
    return std::nullopt;  // a folder that is not there holds no copy
  }
}

}  // namespace

bool IsSharedGameFile(std::string_view name) {
  return std::any_of(
      kSharedGameFiles.begin(), kSharedGameFiles.end(),
      [&](std::string_view shared) { return platform::SameIgnoringCase(shared, name); });
}

const SharedCopy& StaleSharedFile::Newest() const {
  // Needs a non-empty list, since the end iterator is dereferenced otherwise. The reference points
  // into this object's own list and must not outlive it.
  return *std::max_element(newer.begin(), newer.end(),
                           [](const SharedCopy& a, const SharedCopy& b) {
                             return a.facts.modified_ns < b.facts.modified_ns;
                           });
}

std::vector<StaleSharedFile> FindStaleSharedFiles(const platform::DosFiles& files,
                                                  const UniverseConfig& config) {
  const UniverseTable& universes = config.Universes;
  const std::optional<platform::FolderId> door = FolderOf(files, config.DoorDirectory);
  std::vector<platform::FolderId> seen;
  std::vector<int> looked_at;
  for (int i = 1; i <= universes.N; ++i) {
    const std::optional<platform::FolderId> folder = FolderOf(files, universes.Directory(i));
    // If the door directory is missing, `door` is empty and equals no found folder, so no universe
    // is skipped on its account.
    if (!folder || folder == door || std::find(seen.begin(), seen.end(), *folder) != seen.end())
      continue;
    seen.push_back(*folder);
    looked_at.push_back(i);
  }

  std::vector<StaleSharedFile> stale;
  for (const std::string_view name : kSharedGameFiles) {
    const std::string home_path = config.DoorDirectory + std::string(name);
    StaleSharedFile file{name, platform::FileFactsOf(files, home_path), {}};
    for (const int i : looked_at) {
      SharedCopy copy{i, universes.Directory(i), {}};
      const std::optional<platform::FileFacts> facts =
          platform::FileFactsOf(files, copy.Path(name));
      if (!facts) continue;
      copy.facts = *facts;
      // Without a home file, any copy counts whatever its time. Otherwise the bytes are compared
      // only once the time is later: with home at 100, a copy at 90 is dropped unread.
      const bool newer = !file.home || (facts->modified_ns > file.home->modified_ns &&
                                        !files.SameBytes(copy.Path(name), home_path));
      if (newer) file.newer.push_back(std::move(copy));
    }
    if (!file.newer.empty()) stale.push_back(std::move(file));
  }
  return stale;
}

}  // namespace universe
