// Real faults at every place the doors write: the drop-file write-back, tw2002.bat,
// nexlog.dat, LINTEL.ERR and each record write of NEXOUT's refresh. Tests run as root, where
// permission bits stop nothing, so the faults are a file-size limit, a file replaced by a
// folder, a missing folder and, where this machine lets us mount, a small tmpfs that is
// full and read-only bind mounts. Each case gives the error number and location reported,
// the exit code and the state of every file afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lintel/lintel.h"
#include "nexin/batch_file.h"
#include "nexin/entry_door.h"
#include "nexout/wormhole_door.h"
#include "nexstat/status.h"
#include "platform/base/numeric.h"
#include "tests/support/door_fixture.h"
#include "tests/support/door_sys_sample.h"
#include "tests/support/faults.h"
#include "tests/support/scripted_random.h"
#include "tests/support/universe_tree.h"
#include "tests/unit/pcboard_fixture.h"
#include "universe/activity_log.h"
#include "universe/game_files.h"
#include "universe/records.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

constexpr int kRecord = kKirkRecord;
constexpr uint8_t kPlayed = kPlayedSeed;

// What a file holds after the run.
enum class Drop { kOld, kNew, kFolder, kAbsent };
enum class Log { kOld, kEntry };
enum class Batch { kOld, kPrefix, kWhole, kFolder };
enum class ErrorLog { kLine, kNotWritten };

// Whether this machine lets a test mount (a tmpfs, a bind): probed once.
bool CanMount() {
  static const bool can = [] {
    TempDir probe;
    return ScopedMount::SmallTmpfs(probe.path(), 65536) != nullptr;
  }();
  return can;
}

struct Faults {
  Faults() : tree(fixture.root(), 3) {
    fixture.line.AnswerProbe();
    tree.drop_dos = "C:\\NODE1\\DOOR.SYS";
  }

  // Kirk at record 17: universe `home` at sector 333 with the played copies, the others
  // mirrors with stale ones; old nexlog.dat, tw2002.bat and LINTEL.ERR; DOOR.SYS with LF
  // line ends, which the write-back turns into CR LF.
  void Build(int home = 2) {
    tree.WriteConfig();
    tree.FillUniverses(20);
    std::vector<int16_t> sectors(tree.universe_dirs.size(), universe::kAbsentSector);
    sectors[static_cast<size_t>(home - 1)] = 333;
    tree.PlaceAfterGame(sectors, home);
    WriteOld();
  }
  static std::vector<std::string> DoorSys() {
    return DoorSysWith({{10, "James Kirk"}, {36, "Kirk"}});
  }
  void WriteOld() {
    WriteLines(DropFile(), DoorSys(), "\n");
    WriteBytes(LogFile(), kOldLog);
    WriteBytes(BatchFile(), kOldBatch);
    WriteBytes(ErrFile(), kOldErr);
    Remember();
  }
  void Remember() {
    old_drop = ReadBytes(DropFile());
    old_log = ReadBytes(LogFile());
    old_batch = ReadBytes(BatchFile());
    old_universes = tree.GameFileBytes();
  }

  fs::path DropFile() const { return tree.Host(tree.drop_dos); }
  fs::path LogFile() const { return tree.DoorFile("nexlog.dat"); }
  fs::path BatchFile() const { return tree.DoorFile("tw2002.bat"); }
  fs::path ErrFile() const { return fixture.Path("LINTEL.ERR"); }

  // The door made with the configuration; `during` runs once start-up has read the drop
  // file (the moment a fault can strike between reading it and writing it back).
  lintel::Door& Make(const std::function<void()>& during) {
    lintel::Door& door = fixture.MakeDoor(tree.config_dos);
    if (during) door.host.call_decided = [during](const lintel::CallRecord&) { during(); };
    return door;
  }
  int RunNexin(const std::function<void()>& during = {}) {
    Make(during);
    return fixture.Run([](lintel::Door& door) { nexin::RunEntryDoor(door); });
  }
  int RunNexout(const std::vector<int>& draws, const std::function<void()>& during = {}) {
    ScriptedRandom random(draws);
    Make(during);
    return fixture.Run([&](lintel::Door& door) { nexout::RunWormholeDoor(door, random); });
  }

