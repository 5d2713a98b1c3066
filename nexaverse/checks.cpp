/*
 * Checks the door directory, its log and each universe's player and ship files, and turns what it
 * finds into a list of results with a mend for each problem. CheckGameFiles runs every check
 * through Step, which catches a failure thrown by the file layer and records it as that step's
 * problem. The order matters: a bad door directory ends the list at once, and the comparison of
 * universe folders runs only at full depth after all earlier steps passed. CheckLine turns one
 * result into text for display.
 */
#include "nexaverse/checks.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "platform/base/result.h"
#include "platform/base/runtime_error.h"
#include "platform/dos/dos_disk.h"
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

// What a step found: nothing when it is ok, or the problem and, when it is not the step's
// own, its mend.
struct Finding {
  // Empty means the step passed, so a check that fails must put some text here.
  std::string problem;
  // A view that owns nothing: it must point at text that outlives the step, as the kMend constants
  // do. Left empty, it makes Step use its own default mend.
  std::string_view mend;
};

// Runs `check`; a failure of the DOS file layer is the step's problem.
CheckResult Step(std::string step, const std::function<Finding()>& check, std::string_view mend) {
  // The check runs before Step returns, so the callers' lambdas may capture locals and loop
  // counters by reference.
  platform::Result<Finding> checked = platform::Attempt(check);
  const Finding found = checked ? std::move(*checked) : Finding{checked.failure().text(), {}};
  CheckResult result{std::move(step), std::move(found.problem), {}};
  if (!result.ok()) result.mend = std::string(found.mend.empty() ? mend : found.mend);
  return result;
}

std::string_view MendFor(const platform::RuntimeError& failure) {
  return failure.number() == platform::error::kPathNotFound ? kMendFolder : kMendAccess;
}

// Stops at the first problem, so a universe yields one finding even when both of its files are
// bad.
Finding CheckUniverse(const platform::DosFiles& files, const universe::UniverseTable& universes,
                      int universe, CheckDepth depth) {
  // Caught here rather than left to Step, whose default for a universe is the access mend; a
  // folder that cannot be identified needs the folder mend.
  if (const auto folder = platform::Attempt(
          [&] { return platform::FolderIdentity(files, universes.Directory(universe)); });
      !folder)
    return {folder.failure().text(), kMendFolder};
  for (const universe::GameFile file : {universe::GameFile::kPlayers, universe::GameFile::kShips}) {
    const std::string path = universe::GameFilePath(universes, universe, file);
    const int64_t length = platform::FileLength(files, path);
    // Only a negative length counts as missing. An empty file goes on, and passes the torn-record
    // test too, since 0 leaves no remainder.
    if (length < 0)
      return {universe::MissingGameFileText(universes, universe, file), kMendGameFile};
    try {
      files.CheckWritable(path);
    } catch (const platform::RuntimeError& failure) {
      // The mend depends on the error's number: a folder missing, or access refused.
      return {failure.what(), MendFor(failure)};
    }
    const auto record_length = static_cast<int64_t>(universe::GameFileRecordLength(file));
    // Whole records leave no remainder. With records of 100 bytes, a file of 250 leaves 50, and
    // 250 / 100 + 1 names record 3, counting from 1.
    if (depth == CheckDepth::kFull && length % record_length != 0) {
      return {path + ": record " + std::to_string(length / record_length + 1) +
                  " only partly there (" + std::to_string(length) + " bytes)",
              kMendTorn};
    }
  }
  return {};
}

}  // namespace

std::vector<CheckResult> CheckGameFiles(const platform::DosFiles& files,
                                        const universe::UniverseConfig& config, CheckDepth depth) {
  std::vector<CheckResult> results;
  const std::string& door = config.DoorDirectory;
  results.push_back(Step(
      "door directory " + door,
      [&]() -> Finding {
        if (const auto folder =
                platform::Attempt([&] { return platform::FolderIdentity(files, door); });
            !folder)
          return {folder.failure().text(), {}};
        // nexin makes tw2002.bat there anew for every game.
        files.CheckWritable(door + kBatchName);
        return {};
      },
      kMendAccess));
  // With the door directory unusable, the caller gets this single result and no universe is looked
  // at.
  if (!results.back().ok()) return results;
  results.push_back(Step(
      door + kLogName,
      [&] {
        files.CheckWritable(door + kLogName);
        return Finding{};
      },
      kMendAccess));
  const universe::UniverseTable& universes = config.Universes;
  for (int i = 1; i <= universes.N; ++i) {
    results.push_back(Step(
        "universe " + std::to_string(i) + " (" + universes.Directory(i) + ")",
        [&] { return CheckUniverse(files, universes, i, depth); }, kMendAccess));
  }
  // Covers every result so far, the log's included, not just those of the universes.
  const bool universes_ok = std::all_of(results.begin(), results.end(),
                                        [](const CheckResult& result) { return result.ok(); });
  if (depth != CheckDepth::kFull || !universes_ok) return results;
  results.push_back(Step(
      "one folder per universe",
      [&] {
        std::vector<platform::FolderId> seen;
        for (int i = 1; i <= universes.N; ++i) {
          const platform::FolderId id = platform::FolderIdentity(files, universes.Directory(i));
          for (size_t j = 0; j < seen.size(); ++j) {
            // Entry j belongs to universe j + 1. If universes 1 and 3 share a folder, the match
            // comes at i = 3, j = 0. The current folder is added only after the loop, so it never
            // matches itself.
            if (seen[j] == id)
              return Finding{"universes " + std::to_string(j + 1) + " and " + std::to_string(i) +
                                 " are one folder",
                             {}};
          }
          seen.push_back(id);
        }
        return Finding{};
      },
      kMendOneFolder));
  return results;
}

std::string CheckLine(const CheckResult& result) {
  if (result.ok()) return result.step + ": ok";
  return result.step + ": " + result.problem + "\n    mend: " + result.mend;
}

}  // namespace nexaverse
