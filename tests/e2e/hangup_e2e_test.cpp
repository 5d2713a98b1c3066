// A caller on a pseudo-terminal who hangs up part way through nexin or nexout: the program
// ends by itself with exit 0, no process of it left and the drop file written back; nexin
// leaves the universes as the game left them, nexout refreshes them wholly whenever the
// caller went. Whether the settings came back
// cannot be seen after a hang-up: once the caller's end is closed the kernel answers every
// terminal call on the line with EIO, the program's and the test's alike (a call that
// ends normally is checked in doors_e2e_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/door_fixture.h"
#include "tests/support/door_sys_sample.h"
#include "tests/support/pty_caller.h"
#include "tests/support/universe_tree.h"

namespace {

using namespace testing_support;

const std::string kBin = NEXAVERSE_BIN_DIR;
constexpr int kRecord = 17;
constexpr const char* kWormholeSeed = "73";  // a wormhole to universe 3, sector 383

struct Hang {
  const char* program;
  size_t after_bytes;
};

void PrintTo(const Hang& hang, std::ostream* out) {
  *out << hang.program << " after " << hang.after_bytes << " bytes";
}

class HangUpEndToEnd : public ::testing::TestWithParam<Hang> {
 protected:
  HangUpEndToEnd() : tree(dir.path(), 3) {
    tree.WriteConfig();
    // LF line ends: the write-back's CR LF shows that it happened.
    WriteLines(tree.Host(tree.drop_dos), DoorSysWith({{10, "James Kirk"}, {36, "Kirk"}}), "\n");
    tree.FillUniverses(20);
    tree.PlacePlayer(kRecord, "Kirk", "Captain Kirk", {1001, 333, 1001});
    environment["LINTEL_DRIVE_C"] = dir.path().string();
    environment["NEXAVERSE_SEED"] = kWormholeSeed;
  }
  std::vector<int16_t> Sectors() {
    std::vector<int16_t> sectors;
    for (int u = 1; u <= 3; ++u) sectors.push_back(GetPlayer(tree.Players(u), kRecord)->Sector());
    return sectors;
  }

  TempDir dir;
  UniverseTree tree;
  std::map<std::string, std::string> environment;
};

TEST_P(HangUpEndToEnd, EndsOrderlyThroughTheCarrierLostPath) {
  const Hang hang = GetParam();
  const std::vector<int16_t> before = Sectors();
  CallerScript script;
  script.hang_up_after_bytes = hang.after_bytes;
  const CallResult result = RunCaller(kBin + "/" + hang.program, {tree.config_dos}, environment,
                                      dir.path().string(), script);
  EXPECT_FALSE(result.killed_at_deadline) << result.err;
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.signal, 0);
  EXPECT_TRUE(result.group_gone);
  EXPECT_NE(result.err.find("carrier lost"), std::string::npos)
      << result.received.size() << " bytes received; " << result.err;
  EXPECT_LE(result.received.size(), hang.after_bytes + 4096);
  const std::vector<std::string> drop = SplitCrLf(ReadBytes(tree.Host(tree.drop_dos)));
  EXPECT_EQ(drop.size(), 52u) << "the drop file written back with CR LF";
  const std::vector<int16_t> after = Sectors();
  if (std::string(hang.program) == "nexin") {
    EXPECT_EQ(after, before);
  } else {
    // A caller who hangs up still has the move made and logged.
    EXPECT_EQ(after, std::vector<int16_t>({1001, 1001, 383}))
        << after[0] << " " << after[1] << " " << after[2];
    const std::vector<std::string> log = SplitCrLf(ReadBytes(tree.DoorFile("nexlog.dat")));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], "Was in universe  2  and is now in universe  3 ");
    EXPECT_FALSE(std::filesystem::exists(tree.DoorFile("nexmove.17")));
  }
}

// A hang-up in the game: nexout starts on a line whose caller has gone (its standard input
// and output the pty, the caller's end closed first). It probes nothing and holds no
// screen, so the universes' lock is free again within a run's file work, not after the
// probe's two seconds and the title's one; the move is made and the sysop told once.
TEST_F(HangUpEndToEnd, NexoutAfterAHangUpInTheGameEndsWithoutWaiting) {
  CallerScript script;
  script.wiring = CallerWiring::kStdio;
  script.hung_up_at_start = true;
  const CallResult result =
      RunCaller(kBin + "/nexout", {tree.config_dos}, environment, dir.path().string(), script);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(result.group_gone);
  size_t notes = 0;
  for (size_t at = result.err.find("carrier lost"); at != std::string::npos;
       at = result.err.find("carrier lost", at + 1)) {
    ++notes;
  }
  EXPECT_EQ(notes, 1u) << result.err;
  EXPECT_EQ(Sectors(), std::vector<int16_t>({1001, 1001, 383}));
  EXPECT_EQ(SplitCrLf(ReadBytes(tree.Host(tree.drop_dos))).size(), 52u);
  // Without a hold it takes tens of milliseconds; the title's second alone would show.
  EXPECT_LT(result.wall_ms, 900) << "waited on a caller who has gone";
}

INSTANTIATE_TEST_SUITE_P(Offsets, HangUpEndToEnd,
                         ::testing::Values(Hang{"nexin", 1}, Hang{"nexin", 300}, Hang{"nexout", 1},
                                           Hang{"nexout", 400}, Hang{"nexout", 600}),
                         [](const ::testing::TestParamInfo<Hang>& param) {
                           const size_t bytes = param.param.after_bytes;
                           return std::string(param.param.program) + "_after_" +
                                  std::to_string(bytes) + (bytes == 1 ? "_byte" : "_bytes");
                         });

}  // namespace