  std::vector<std::string> FullBatch() const {
    std::vector<std::string> lines;
    for (int n = 1; n <= nexin::kBatchLines; ++n) {
      if (nexin::BatchLineWritten(n, tree.universe_dirs[1], tree.door_dir)) {
        lines.push_back(nexin::BatchLine(n, tree.universe_dirs[1], tree.door_dir));
      }
    }
    return lines;
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
  }
  size_t EntrySize() {
    return Joined(universe::EntryLogLines("Kirk", 2, false, fixture.clock.Now())).size();
  }
  size_t NewDropSize() const {
    return Joined(DoorSys()).size();  // CR LF instead of LF
  }

  void ExpectReported(int error, int location) {
    const std::string line = "ERROR # " + platform::NumberField(error) + " in Line " +
                             std::to_string(location) + "  ON ";
    EXPECT_NE(ReadBytes(ErrFile()).find(line), std::string::npos)
        << "LINTEL.ERR: " << ReadBytes(ErrFile()) << "\nwanted: " << line;
  }
  void ExpectErrorLog(ErrorLog state) {
    if (state == ErrorLog::kLine) return;
    bool told = false;
    for (const std::string& note : fixture.sysop_notes) {
      told = told || note.find("LINTEL.ERR not written") != std::string::npos;
    }
    EXPECT_TRUE(told) << "the sysop is told that LINTEL.ERR could not be written";
  }
  void ExpectDrop(Drop state) {
    switch (state) {
      case Drop::kOld:
        EXPECT_EQ(ReadBytes(DropFile()), old_drop) << "the old drop file, whole";
        break;
      case Drop::kNew: {
        const std::string now = ReadBytes(DropFile());
        EXPECT_NE(now, old_drop);
        EXPECT_EQ(SplitCrLf(now).size(), 52u) << "the new drop file, whole";
        break;
      }
      case Drop::kFolder:
        EXPECT_TRUE(fs::is_directory(DropFile()));
        break;
      case Drop::kAbsent:
        EXPECT_FALSE(fs::exists(DropFile()));
        break;
    }
    // A failed write-back leaves no temporary file beside the drop file.
    if (fs::is_directory(DropFile().parent_path())) {
      for (const auto& entry : fs::directory_iterator(DropFile().parent_path())) {
        EXPECT_EQ(entry.path().filename().string().find(".DOOR.SYS."), std::string::npos)
            << entry.path();
      }
    }
  }
  void ExpectLog(Log state, const std::vector<std::string>& entry) {
    const std::string now = ReadBytes(LogFile());
    if (state == Log::kOld) {
      EXPECT_EQ(now, old_log) << "nexlog.dat as it was";
      return;
    }
    ASSERT_GE(now.size(), old_log.size());
    EXPECT_EQ(now.substr(0, old_log.size()), old_log);
    const std::vector<std::string> added = SplitCrLf(now.substr(old_log.size()));
    ASSERT_EQ(added.size(), entry.size()) << now;
    // The time is the run's own; the rest is the entry, whole.
    const std::string head = entry.front().substr(0, entry.front().find(" at "));
    EXPECT_EQ(added.front().substr(0, head.size()), head);
    EXPECT_EQ(added.front().size(), entry.front().size());
    EXPECT_EQ(added.back(), entry.back());
    EXPECT_EQ(now.back(), '\n');
  }
  void ExpectBatch(Batch state) {
    const std::string now = ReadBytes(BatchFile());
    const std::vector<std::string> full = FullBatch();
    switch (state) {
      case Batch::kOld:
        EXPECT_EQ(now, old_batch) << "tw2002.bat as it was";
        break;
      case Batch::kWhole:
        EXPECT_EQ(now, Joined(full));
        break;
      case Batch::kFolder:
        EXPECT_TRUE(fs::is_directory(BatchFile()));
        break;
      case Batch::kPrefix: {
        // The lines written before the failure, each whole, and no more.
        const std::vector<std::string> lines = SplitCrLf(now);
        EXPECT_LT(lines.size(), full.size());
        EXPECT_TRUE(now.empty() || now.ends_with("\r\n")) << "a torn last line: " << now;
        for (size_t i = 0; i < lines.size() && i < full.size(); ++i) {
          EXPECT_EQ(lines[i], full[i]) << "line " << i + 1;
        }
        break;
      }
    }
  }
  int Nexstat() {
    std::ostringstream out, err;
    const platform::DosFiles files({{"LINTEL_DRIVE_C", fixture.root().string()}});
    return nexstat::RunNexstat({tree.config_dos}, files, out, err);
  }

