// Inputs the fuzzers (fuzz/) found to crash or to reach undefined behaviour, each cut down
// to what matters and kept as a test.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lintel/drop_files/drop_files.h"
#include "nexstat/status.h"
#include "platform/base/clock.h"
#include "tests/support/door_fixture.h"
#include "tests/support/universe_tree.h"
#include "universe/activity_log.h"
#include "universe/move.h"

namespace {

using namespace testing_support;

// GTUSER.BBS with allowances beyond 32 bits and a logon time past 24:00: the minutes left
// overflowed a 32-bit subtraction (UBSan: signed integer overflow) before saturating.
TEST(FuzzRegressions, GtuserHugeAllowanceAndALogonTimePastMidnight) {
  namespace drop_files = lintel::drop_files;
  lintel::CallRecord call;
  const platform::DosFiles files({});
  drop_files::ReadLines(*drop_files::FormatOfType(drop_files::kGtuserBbs), call,
                        {"5 JOHN DOE 12 2400,14400 ANSI 12/01/93 99999999999 99999999999 xx 99:99"},
                        {files, {1993, 12, 20, 3, 20, 5}});
  EXPECT_EQ(call.MinutesLeftAtStart, 32767);
}

class FuzzRegressionsInUniverses : public ::testing::Test {
 protected:
  FuzzRegressionsInUniverses()
      : tree(dir.path(), 3), files({{"LINTEL_DRIVE_C", dir.path().string()}}) {
    tree.WriteConfig();
    tree.FillUniverses(20);
    tree.PlacePlayer(kKirkRecord, "Kirk", "Captain Kirk", {1001, 418, 1001});
    config = universe::ReadUniverseConfigFile(files, tree.config_dos);
  }
  int Nexstat(const std::vector<std::string>& arguments) {
    std::ostringstream out_stream, err_stream;
    const int code = nexstat::RunNexstat(arguments, files, clock, out_stream, err_stream);
    out = out_stream.str();
    err = err_stream.str();
    return code;
  }

  TempDir dir;
  UniverseTree tree;
  platform::DosFiles files;
  universe::UniverseConfig config;
  platform::FakeClock clock{{2026, 12, 21, 1, 2, 3}};
  std::string out, err;
};

// fuzz_journal: a journal whose log entry holds bytes of 128 and more (a name in code page
// 437). The check whether the cut-off run had already appended the entry compared those
// bytes as signed against unsigned and never matched, so finishing the move logged it twice.
TEST_F(FuzzRegressionsInUniverses, AJournalsEntryWithHighBytesIsLoggedOnce) {
  const std::vector<std::string> entry = {"J\x81rgen", std::string(53, '*') + "\xff\xff*"};
  for (const bool by_repair : {false, true}) {
    SCOPED_TRACE(by_repair ? "by nexstat --repair" : "by a door's start");
    const universe::Move move = tree.KirkMove(2, 3, 383, entry);
    universe::WriteJournal(files, config, move);
    // The cut-off run got as far as its log entry.
    WriteBytes(tree.DoorFile("nexlog.dat"), "J\x81rgen\r\n" + entry[1] + "\r\n");
    EXPECT_TRUE(universe::LogEndsWith(files, config, entry));
    if (by_repair) {
      EXPECT_EQ(Nexstat({"--repair", tree.config_dos}), 0) << out << err;
    } else {
      universe::UniverseFiles game(files, config.Universes,
                                   platform::RecordAccess::kWriteIfAllowed);
      EXPECT_TRUE(universe::FinishJournalledMove(game, config, kKirkRecord));
      game.Close();
    }
    EXPECT_EQ(ReadBytes(tree.DoorFile("nexlog.dat")), "J\x81rgen\r\n" + entry[1] + "\r\n");
    EXPECT_EQ(GetPlayer(tree.Players(3), kKirkRecord), move.player);
    tree.PlacePlayer(kKirkRecord, "Kirk", "Captain Kirk", {1001, 418, 1001});
  }
}

// fuzz_undo: undo files no repair writes. A record beyond the length its file line gives
// the repair's result grew the file (record 24 of a 4-record TWDATA.DAT, the file left
// 24 records long); a record of a file the undo file does not list was refused only after
// the records before it had been put back. Each is refused now with nothing written.
TEST_F(FuzzRegressionsInUniverses, AnUndoFileIsRefusedWholeBeforeAnythingIsPutBack) {
  const std::string record = std::string(2 * 126, 'a');
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    const char* says;
  };
  const Case cases[] = {
      {"a record beyond the file's length",
       {"file 2 twdata.dat 2520 2520", "record 2 twdata.dat 3 " + record,
        "record 2 twdata.dat 24 " + record},
       "a record beyond the length the repair left"},
      {"a record of a file it does not list",
       {"file 1 twdata.dat 2520 2520", "record 1 twdata.dat 3 " + record,
        "record 2 twdata.dat 3 " + record},
       "a record of a file it does not list"},
      {"a record number past what an int holds, 1 once cut to 32 bits",
       {"file 1 twdata.dat 2520 2520", "record 1 twdata.dat 4294967297 " + record},
       "a record"},
  };
  const std::string before = tree.GameFileBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = {"Nexaverse undo"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    lines.emplace_back("end");
    WriteLines(tree.DoorFile("nexundo-bad.txt"), lines);
    EXPECT_EQ(Nexstat({"--undo", tree.door_dir + "nexundo-bad.txt", tree.config_dos}), 2);
    EXPECT_NE(err.find(std::string("undo file C:\\BBS\\TW\\nexundo-bad.txt: ") + c.says),
              std::string::npos)
        << err;
    EXPECT_EQ(out, "");
    EXPECT_TRUE(tree.GameFileBytes() == before);
  }
}

}  // namespace
