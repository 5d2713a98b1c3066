#include "nexaverse/checks.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "platform/dos_disk.h"
#include "platform/runtime_error.h"
#include "universe/game_files.h"

namespace nexaverse {
namespace {

constexpr char kLogName[] = "nexlog.dat";
constexpr char kBatchName[] = "tw2002.bat";

// The mends, by what went wrong.
constexpr char kMendFolder[] =
    "make the folder, or correct the line of the doors' configuration that names it";
constexpr char kMendAccess[] =
    "give the BBS's user (the one nexaverse runs as) read and write access to it, "
    "e.g. chown -R BBSUSER: FOLDER";
constexpr char kMendGameFile[] =
    "lay the universe out as a complete game folder: run the game's own installer in it, "
    "or copy a complete universe there";
constexpr char kMendTorn[] =
    "restore the file from a backup, or cut it back to whole records; nexstat shows whose "
    "record it is";
constexpr char kMendOneFolder[] =
    "give each universe line a folder of its own, or lower the universe count";

// Runs `check`; a failure of the DOS file layer is the step's problem.
CheckResult Step(std::string step, const std::function<void(CheckResult&)>& check,
                 std::string_view mend) {
  CheckResult result{std::move(step), {}, {}};
  try {
    check(result);
  } catch (const platform::RuntimeError& failure) {
    result.problem = failure.what();
  }
  if (!result.ok() && result.mend.empty()) result.mend = std::string(mend);
  return result;
}

std::string_view MendFor(const platform::RuntimeError& failure) {
  return failure.number() == platform::error::kPathNotFound ? kMendFolder : kMendAccess;
}

void CheckUniverse(const platform::DosFiles& files, const universe::UniverseTable& universes,
                   int universe, CheckDepth depth, CheckResult& result) {
  try {
    platform::FolderIdentity(files, universes.Directory(universe));
  } catch (const platform::RuntimeError& failure) {
    result.problem = failure.what();
    result.mend = kMendFolder;
    return;
  }
  for (const universe::GameFile file : {universe::GameFile::kPlayers, universe::GameFile::kShips}) {
    const std::string path = universe::GameFilePath(universes, universe, file);
    const int64_t length = platform::FileLength(files, path);
    if (length < 0) {
      result.problem =
          "no " + path +
          (file == universe::GameFile::kPlayers ? ": every caller would be a new player here"
                                                : ": the players here would have no ships");
      result.mend = kMendGameFile;
      return;
    }
    try {
      files.CheckWritable(path);
    } catch (const platform::RuntimeError& failure) {
      result.problem = failure.what();
      result.mend = MendFor(failure);
      return;
    }
    const auto record_length = static_cast<int64_t>(universe::GameFileRecordLength(file));
    if (depth == CheckDepth::kFull && length % record_length != 0) {
      result.problem = path + ": record " + std::to_string(length / record_length + 1) +
                       " only partly there (" + std::to_string(length) + " bytes)";
      result.mend = kMendTorn;
      return;
    }
  }
}

}  // namespace

std::vector<CheckResult> CheckGameFiles(const platform::DosFiles& files,
                                        const universe::UniverseConfig& config, CheckDepth depth) {
  std::vector<CheckResult> results;
  const std::string& door = config.DoorDirectory;
  results.push_back(Step(
      "door directory " + door,
      [&](CheckResult& result) {
        try {
          platform::FolderIdentity(files, door);
        } catch (const platform::RuntimeError& failure) {
          result.problem = failure.what();
          return;
        }
        // nexin makes tw2002.bat there anew for every game.
        files.CheckWritable(door + kBatchName);
      },
      kMendAccess));
  if (!results.back().ok()) return results;
  results.push_back(Step(
      door + kLogName, [&](CheckResult&) { files.CheckWritable(door + kLogName); }, kMendAccess));
  const universe::UniverseTable& universes = config.Universes;
  for (int i = 1; i <= universes.N; ++i) {
    results.push_back(Step(
        "universe " + std::to_string(i) + " (" + universes.Directory(i) + ")",
        [&](CheckResult& result) { CheckUniverse(files, universes, i, depth, result); },
        kMendAccess));
  }
  const bool universes_ok = std::all_of(results.begin(), results.end(),
                                        [](const CheckResult& result) { return result.ok(); });
  if (depth != CheckDepth::kFull || !universes_ok) return results;
  results.push_back(Step(
      "one folder per universe",
      [&](CheckResult& result) {
        std::vector<platform::FolderId> seen;
        for (int i = 1; i <= universes.N; ++i) {
          const platform::FolderId id = platform::FolderIdentity(files, universes.Directory(i));
          for (size_t j = 0; j < seen.size(); ++j) {
            if (seen[j] == id && result.ok())
              result.problem = "universes " + std::to_string(j + 1) + " and " + std::to_string(i) +
                               " are one folder";
          }
          seen.push_back(id);
        }
      },
      kMendOneFolder));
  return results;
}

std::string CheckLine(const CheckResult& result) {
  if (result.ok()) return result.step + ": ok";
  return result.step + ": " + result.problem + "\n    mend: " + result.mend;
}

}  // namespace nexaverse