  static constexpr const char* kOldLog = "Spock entered universe  1  at 01:00:00 on 12-19-1993\r\n";
  static constexpr const char* kOldBatch = "@echo off\r\nREM the last caller's\r\n";
  static constexpr const char* kOldErr = "Lintel: an older report\r\n";

  DoorFixture fixture;
  UniverseTree tree;
  std::string old_drop, old_log, old_batch, old_universes;
};

// Holds whatever a case arranged (a limit, a mount) for the length of the run.
using Guard = std::shared_ptr<void>;

struct EntryCase {
  const char* fault;
  bool needs_mount;
  std::function<Guard(Faults&)> arrange;  // after the tree is built, before the run
  std::function<void(Faults&)> during;    // between reading the drop file and the end
  int error;
  int location;
  Drop drop;
  Log log;
  Batch batch;
  ErrorLog error_log = ErrorLog::kLine;
};

constexpr int kDoorSysWrite = 9919;

Guard Limit(rlim_t bytes) {
  return std::make_shared<FileSizeLimit>(bytes);
}

Guard Mounted(std::unique_ptr<ScopedMount> mount) {
  if (!mount) throw std::runtime_error("mounting failed after the probe succeeded");
  return std::shared_ptr<ScopedMount>(std::move(mount));
}

// A folder put on a small tmpfs (what it held is written again on top), then filled.
Guard FullDisk(const fs::path& folder, const std::function<void()>& refill) {
  auto mount = Mounted(ScopedMount::SmallTmpfs(folder, 256 * 1024));
  refill();
  FillUp(folder);
  return mount;
}

void MakeFolder(const fs::path& file) {
  fs::remove(file);
  fs::create_directory(file);
}

