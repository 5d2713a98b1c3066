// Two nodes at once: two nexout processes for different players on the same universes,
// started together, round after round. Afterwards both players' records are right in every
// universe and nexlog.dat holds both entries whole, one after the other.
// TWO_NODES_TEST_ROUNDS in the test's environment sets the number of rounds (5 by default):
// a knob of this test's own, outside the product's NEXAVERSE_ names, never handed to it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/door_fixture.h"
#include "tests/support/door_sys_sample.h"
#include "tests/support/universe_tree.h"
#include "universe/records.h"

namespace {

using namespace testing_support;

const std::string kBin = NEXAVERSE_BIN_DIR;

struct Node {
  const char* name;    // the alias, and the player's owner name
  const char* player;  // the game's name for the player
  int record;
  const char* seed;  // its draws: 1 opens no wormhole, 73 one to universe 3, sector 383
  int lands_in;
  int16_t lands_on;
};

const Node kNodes[] = {
    {"Kirk", "Captain Kirk", 17, "1", 2, 333},
    {"Spock", "Mister Spock", 18, "73", 3, 383},
};
constexpr uint8_t kPlayed = 201, kStale = 200;

int Rounds() {
  const char* rounds = std::getenv("TWO_NODES_TEST_ROUNDS");
  return rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : 5;
}

// Starts `program` with exactly `environment`, standard input and output on /dev/null and
// standard error into `err_file`; gives its process id.
pid_t Start(const std::string& program, const std::string& argument, const std::string& directory,
            const std::map<std::string, std::string>& environment, const std::string& err_file) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string arg0 = program, arg1 = argument;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  return child;
}

int Wait(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(TwoNodes, TwoWormholeDoorsAtOnceOnTheSameUniverses) {
  TempDir dir;
  UniverseTree tree(dir.path(), 3);
  const int rounds = Rounds();
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::filesystem::remove_all(dir.path() / "TW");
    std::filesystem::remove(tree.DoorFile("nexlog.dat"));
    tree.WriteConfig();
    tree.FillUniverses(20);
    std::vector<pid_t> running;
    for (const Node& node : kNodes) {
      // Each node has its own drop file and configuration; the door lines are shared.
      UniverseTree own = tree;
      own.drop_dos = std::string("C:\\") + node.name + "\\DOOR.SYS";
      own.config_dos = std::string("C:\\") + node.name + ".CFG";
      own.WriteConfig();
      // A local call (COM0:): no line, the screen on standard output.
      WriteLines(own.Host(own.drop_dos),
                 DoorSysWith({{1, "COM0:"}, {10, node.name}, {36, node.name}}));
      for (int u = 1; u <= 3; ++u) {
        const bool home = u == 2;
        PutPlayer(tree.Players(u), node.record,
                  MakePlayer(node.name, node.player, home ? 333 : 1001, home ? kPlayed : kStale));
        PutShip(tree.Ships(u), node.record, MakeShip(home ? kPlayed : kStale));
      }
    }
    for (const Node& node : kNodes) {
      std::map<std::string, std::string> environment = {{"LINTEL_DRIVE_C", dir.path().string()},
                                                        {"NEXAVERSE_SEED", node.seed}};
      running.push_back(Start(kBin + "/nexout", std::string("C:\\") + node.name + ".CFG",
                              dir.path().string(), environment,
                              (dir.path() / (std::string(node.name) + ".err")).string()));
    }
    for (size_t i = 0; i < running.size(); ++i) {
      EXPECT_EQ(Wait(running[i]), 0)
          << kNodes[i].name << ": "
          << ReadBytes(dir.path() / (std::string(kNodes[i].name) + ".err"));
    }

    for (const Node& node : kNodes) {
      SCOPED_TRACE(node.name);
      const universe::PlayerRecord played = MakePlayer(node.name, node.player, 333, kPlayed);
      for (int u = 1; u <= 3; ++u) {
        const auto player = GetPlayer(tree.Players(u), node.record);
        ASSERT_TRUE(player.has_value()) << "universe " << u;
        EXPECT_TRUE(universe::SameOutsideSector(*player, played)) << "universe " << u;
        EXPECT_EQ(player->Sector(), u == node.lands_in ? node.lands_on : 1001) << "universe " << u;
        EXPECT_EQ(GetShip(tree.Ships(u), node.record), MakeShip(kPlayed)) << "universe " << u;
      }
      EXPECT_EQ(
          SplitCrLf(ReadBytes(tree.Host(std::string("C:\\") + node.name + "\\DOOR.SYS"))).size(),
          52u)
          << "the drop file written back";
    }
    // Both entries, each whole: four lines, the name first and the rule last.
    const std::vector<std::string> log = SplitCrLf(ReadBytes(tree.DoorFile("nexlog.dat")));
    ASSERT_EQ(log.size(), 8u) << ReadBytes(tree.DoorFile("nexlog.dat"));
    std::set<std::string> names;
    for (size_t entry = 0; entry < 2; ++entry) {
      const std::string name = log[entry * 4];
      names.insert(name);
      const Node& node = name == kNodes[0].name ? kNodes[0] : kNodes[1];
      EXPECT_EQ(log[entry * 4 + 1], "Was in universe  2  and is now in universe  " +
                                        std::to_string(node.lands_in) + " ");
      EXPECT_EQ(log[entry * 4 + 3], std::string(54, '*'));
    }
    EXPECT_EQ(names, (std::set<std::string>{"Kirk", "Spock"}));
    const std::string report = (dir.path() / "nexstat.err").string();
    EXPECT_EQ(Wait(Start(kBin + "/nexstat", tree.config_dos, dir.path().string(),
                         {{"LINTEL_DRIVE_C", dir.path().string()}}, report)),
              0)
        << "nexstat finds the universes consistent; " << ReadBytes(report);
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
