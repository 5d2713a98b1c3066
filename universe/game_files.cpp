/*
 * Finds, reads and writes single records of each universe's two game files through a set of
 * kept-open handles. Reads and writes go through SlotOf, which checks the universe number, and
 * then Opened, which opens the file and closes the oldest ones past a limit. Find and Write leave
 * in the slot the bytes they last saw of one record; Write passes them on as the old contents, and
 * CheckNoTornRecord judges by them. So a caller that locates a player, checks for torn records and
 * then writes has its restore data from the earlier reads.
 */
#include "universe/game_files.h"

#include <algorithm>

#include "platform/base/runtime_error.h"

namespace universe {

namespace {

struct GameFileInfo {
  std::string_view spelling;  // as DOS and the game write it: an exact open finds it
  std::string_view name;      // as nexstat's reports and undo files give it
  size_t record_length;
};

// The rows stand in the order of GameFile's values, since Info indexes by them; kBothFiles below
// keeps the same order.
constexpr GameFileInfo kGameFiles[] = {
    {"TWDATA.DAT", "twdata.dat", kPlayerRecordLength},
    {"SHIPFILE.DAT", "shipfile.dat", kShipRecordLength},
};
constexpr GameFile kBothFiles[] = {GameFile::kPlayers, GameFile::kShips};

const GameFileInfo& Info(GameFile file) {
  return kGameFiles[static_cast<int>(file)];
}

// Descriptors kept for the line, the lock, the log and the drop file besides the universes'.
constexpr size_t kOtherFiles = 32;

}  // namespace

// The size test comes first, so that a record cut off before the end of its Sector counts as not
// holding the player.
bool HoldsThePlayer(const FoundRecord& player) {
  return player.bytes.size() > kSectorHighOffset &&
         RecordFromBytes<PlayerRecord>(player.bytes).Sector() != kAbsentSector;
}

std::string_view GameFileName(GameFile file) {
  return Info(file).name;
}
size_t GameFileRecordLength(GameFile file) {
  return Info(file).record_length;
}
std::string GameFilePath(const UniverseTable& universes, int universe, GameFile file) {
  return universes.Directory(universe) + std::string(Info(file).spelling);
}

platform::RuntimeError NotWholeError(const UniverseTable& universes, int universe, GameFile file,
                                     int record, bool torn) {
  return platform::RuntimeError(platform::error::kInputPastEnd,
                                GameFilePath(universes, universe, file) + ": record " +
                                    std::to_string(record) +
                                    (torn ? " only partly there" : " beyond the end"));
}

std::string MissingGameFileText(const UniverseTable& universes, int universe, GameFile file) {
  return "no " + GameFilePath(universes, universe, file) +
         (file == GameFile::kPlayers ? ": every caller would be a new player here"
                                     : ": the players here would have no ships");
}

// One record's bytes are remembered per file. With a record number set, empty `held` means the
// file ends before that record, and a short one that the record is torn.
struct UniverseFiles::Slot {
  std::unique_ptr<platform::RecordFile> file;
  int held_record = 0;        // the record `held` is of; 0 for none
  std::vector<uint8_t> held;  // what the file held of it, as last read or written here
};

// Both references are kept, so the files object and the table must outlive this one. With 100
// universes there are 200 slots and 232 files are asked for: a grant of 232 leaves 200 for the
// universes, while a grant of 50 is raised to 64 and leaves 32, the least there can be.
UniverseFiles::UniverseFiles(const platform::DosFiles& files, const UniverseTable& universes,
                             platform::RecordAccess access)
    : files_(files),
      universes_(universes),
      access_(access),
      slots_(2 * static_cast<size_t>(std::max<int>(universes.N, 0))),
      most_open_(
          std::max(platform::OpenFilesAllowed(slots_.size() + kOtherFiles), 2 * kOtherFiles) -
          kOtherFiles) {}

UniverseFiles::~UniverseFiles() = default;

UniverseFiles::Slot& UniverseFiles::SlotOf(int universe, GameFile file) {
  universes_.Directory(universe);  // error 9 outside 1..N
  // Universe 3's ships are slot 2 * 2 + 1 = 5; Opened turns 5 back into universe 5 / 2 + 1 = 3 and
  // file 5 % 2 = 1.
  return slots_[2 * static_cast<size_t>(universe - 1) + static_cast<size_t>(file)];
}

// The pointer is good only until the next call, which may close this file to make room or to
// reopen it for writing.
platform::RecordFile* UniverseFiles::Opened(Slot& slot, platform::RecordAccess access) {
  const bool writing = access != platform::RecordAccess::kRead;
  if (slot.file && (!writing || slot.file->writable())) return slot.file.get();
  const size_t index = static_cast<size_t>(&slot - slots_.data());
  if (!slot.file) {
    // Past the program's limit the file opened longest ago is closed; it is opened again
    // when next used.
    while (!open_order_.empty() && open_order_.size() >= most_open_) {
      Slot& oldest = slots_[open_order_.front()];
      open_order_.pop_front();
      if (oldest.file) oldest.file->Close();
      oldest.file.reset();
    }
  }
  const int universe = static_cast<int>(index / 2) + 1;
  const GameFile file = kBothFiles[index % 2];
  std::unique_ptr<platform::RecordFile> opened = files_.OpenRecords(
      GameFilePath(universes_, universe, file), Info(file).record_length, access);
  // A read-only file is closed only after its replacement was opened, so a throw from the open
  // leaves the slot as it was. Its index is in the queue already and is not added twice.
  if (slot.file) {
    slot.file->Close();
  } else if (opened) {
    open_order_.push_back(index);
  }
  slot.file = std::move(opened);
  return slot.file.get();
}

FoundRecord UniverseFiles::Find(int universe, GameFile file, int record) {
  Slot& slot = SlotOf(universe, file);
  FoundRecord found;
  platform::RecordFile* opened = Opened(slot, access_);
  if (opened == nullptr) return found;
  const size_t length = Info(file).record_length;
  found.bytes.resize(length);
  const size_t got = opened->Read(record, 1, found.bytes);
  // A file that ends 40 bytes into a record of 100 leaves 40 bytes here and the state kTorn.
  found.bytes.resize(got);
  found.state = got == 0       ? RecordState::kAbsent
                : got < length ? RecordState::kTorn
                               : RecordState::kWhole;
  slot.held_record = record;
  slot.held = found.bytes;
  return found;
}

std::optional<PlayerRecord> UniverseFiles::ReadPlayer(int universe, int record) {
  return WholeRecord<PlayerRecord>(Find(universe, GameFile::kPlayers, record));
}

std::optional<ShipRecord> UniverseFiles::ReadShip(int universe, int record) {
  return WholeRecord<ShipRecord>(Find(universe, GameFile::kShips, record));
}

void UniverseFiles::Write(int universe, GameFile file, int record, std::span<const uint8_t> bytes) {
  // Checked before the open, which would create a missing file.
  if (bytes.size() != Info(file).record_length) {
    throw platform::RuntimeError(platform::error::kIllegalFunctionCall, "record length");
  }
  Slot& slot = SlotOf(universe, file);
  platform::RecordFile* opened = Opened(slot, platform::RecordAccess::kReadWrite);
  // Forgotten first: after a failed write the file is asked again.
  const std::vector<uint8_t> held =
      slot.held_record == record ? std::move(slot.held) : std::vector<uint8_t>();
  slot.held_record = 0;
  // `held` is empty when the slot remembered another record, and then no old bytes are passed on.
  // The new bytes are remembered only once this returns.
  opened->Write(record, bytes, held);
  slot.held_record = record;
  slot.held.assign(bytes.begin(), bytes.end());
}

// The files opened here stay in their slots, so the writes that follow find them writable already,
// unless the limit closed some.
void UniverseFiles::CheckWritable() {
  for (int i = 1; i <= universes_.N; ++i) {
    for (const GameFile file : kBothFiles) {
      const platform::RecordFile* opened =
          Opened(SlotOf(i, file), platform::RecordAccess::kWriteIfAllowed);
      // A missing file, or one that may only be read: the open for writing says why.
      if (opened == nullptr || !opened->writable()) {
        files_.CheckWritable(GameFilePath(universes_, i, file));
      }
    }
  }
}

void UniverseFiles::CheckNoTornRecord(int record) {
  for (int i = 1; i <= universes_.N; ++i) {
    for (const GameFile file : kBothFiles) {
      // The copy read to find the player tells; the others are read now, and kept for the
      // write that follows.
      if (SlotOf(i, file).held_record != record) Find(i, file, record);
      const Slot& slot = SlotOf(i, file);
      // Find returns without touching the slot when the file is missing, hence the second look at
      // held_record. Empty bytes mean there is no record at all, which is no error here.
      if (slot.held_record == record && !slot.held.empty() &&
          slot.held.size() < Info(file).record_length) {
        throw NotWholeError(universes_, i, file, record, true);
      }
    }
  }
}

std::vector<platform::FolderId> UniverseFiles::Folders() const {
  std::vector<platform::FolderId> folders;
  for (int i = 1; i <= universes_.N; ++i) {
    folders.push_back(platform::FolderIdentity(files_, universes_.Directory(i)));
  }
  return folders;
}

int UniverseFiles::FindPlayer(std::string_view name) {
  if (name.empty()) return -1;
  platform::RecordFile* opened = Opened(SlotOf(1, GameFile::kPlayers), access_);
  if (opened == nullptr) return -1;
  std::vector<uint8_t> slots(kPlayerSlots * kPlayerRecordLength);
  const size_t got = opened->Read(kFirstPlayerRecord, kPlayerSlots, slots);
  // Only whole records take part: one beyond the end of the file matches no name.
  const size_t whole = got / kPlayerRecordLength;
  for (size_t slot = 0; slot < whole; ++slot) {
    const PlayerRecord record = RecordFromBytes<PlayerRecord>(
        std::span<const uint8_t>(slots).subspan(slot * kPlayerRecordLength, kPlayerRecordLength));
    // Slot 0 is record 3 and slot 149 is record 152; of two equal names the lower record wins.
    if (record.OwnerName() == name) return kFirstPlayerRecord + static_cast<int>(slot);
  }
  return -1;
}

PlayerLocation UniverseFiles::Locate(int record) {
  PlayerLocation location;
  for (int i = 1; i <= universes_.N; ++i) {
    const FoundRecord found = Find(i, GameFile::kPlayers, record);
    location.record = WholeRecord<PlayerRecord>(found);
    if (found.state == RecordState::kTorn) location.torn.push_back(i);
    if (HoldsThePlayer(found)) {
      location.universe = i;
      return location;
    }
  }
  return location;
}

void UniverseFiles::Close() {
  open_order_.clear();
  for (Slot& slot : slots_) {
    if (!slot.file) continue;
    // Taken out of the slot before closing, so that a throw from Close leaves no half-closed file
    // there for a later use.
    const std::unique_ptr<platform::RecordFile> closing = std::move(slot.file);
    closing->Close();
  }
}

}  // namespace universe