const std::vector<EntryCase>& EntryCases() {
  static const std::vector<EntryCase> cases = {
      {"nexlog.dat past the file-size limit",
       false,
       [](Faults& t) {
         WriteBytes(t.LogFile(), std::string(3000, 'x'));
         return Limit(2000);
       },
       {},
       61,
       0,
       Drop::kOld,
       Log::kOld,
       Batch::kOld},
      {"nexlog.dat crosses the file-size limit",
       false,
       [](Faults& t) {
         WriteBytes(t.LogFile(), std::string(2000 - t.EntrySize() / 2, 'x'));
         return Limit(2000);
       },
       {},
       61,
       0,
       Drop::kOld,
       Log::kOld,
       Batch::kOld},
      {"tw2002.bat crosses the file-size limit",
       false,
       [](Faults& t) {
         const size_t batch = Faults::Joined(t.FullBatch()).size();
         EXPECT_GT(batch - 20, std::string(Faults::kOldLog).size() + t.EntrySize());
         return Limit(batch - 20);
       },
       {},
       61,
       0,
       Drop::kOld,
       Log::kEntry,
       Batch::kPrefix},
      {"the drop file's new copy past the file-size limit",
       false,
       [](Faults& t) {
         const size_t batch = Faults::Joined(t.FullBatch()).size();
         EXPECT_LT(batch + 10, t.NewDropSize());
         return Limit(batch + 10);
       },
       {},
       61,
       kDoorSysWrite,
       Drop::kOld,
       Log::kEntry,
       Batch::kWhole},
      {"nexlog.dat is a folder",
       false,
       [](Faults& t) {
         MakeFolder(t.LogFile());
         return Guard();
       },
       {},
       75,
       0,
       Drop::kOld,
       Log::kOld,
       Batch::kOld},
      {"tw2002.bat is a folder",
       false,
       [](Faults& t) {
         MakeFolder(t.BatchFile());
         return Guard();
       },
       {},
       75,
       0,
       Drop::kOld,
       Log::kEntry,
       Batch::kFolder},
      {"the door directory is missing",
       false,
       [](Faults& t) {
         fs::remove_all(t.tree.Host(t.tree.door_dir));
         return Guard();
       },
       {},
       76,
       0,
       Drop::kOld,
       Log::kOld,
       Batch::kOld},
      {"DOOR.SYS replaced by a folder while the door runs",
       false,
       {},
       [](Faults& t) { MakeFolder(t.DropFile()); },
       75,
       kDoorSysWrite,
       Drop::kFolder,
       Log::kEntry,
       Batch::kWhole},
      {"the drop file's folder removed while the door runs",
       false,
       {},
       [](Faults& t) { fs::remove_all(t.DropFile().parent_path()); },
       76,
       kDoorSysWrite,
       Drop::kAbsent,
       Log::kEntry,
       Batch::kWhole},
      {"LINTEL.ERR is a folder (nexlog.dat one too)",
       false,
       [](Faults& t) {
         MakeFolder(t.LogFile());
         MakeFolder(t.ErrFile());
         return Guard();
       },
       {},
       0,
       0,
       Drop::kOld,
       Log::kOld,
       Batch::kOld,
       ErrorLog::kNotWritten},
      {"LINTEL.ERR and nexlog.dat past the file-size limit",
       false,
       [](Faults& t) {
         WriteBytes(t.LogFile(), std::string(3000, 'x'));
         WriteBytes(t.ErrFile(), std::string(3000, 'e'));
         return Limit(2000);
       },
       {},
       0,
       0,
       Drop::kOld,
       Log::kOld,
       Batch::kOld,
       ErrorLog::kNotWritten},
      // On a tmpfs a write that needs no new block still succeeds on a full disk: an append
      // into the last block's slack, a file truncated and written again.
      {"the door directory's disk full, nexlog.dat new",
       true,
       [](Faults& t) {
         const fs::path door = t.tree.Host(t.tree.door_dir);
         return FullDisk(door, [&] { fs::remove(t.LogFile()), fs::remove(t.BatchFile()); });
       },
       {},
       61,
       0,
       Drop::kOld,
       Log::kOld,
       Batch::kOld},
      {"the door directory's disk full, tw2002.bat new",
       true,
       [](Faults& t) {
         const fs::path door = t.tree.Host(t.tree.door_dir);
         return FullDisk(door, [&] { WriteBytes(t.LogFile(), Faults::kOldLog); });
       },
       {},
       61,
       0,
       Drop::kOld,
       Log::kEntry,
       Batch::kPrefix},
      {"the drop file's disk full",
       true,
       [](Faults& t) {
         const fs::path node = t.DropFile().parent_path();
         return FullDisk(node, [&] { WriteLines(t.DropFile(), Faults::DoorSys(), "\n"); });
       },
       {},
       61,
       kDoorSysWrite,
       Drop::kOld,
       Log::kEntry,
       Batch::kWhole},
      {"the door directory read-only",
       true,
       [](Faults& t) { return Mounted(ScopedMount::ReadOnly(t.tree.Host(t.tree.door_dir))); },
       {},
       70,
       0,
       Drop::kOld,
       Log::kOld,
       Batch::kOld},
      {"tw2002.bat read-only",
       true,
       [](Faults& t) { return Mounted(ScopedMount::ReadOnly(t.BatchFile())); },
       {},
       70,
       0,
       Drop::kOld,
       Log::kEntry,
       Batch::kOld},
      {"the drop file's folder read-only",
       true,
       [](Faults& t) { return Mounted(ScopedMount::ReadOnly(t.DropFile().parent_path())); },
       {},
       70,
       kDoorSysWrite,
       Drop::kOld,
       Log::kEntry,
       Batch::kWhole},
      // The target is opened for writing before anything is made beside it.
      {"DOOR.SYS itself a read-only mount",
       true,
       [](Faults& t) { return Mounted(ScopedMount::ReadOnly(t.DropFile())); },
       {},
       70,
       kDoorSysWrite,
       Drop::kOld,
       Log::kEntry,
       Batch::kWhole},
      {"LINTEL.ERR read-only (nexlog.dat a folder)",
       true,
       [](Faults& t) {
         MakeFolder(t.LogFile());
         return Mounted(ScopedMount::ReadOnly(t.ErrFile()));
       },
       {},
       0,
       0,
       Drop::kOld,
       Log::kOld,
       Batch::kOld,
       ErrorLog::kNotWritten},
  };
  return cases;
}

