/*
 * Builds and reads back the game files of several universes under a host folder that stands in for
 * DOS drives. UniverseTree turns DOS paths into host paths with Host, and its other methods go
 * through that to reach the configuration, the drop file and the record files. Records are filled
 * from a seed, so a test can tell by the bytes which copy it is looking at. Universe and record
 * numbers start at 1, and a player and their ship share the same record number.
 */
#include "tests/support/universe_tree.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

#include "tests/support/door_fixture.h"
#include "tests/support/door_sys_sample.h"

namespace testing_support {

namespace {

// Stores a length byte followed by the text. Bytes after the text keep their filler, so the text
// must fit its field and the length a single byte.
void SetText(universe::PlayerRecord& record, size_t length_offset, std::string_view text) {
  record.bytes[length_offset] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), record.bytes.begin() + length_offset + 1);
}

// Gives nullopt for a file that cannot be opened and for a record that is not there in full, so a
// short tail is not taken for data.
std::optional<std::vector<uint8_t>> GetRecord(const std::filesystem::path& file, int record,
                                              size_t length) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(static_cast<std::streamoff>((record - 1) * length));
  std::vector<uint8_t> bytes(length);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
  if (static_cast<size_t>(in.gcount()) != length) return std::nullopt;
  return bytes;
}

}  // namespace

universe::PlayerRecord MakePlayer(std::string_view owner, std::string_view player, int16_t sector,
                                  uint8_t game_seed) {
  universe::PlayerRecord record;
  // The filler goes in first and the known fields over it, so bytes without a set meaning also
  // have a checkable value. Seed 2 puts 2 * 31 + 3 * 7 = 83 at index 3.
  for (size_t i = 0; i < record.bytes.size(); ++i) {
    record.bytes[i] = static_cast<uint8_t>(game_seed * 31 + i * 7);
  }
  SetText(record, universe::kPlayerNameLengthOffset, player);
  SetText(record, universe::kOwnerNameLengthOffset, owner);
  // Raw bytes, so a test can also give the negative sectors a game may leave behind.
  const uint16_t raw = static_cast<uint16_t>(sector);
  // Sector 300 is 0x012c, stored as 44 low and 1 high; -1 becomes 0xff in both bytes.
  record.bytes[universe::kSectorLowOffset] = static_cast<uint8_t>(raw & 0xff);
  record.bytes[universe::kSectorHighOffset] = static_cast<uint8_t>(raw >> 8);
  return record;
}

universe::ShipRecord MakeShip(uint8_t seed) {
  universe::ShipRecord ship;
  for (size_t i = 0; i < ship.bytes.size(); ++i) {
    // Wraps at 256: seed 200 starts with 2601, stored as 41.
    ship.bytes[i] = static_cast<uint8_t>(seed * 13 + i * 3 + 1);
  }
  return ship;
}

// Overwrites one record in place: record 3 of length 100 starts at offset 200. Writing past the
// end extends the file, and the skipped records read as zeros.
void PutRecord(const std::filesystem::path& file, int record, const uint8_t* bytes, size_t length) {
  std::filesystem::create_directories(file.parent_path());
  // Opening for both reading and writing does not create a file, so an empty one is made first.
  // That mode also keeps the records already there.
  if (!std::filesystem::exists(file)) std::ofstream(file, std::ios::binary);
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>((record - 1) * length));
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void PutPlayer(const std::filesystem::path& file, int record, const universe::PlayerRecord& p) {
  PutRecord(file, record, p.bytes.data(), p.bytes.size());
}

void PutShip(const std::filesystem::path& file, int record, const universe::ShipRecord& s) {
  PutRecord(file, record, s.bytes.data(), s.bytes.size());
}

std::optional<universe::PlayerRecord> GetPlayer(const std::filesystem::path& file, int record) {
  auto bytes = GetRecord(file, record, universe::kPlayerRecordLength);
  if (!bytes) return std::nullopt;
  return universe::RecordFromBytes<universe::PlayerRecord>(*bytes);
}

std::optional<universe::ShipRecord> GetShip(const std::filesystem::path& file, int record) {
  auto bytes = GetRecord(file, record, universe::kShipRecordLength);
  if (!bytes) return std::nullopt;
  return universe::RecordFromBytes<universe::ShipRecord>(*bytes);
}

UniverseTree::UniverseTree(std::filesystem::path drive_root, int universes)
    : root(std::move(drive_root)) {
  for (int i = 1; i <= universes; ++i) {
    universe_dirs.push_back("C:\\TW\\UNIV" + std::to_string(i) + "\\");
  }
}

// Maps "C:\TW\UNIV1\TWDATA.DAT" to TW/UNIV1/TWDATA.DAT under the root. The path must begin with a
// drive, colon and backslash, as three characters are dropped. Letters in extra_drives must be
// upper case to match, and a drive not listed there falls back to the root.
std::filesystem::path UniverseTree::Host(std::string_view dos_path) const {
  std::filesystem::path base = root;
  const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0])));
  for (const auto& [letter, folder] : extra_drives) {
    if (letter == drive) base = folder;
  }
  std::string rest(dos_path.substr(3));
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return base / rest;
}

