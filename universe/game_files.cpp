#include "universe/game_files.h"

#include <algorithm>

#include "platform/runtime_error.h"

namespace universe {

namespace {

struct GameFileInfo {
  std::string_view name;
  size_t record_length;
};

// DOS names are case-insensitive; these are the spellings used when a file is created.
constexpr GameFileInfo kGameFiles[] = {
    {"twdata.dat", kPlayerRecordLength},
    {"shipfile.dat", kShipRecordLength},
};

const GameFileInfo& Info(GameFile file) {
  return kGameFiles[static_cast<int>(file)];
}

std::string PathOf(const UniverseTable& universes, int universe, std::string_view name) {
  return universes.Directory(universe) + std::string(name);
}

template <typename Record>
std::optional<Record> ReadAs(const platform::DosFiles& files, const UniverseTable& universes,
                             int universe, GameFile file, int record) {
  std::optional<std::vector<uint8_t>> bytes =
      ReadUniverseRecord(files, universes, universe, file, record);
  if (!bytes) return std::nullopt;
  Record result;
  std::copy(bytes->begin(), bytes->end(), result.bytes.begin());
  return result;
}

}  // namespace

std::string_view GameFileName(GameFile file) {
  return Info(file).name;
}
size_t GameFileRecordLength(GameFile file) {
  return Info(file).record_length;
}

FoundRecord FindUniverseRecord(const platform::DosFiles& files, const UniverseTable& universes,
                               int universe, GameFile file, int record) {
  const GameFileInfo& info = Info(file);
  FoundRecord found;
  std::unique_ptr<platform::RecordFile> opened = files.OpenRecords(
      PathOf(universes, universe, info.name), info.record_length, platform::RecordAccess::kRead);
  if (!opened) return found;
  found.bytes.resize(info.record_length);
  const size_t got = opened->Read(record, 1, found.bytes);
  opened->Close();
  found.bytes.resize(got);
  found.state = got == 0                   ? RecordState::kAbsent
                : got < info.record_length ? RecordState::kTorn
                                           : RecordState::kWhole;
  return found;
}

std::optional<std::vector<uint8_t>> ReadUniverseRecord(const platform::DosFiles& files,
                                                       const UniverseTable& universes, int universe,
                                                       GameFile file, int record) {
  FoundRecord found = FindUniverseRecord(files, universes, universe, file, record);
  if (found.state != RecordState::kWhole) return std::nullopt;
  return std::move(found.bytes);
}

std::optional<PlayerRecord> ReadPlayerRecord(const platform::DosFiles& files,
                                             const UniverseTable& universes, int universe,
                                             int record) {
  return ReadAs<PlayerRecord>(files, universes, universe, GameFile::kPlayers, record);
}

std::optional<ShipRecord> ReadShipRecord(const platform::DosFiles& files,
                                         const UniverseTable& universes, int universe, int record) {
  return ReadAs<ShipRecord>(files, universes, universe, GameFile::kShips, record);
}

void WriteUniverseRecord(const platform::DosFiles& files, const UniverseTable& universes,
                         int universe, GameFile file, int record, std::span<const uint8_t> bytes) {
  const GameFileInfo& info = Info(file);
  if (bytes.size() != info.record_length) {
    throw platform::RuntimeError(platform::error::kIllegalFunctionCall, "record length");
  }
  std::unique_ptr<platform::RecordFile> opened =
      files.OpenRecords(PathOf(universes, universe, info.name), info.record_length,
                        platform::RecordAccess::kReadWrite);
  opened->Write(record, bytes);
  opened->Close();
}

void CheckUniversesWritable(const platform::DosFiles& files, const UniverseTable& universes) {
  for (int i = 1; i <= universes.N; ++i) {
    for (const GameFileInfo& info : kGameFiles) {
      files.CheckWritable(PathOf(universes, i, info.name));
    }
  }
}

void CheckNoTornRecord(const platform::DosFiles& files, const UniverseTable& universes,
                       int record) {
  for (int i = 1; i <= universes.N; ++i) {
    for (const GameFile file : {GameFile::kPlayers, GameFile::kShips}) {
      // The file's length tells, without reading it: torn when it ends inside the record.
      const int64_t length = platform::FileLength(files, PathOf(universes, i, Info(file).name));
      const int64_t start = int64_t{record - 1} * static_cast<int64_t>(Info(file).record_length);
      if (length > start && length < start + static_cast<int64_t>(Info(file).record_length)) {
        throw platform::RuntimeError(platform::error::kInputPastEnd,
                                     PathOf(universes, i, Info(file).name) + ": record " +
                                         std::to_string(record) + " only partly there");
      }
    }
  }
}

std::vector<platform::FolderId> UniverseFolders(const platform::DosFiles& files,
                                                const UniverseTable& universes) {
  std::vector<platform::FolderId> folders;
  for (int i = 1; i <= universes.N; ++i) {
    folders.push_back(platform::FolderIdentity(files, universes.Directory(i)));
  }
  return folders;
}

int FindPlayerRecord(const platform::DosFiles& files, const UniverseTable& universes,
                     std::string_view name) {
  if (name.empty()) return -1;
  std::unique_ptr<platform::RecordFile> opened = files.OpenRecords(
      PathOf(universes, 1, "TWDATA.DAT"), kPlayerRecordLength, platform::RecordAccess::kRead);
  if (!opened) return -1;
  std::vector<uint8_t> slots(kPlayerSlots * kPlayerRecordLength);
  const size_t got = opened->Read(kFirstPlayerRecord, kPlayerSlots, slots);
  opened->Close();
  // Only whole records take part: one beyond the end of the file matches no name.
  const size_t whole = got / kPlayerRecordLength;
  for (size_t slot = 0; slot < whole; ++slot) {
    const auto bytes =
        std::span<const uint8_t>(slots).subspan(slot * kPlayerRecordLength, kPlayerRecordLength);
    PlayerRecord record;
    std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
    if (record.OwnerName() == name) return kFirstPlayerRecord + static_cast<int>(slot);
  }
  return -1;
}

PlayerLocation LocatePlayerUniverse(const platform::DosFiles& files, const UniverseTable& universes,
                                    int record) {
  PlayerLocation location;
  for (int i = 1; i <= universes.N; ++i) {
    const FoundRecord found = FindUniverseRecord(files, universes, i, GameFile::kPlayers, record);
    PlayerRecord copy;
    std::copy(found.bytes.begin(), found.bytes.end(), copy.bytes.begin());
    location.record.reset();
    if (found.state == RecordState::kWhole) location.record = copy;
    if (found.state == RecordState::kTorn) location.torn.push_back(i);
    if (found.bytes.size() > kSectorHighOffset && copy.Sector() != kAbsentSector) {
      location.universe = i;
      return location;
    }
  }
  return location;
}

}  // namespace universe
