// Universe trees for tests: a door directory, N universe directories with TWDATA.DAT and
// SHIPFILE.DAT, the configuration file and a DOOR.SYS, all under a temporary drive C:.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "universe/move.h"
#include "universe/records.h"

namespace testing_support {

// The caller of the refresh tests: Kirk's record number, and the seeds of his game bytes
// after a game and of the copies spread before it.
inline constexpr int kKirkRecord = 17;
inline constexpr uint8_t kPlayedSeed = 201;
inline constexpr uint8_t kStaleSeed = 200;

// A player record whose game bytes follow a pattern of `game_seed`, so a test sees
// whether they were carried unchanged.
universe::PlayerRecord MakePlayer(std::string_view owner, std::string_view player, int16_t sector,
                                  uint8_t game_seed = 1);
universe::ShipRecord MakeShip(uint8_t seed);

// Puts the bytes as record `record` (from 1) of the file, growing it as needed.
void PutRecord(const std::filesystem::path& file, int record, const uint8_t* bytes, size_t length);
void PutPlayer(const std::filesystem::path& file, int record, const universe::PlayerRecord& p);
void PutShip(const std::filesystem::path& file, int record, const universe::ShipRecord& s);
std::optional<universe::PlayerRecord> GetPlayer(const std::filesystem::path& file, int record);
std::optional<universe::ShipRecord> GetShip(const std::filesystem::path& file, int record);

// Drive C: is `root`. The door directory is C:\BBS\TW\ and universe i is C:\TW\UNIVi\ (a
// backslash, not a line end) unless a test names other directories.
struct UniverseTree {
  UniverseTree(std::filesystem::path drive_root, int universes);

  std::filesystem::path root;
  std::string door_dir = "C:\\BBS\\TW\\";
  std::vector<std::string> universe_dirs;  // DOS paths, U(1) at 0
  std::string config_dos = "C:\\BBS\\NEXA.CFG";
  std::string drop_dos = "C:\\BBS\\DOOR.SYS";

  // The host folder of a DOS path on drive C: (or on an extra drive mapped by the test).
  std::filesystem::path Host(std::string_view dos_path) const;
  std::filesystem::path DoorFile(std::string_view name) const {
    return Host(door_dir + std::string(name));
  }
  std::filesystem::path Players(int universe) const;
  std::filesystem::path Ships(int universe) const;
  // Every universe's TWDATA.DAT and SHIPFILE.DAT bytes in turn, to compare before and after.
  std::string GameFileBytes() const;

  // Creates the directories and writes the configuration file (kit lines, door lines).
  void WriteConfig() const;
  void WriteConfig(const std::vector<std::string>& door_lines) const;
  // The sample DOOR.SYS for the caller `name` with `alias` (which may be empty).
  void WriteDoorSys(const std::string& name, const std::string& alias) const;
  // Fills records 1..`records` of every universe with other players' records (owner
  // "Other n"), mirrors of the same; 0 leaves the files absent.
  void FillUniverses(int records) const;
  // Places a player at `record`: `sectors[i]` in universe i+1, the same game bytes and
  // ship everywhere.
  void PlacePlayer(int record, const std::string& owner, const std::string& player,
                   const std::vector<int16_t>& sectors) const;
  // Kirk at kKirkRecord as NEXOUT finds him after a game: `sectors[i]` in universe i+1,
  // the record and ship of universe `played` carrying the game's bytes (kPlayedSeed), the
  // others the copies the last NEXOUT spread (kStaleSeed); `played` 0 for none.
  void PlaceAfterGame(const std::vector<int16_t>& sectors, int played) const;
  // A wormhole move of Kirk's record from universe `from` to `to`, landing at `sector`,
  // with the record and ship as universe `from` holds them: what a journal would say.
  universe::Move KirkMove(int from, int to, int16_t sector,
                          std::vector<std::string> log_lines) const;

  std::vector<std::pair<char, std::filesystem::path>> extra_drives;
};

}  // namespace testing_support