void RunEntryCases(bool mounted) {
  for (const EntryCase& c : EntryCases()) {
    if (c.needs_mount != mounted) continue;
    SCOPED_TRACE(c.fault);
    Faults t;
    t.Build();
    Guard guard = c.arrange ? c.arrange(t) : Guard();
    t.Remember();
    const std::string error_log_before = ReadBytes(t.ErrFile());
    const int code = t.RunNexin(c.during ? std::function<void()>([&] { c.during(t); })
                                         : std::function<void()>());
    // A file-size limit ends with the run; a mount stays until the files are looked at.
    if (!c.needs_mount) guard.reset();
    EXPECT_EQ(code, 1);
    if (c.error_log == ErrorLog::kLine) {
      t.ExpectReported(c.error, c.location);
    } else {
      EXPECT_EQ(ReadBytes(t.ErrFile()), error_log_before) << "LINTEL.ERR as it was";
    }
    t.ExpectErrorLog(c.error_log);
    t.ExpectDrop(c.drop);
    t.ExpectLog(c.log, universe::EntryLogLines("Kirk", 2, false, t.fixture.clock.Now()));
    t.ExpectBatch(c.batch);
    EXPECT_EQ(t.tree.GameFileBytes(), t.old_universes) << "NEXIN writes no universe file";
  }
}

TEST(FaultInjection, EntryDoorFaults) {
  RunEntryCases(false);
}

TEST(FaultInjection, EntryDoorFaultsOnMounts) {
  if (!CanMount()) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
  RunEntryCases(true);
}

// ---- NEXOUT

using universe::GameFile;

struct Slot {
  int universe;
  GameFile file;
};

// NEXOUT's writes in their order: the player and ship into the target on a hit, then the
// mirror and ship into every other universe.
std::vector<Slot> WriteOrder(int universes, int home, int target) {
  std::vector<Slot> order;
  const int now_in = target != 0 ? target : home;
  if (target != 0)
    order.insert(order.end(), {{target, GameFile::kPlayers}, {target, GameFile::kShips}});
  for (int u = 1; u <= universes; ++u) {
    if (u != now_in) order.insert(order.end(), {{u, GameFile::kPlayers}, {u, GameFile::kShips}});
  }
  return order;
}

// The files NEXOUT reads before it writes: universe 1's player list, the player files up to
// the player's universe and the player's ship file.
bool ReadFirst(const Slot& slot, int home) {
  return slot.file == GameFile::kPlayers ? slot.universe <= home : slot.universe == home;
}

struct Shape {
  const char* what;
  int home;
  int target;  // 0: no wormhole
  std::vector<int> draws;
};

const std::vector<Shape> kShapes = {
    {"no wormhole, the player in universe 1", 1, 0, {4}},
    {"a wormhole from universe 1 to 3", 1, 3, {5, 2, 4, 1, 7}},
    {"a wormhole from universe 2 to 1", 2, 1, {5, 0, 4, 1, 7}},
};

