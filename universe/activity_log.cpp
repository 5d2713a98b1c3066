/*
 * Builds the log's entries as lists of lines, appends them, and tells whether the log already ends
 * with a given one. The append and the check both turn lines into bytes through EntryText, so they
 * agree byte for byte. The check therefore needs the same lines as the append, down to the time
 * and date in them.
 */
#include "universe/activity_log.h"

#include <cstring>
#include <memory>

#include "platform/base/numeric.h"
#include "platform/dos/dos_disk.h"

namespace universe {

namespace {

constexpr std::string_view kNewPlayerLine = "*****     New Player     *****";
constexpr std::string_view kEnteredUniverse = " Entered Universe # ";
constexpr std::string_view kEnteredAt = " at ";
constexpr std::string_view kEnteredTimeDate = ", ";
constexpr size_t kEntryRuleLength = 71;

constexpr std::string_view kWasInUniverse = "Was in universe ";
constexpr std::string_view kNowInUniverse = " and is now in universe ";
constexpr size_t kWormholeTimeColumn = 15;  // the time starts here, after the date
constexpr size_t kWormholeRuleLength = 54;

}  // namespace

std::vector<std::string> EntryLogLines(std::string_view name, int universe, bool new_player,
                                       const platform::LocalTime& now) {
  std::vector<std::string> lines;
  // A new player's entry has three lines, others two; the two-line form is also the tail of the
  // three-line one, so LogEndsWith accepts it there.
  if (new_player) lines.emplace_back(kNewPlayerLine);
  lines.push_back(std::string(name) + std::string(kEnteredUniverse) +
                  platform::NumberField(universe) + std::string(kEnteredAt) + now.TimeText() +
                  std::string(kEnteredTimeDate) + now.DateText());
  lines.emplace_back(kEntryRuleLength, '*');
  return lines;
}

std::vector<std::string> WormholeLogLines(std::string_view name, int old_universe, int new_universe,
                                          const platform::LocalTime& now) {
  std::string when = now.DateText();
  // Pads the date to 14 characters, so one of 10 gets 4 spaces; a longer date would be cut.
  when.resize(kWormholeTimeColumn - 1, ' ');
  return {
      std::string(name),
      std::string(kWasInUniverse) + platform::NumberField(old_universe) +
          std::string(kNowInUniverse) + platform::NumberField(new_universe),
      when + now.TimeText(),
      std::string(kWormholeRuleLength, '*'),
  };
}

namespace {

// The last line gets its CR LF too, so the next entry starts on a line of its own.
std::string EntryText(const std::vector<std::string>& lines) {
  std::string entry;
  for (const std::string& line : lines) entry += line + "\r\n";
  return entry;
}

}  // namespace

void AppendLogEntry(const platform::DosFiles& files, const UniverseConfig& config,
                    const std::vector<std::string>& lines) {
  // Joined without a separator: DoorDirectory must end with one.
  files.AppendText(config.DoorDirectory + std::string(kActivityLogName), EntryText(lines));
}

bool LogEndsWith(const platform::DosFiles& files, const UniverseConfig& config,
                 const std::vector<std::string>& lines) {
  const std::string path = config.DoorDirectory + std::string(kActivityLogName);
  const std::string entry = EntryText(lines);
  const int64_t length = platform::FileLength(files, path);
  // Also keeps the record number below from falling under 1.
  if (entry.empty() || length < static_cast<int64_t>(entry.size())) return false;
  // The log as a file of one-byte records: its last bytes in one positioned read.
  const std::unique_ptr<platform::RecordFile> log =
      files.OpenRecords(path, 1, platform::RecordAccess::kRead);
  if (!log) return false;
  std::vector<uint8_t> tail(entry.size());
  // Records count from 1: with a log of 100 bytes and an entry of 30, reading starts at record 71.
  const size_t got = log->Read(length - static_cast<int64_t>(entry.size()) + 1, tail.size(), tail);
  log->Close();
  // Compared as bytes: a name in code page 437 has bytes of 128 and more, which a char
  // holds as negative numbers.
  return got == tail.size() && std::memcmp(tail.data(), entry.data(), tail.size()) == 0;
}

}  // namespace universe