std::filesystem::path UniverseTree::Players(int universe) const {
  return Host(universe_dirs[universe - 1] + "TWDATA.DAT");
}

std::filesystem::path UniverseTree::Ships(int universe) const {
  return Host(universe_dirs[universe - 1] + "SHIPFILE.DAT");
}

void UniverseTree::WriteConfig() const {
  // The door's part of the file: its folder, the number of universes, then one folder for each.
  std::vector<std::string> lines = {door_dir, std::to_string(universe_dirs.size())};
  lines.insert(lines.end(), universe_dirs.begin(), universe_dirs.end());
  WriteConfig(lines);
}

// Takes the door's lines as given, so a test can write a configuration that disagrees with
// universe_dirs. The folders are still created from the tree's own fields.
void UniverseTree::WriteConfig(const std::vector<std::string>& door_lines) const {
  std::vector<std::string> lines = {drop_dos, "Test BBS", "Sam", "Sysop"};
  lines.insert(lines.end(), door_lines.begin(), door_lines.end());
  WriteLines(Host(config_dos), lines);
  std::filesystem::create_directories(Host(door_dir));
  for (const std::string& dir : universe_dirs) {
    // A bare root such as "D:\" has three characters and names no folder to create.
    if (dir.size() > 3) std::filesystem::create_directories(Host(dir));
  }
}

void UniverseTree::WriteDoorSys(const std::string& name, const std::string& alias) const {
  WriteLines(Host(drop_dos), DoorSysWith({{10, name}, {36, alias}}));
}

// One string over all the game files, to compare before and after a step; the bars mark where each
// file ends.
std::string UniverseTree::GameFileBytes() const {
  std::string bytes;
  for (int u = 1; u <= static_cast<int>(universe_dirs.size()); ++u)
    bytes += ReadBytes(Players(u)) + "|" + ReadBytes(Ships(u)) + "|";
  return bytes;
}

// Writes the same records to each universe apart from the sector: record 5 is in sector 6 of
// universe 1 and absent from the others.
void UniverseTree::FillUniverses(int records) const {
  for (int i = 1; i <= static_cast<int>(universe_dirs.size()); ++i) {
    for (int r = 1; r <= records; ++r) {
      const std::string owner =
          r < universe::kFirstPlayerRecord ? "" : "Other " + std::to_string(r);
      // Other players live in universe 1 (sector 1 + r), mirrored elsewhere.
      const int16_t sector = i == 1 ? static_cast<int16_t>(1 + r) : universe::kAbsentSector;
      PutPlayer(Players(i), r,
                MakePlayer(owner, "Pilot " + std::to_string(r), sector, static_cast<uint8_t>(r)));
      PutShip(Ships(i), r, MakeShip(static_cast<uint8_t>(r)));
    }
  }
}

// The first sector belongs to universe 1, the second to universe 2 and so on, so there must be no
// more sectors than universes.
void UniverseTree::PlacePlayer(int record, const std::string& owner, const std::string& player,
                               const std::vector<int16_t>& sectors) const {
  for (size_t i = 0; i < sectors.size(); ++i) {
    PutPlayer(Players(static_cast<int>(i) + 1), record, MakePlayer(owner, player, sectors[i], 200));
    PutShip(Ships(static_cast<int>(i) + 1), record, MakeShip(200));
  }
}

void UniverseTree::PlaceAfterGame(const std::vector<int16_t>& sectors, int played) const {
  for (size_t i = 0; i < sectors.size(); ++i) {
    const int u = static_cast<int>(i) + 1;
    // The played universe gets a different seed from the rest, so the bytes show which copy was
    // carried over.
    const uint8_t seed = u == played ? kPlayedSeed : kStaleSeed;
    PutPlayer(Players(u), kKirkRecord, MakePlayer("Kirk", "Captain Kirk", sectors[i], seed));
    PutShip(Ships(u), kKirkRecord, MakeShip(seed));
  }
}

// Builds the move a test expects from the files as they are now, so Kirk's records must already be
// in universe `from`; value() throws if they are not. Only the sector differs from the stored
// player.
universe::Move UniverseTree::KirkMove(int from, int to, int16_t sector,
                                      std::vector<std::string> log_lines) const {
  universe::Move move;
  move.record = kKirkRecord;
  move.from = from;
  move.to = to;
  move.moved = true;
  move.player = GetPlayer(Players(from), kKirkRecord).value();
  move.player.SetSector(sector);
  move.ship = GetShip(Ships(from), kKirkRecord).value();
  move.log_lines = std::move(log_lines);
  return move;
}

}  // namespace testing_support