// Write k of the refresh finds its disk full: the universe's folder is a small tmpfs, the
// file written at k is empty, so it needs a new block, and the disk has none left. The
// writes before k stay, those from k on never happen, no log entry is written and the drop
// file is not written back; nexstat reports the universes inconsistent.
TEST(FaultInjection, EachRecordWriteOfTheRefresh) {
  if (!CanMount()) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
  const universe::PlayerRecord played = MakePlayer("Kirk", "Captain Kirk", 333, kPlayed);
  universe::PlayerRecord moved = played;
  moved.SetSector(418);
  int tried = 0;
  for (const Shape& shape : kShapes) {
    const std::vector<Slot> order = WriteOrder(3, shape.home, shape.target);
    for (size_t k = 0; k < order.size(); ++k) {
      // A file the door reads first cannot be empty; rewriting a whole record in place
      // needs no new block, so a full disk never stops those writes.
      if (ReadFirst(order[k], shape.home)) continue;
      SCOPED_TRACE(std::string(shape.what) + ", write " + std::to_string(k + 1));
      ++tried;
      Faults t;
      t.tree.WriteConfig();
      const fs::path folder = t.tree.Host(t.tree.universe_dirs[order[k].universe - 1]);
      Guard mount = Mounted(ScopedMount::SmallTmpfs(folder, 256 * 1024));
      t.Build(shape.home);
      const fs::path failing = order[k].file == GameFile::kPlayers
                                   ? t.tree.Players(order[k].universe)
                                   : t.tree.Ships(order[k].universe);
      fs::resize_file(failing, 0);
      FillUp(folder);
      t.Remember();
      std::vector<std::optional<universe::PlayerRecord>> players_before;
      std::vector<std::optional<universe::ShipRecord>> ships_before;
      for (int u = 1; u <= 3; ++u) {
        players_before.push_back(GetPlayer(t.tree.Players(u), kRecord));
        ships_before.push_back(GetShip(t.tree.Ships(u), kRecord));
      }

      EXPECT_EQ(t.RunNexout(shape.draws), 1);
      t.ExpectReported(61, 0);
      t.ExpectDrop(Drop::kOld);
      t.ExpectLog(Log::kOld, {});
      for (size_t j = 0; j < order.size(); ++j) {
        const Slot& slot = order[j];
        if (slot.file == GameFile::kPlayers) {
          const bool own = slot.universe == shape.target;
          const auto expected = j < k ? std::optional(own ? moved : universe::MirrorOf(played))
                                      : players_before[slot.universe - 1];
          EXPECT_EQ(GetPlayer(t.tree.Players(slot.universe), kRecord), expected)
              << "player record, universe " << slot.universe;
        } else {
          const auto expected =
              j < k ? std::optional(MakeShip(kPlayed)) : ships_before[slot.universe - 1];
          EXPECT_EQ(GetShip(t.tree.Ships(slot.universe), kRecord), expected)
              << "ship, universe " << slot.universe;
        }
      }
      EXPECT_EQ(t.Nexstat(), nexstat::kExitInconsistent);
    }
  }
  EXPECT_EQ(tried, 11);
}

TEST(FaultInjection, ARecordWriteStoppedPartWayLeavesTheOldRecordWhole) {
  Faults t;
  t.Build(2);
  t.Remember();
  int code;
  {
    // Record 17 of TWDATA.DAT lies at 2016..2141: the limit lets 60 bytes of it through.
    // Every ship record and the small text files stay below it.
    FileSizeLimit limit(16 * universe::kPlayerRecordLength + 60);
    code = t.RunNexout({4});
  }
  EXPECT_EQ(code, 1);
  t.ExpectReported(61, 0);
  EXPECT_EQ(t.tree.GameFileBytes(), t.old_universes) << "no record torn, none written";
  t.ExpectDrop(Drop::kOld);
  t.ExpectLog(Log::kOld, {});
}

// A universe file that may only be read is read where the player is looked for, and stops
// the door at the write check, before anything is written.
TEST(FaultInjection, AUniverseFileThatMayOnlyBeReadStopsTheDoorFirst) {
  if (!CanMount()) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
  for (const Slot& read_only : {Slot{1, GameFile::kPlayers}, Slot{2, GameFile::kShips}}) {
    SCOPED_TRACE("universe " + std::to_string(read_only.universe));
    Faults t;
    t.Build(2);
    t.Remember();
    int code;
    {
      const Guard guard = Mounted(ScopedMount::ReadOnly(read_only.file == GameFile::kPlayers
                                                            ? t.tree.Players(read_only.universe)
                                                            : t.tree.Ships(read_only.universe)));
      code = t.RunNexout({4});
    }
    EXPECT_EQ(code, 1);
    t.ExpectReported(70, 0);
    EXPECT_EQ(t.tree.GameFileBytes(), t.old_universes) << "nothing written";
    t.ExpectDrop(Drop::kOld);
    t.ExpectLog(Log::kOld, {});
  }
}

// The refresh done, the log entry or the write-back fails: the universes are consistent.
TEST(FaultInjection, WormholeDoorFaultsAfterTheRefresh) {
  struct Case {
    const char* fault;
    size_t log_bytes;                 // nexlog.dat before the run
    std::optional<rlim_t> limit;      // during the run
    bool remove_drop_folder = false;  // between reading the drop file and writing it back
    int error;
    int location;
    Log log;
    Drop drop;
  };
  const std::vector<Case> cases = {
      {"nexlog.dat past the file-size limit", 4000, 3000, false, 61, 0, Log::kOld, Drop::kOld},
      {"nexlog.dat crosses the file-size limit", 2950, 3000, false, 61, 0, Log::kOld, Drop::kOld},
      {"the drop file's folder removed", 0, std::nullopt, true, 76, kDoorSysWrite, Log::kEntry,
       Drop::kAbsent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Faults t;
    t.Build(2);
    WriteBytes(t.LogFile(), std::string(c.log_bytes, 'x'));
    t.Remember();
    int code;
    {
      std::optional<FileSizeLimit> limit;
      if (c.limit) limit.emplace(*c.limit);
      code = t.RunNexout({4}, c.remove_drop_folder ? std::function<void()>([&] {
                           fs::remove_all(t.DropFile().parent_path());
                         })
                                                   : std::function<void()>());
    }
    EXPECT_EQ(code, 1);
    t.ExpectReported(c.error, c.location);
    t.ExpectLog(c.log, universe::WormholeLogLines("Kirk", 2, 2, t.fixture.clock.Now()));
    t.ExpectDrop(c.drop);
    EXPECT_EQ(t.Nexstat(), nexstat::kExitConsistent);
  }
}

// The PCBoard write-back rewrites the caller's users-file record and PCBOARD.SYS in place.
// A file-size limit that stops the users-file record part way leaves both files as they were:
// the record's old bytes are put back.
TEST(FaultInjection, APcboardWriteBackStoppedPartWay) {
  DoorFixture fixture;
  WriteLines(fixture.Path("CONFIG.CFG"), {"C:\\BBS\\PCBOARD.SYS", "Test BBS", "Sam", "Sysop"});
  auto pcboard_sys = pcboard_fixture::PcboardSys();
  pcboard_fixture::Put16(pcboard_sys, 23, 1);  // the caller's record is the users file's first
  auto bytes = [](const auto& record) { return std::string(record.begin(), record.end()); };
  WriteBytes(fixture.Path("BBS/PCBOARD.SYS"), bytes(pcboard_sys));
  WriteLines(fixture.Path("BBS/PCBOARD.DAT"), pcboard_fixture::PcboardDatLines("C:\\PCB\\USERS"));
  WriteBytes(fixture.Path("PCB/USERS"),
             bytes(pcboard_fixture::UsersRecord()) + bytes(pcboard_fixture::Pattern<400>()));
  const std::string users = ReadBytes(fixture.Path("PCB/USERS"));
  const std::string drop = ReadBytes(fixture.Path("BBS/PCBOARD.SYS"));
  fixture.MakeDoor("CONFIG.CFG");
  int code;
  {
    FileSizeLimit limit(100);
    code = fixture.Run([&](lintel::Door& door) {
      lintel::StartDoor(door);
      door.call.UserCity = "OGDENVILLE";  // a field of the users-file record
      lintel::ExitDoor(door, "N");
    });
  }
  EXPECT_EQ(code, 1);
  EXPECT_NE(ReadBytes(fixture.Path("LINTEL.ERR")).find("ERROR #  61  in Line 9920 "),
            std::string::npos)
      << ReadBytes(fixture.Path("LINTEL.ERR"));
  EXPECT_EQ(ReadBytes(fixture.Path("PCB/USERS")), users) << "the old record, whole";
  EXPECT_EQ(ReadBytes(fixture.Path("BBS/PCBOARD.SYS")), drop);
}

}  // namespace
