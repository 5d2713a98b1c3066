// One game of TW2002 in the DOS emulator, with the caller's line on its COM1: everything
// between nexin and nexout. Whatever happens in it, it returns, so that nexout runs after.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/child_process.h"
#include "lintel/call_record.h"
#include "nexaverse/emulator.h"
#include "nexaverse/settings.h"
#include "platform/base/unique_fd.h"
#include "platform/line/line.h"
#include "universe/config.h"

namespace nexaverse {

struct GameCall {
  const Settings& settings;
  const universe::UniverseConfig& config;
  std::string node_folder;                    // the node directory, a host folder
  std::vector<std::string> game_arguments;    // the BBS's arguments for TW2002
  std::string scratch_folder;                 // the call's own folder (leftovers.h)
  std::function<void(std::string_view)> log;  // one line per event
};

// The name of nexin's batch file in the door directory.
inline constexpr char kBatchName[] = "tw2002.bat";

// How the game ended, for what comes after it.
enum class GameResult {
  kPlayed,      // the game ran and the caller may still be there
  kNotStarted,  // it could not be started (set-up, the emulator, the dial): tell the caller
  kCallerGone,  // the caller hung up, stopped reading, or the BBS ended the door
};

// The emulator started for `setup`, headless, in its own process group that ends with us,
// and the read end of its standard output and error.
struct StartedEmulator {
  std::unique_ptr<launcher::ChildProcess> process;
  platform::UniqueFd output;
};
platform::Result<StartedEmulator> StartEmulator(const Settings& settings, const GameSetup& setup,
                                                const std::string& settings_file,
                                                const std::string& scratch_folder);

class GameRun;

// One game, begun before nexin so that DOSBox can start during nexin's title and the caller
// waits for the longer of the two instead of their sum.
class Game {
 public:
  explicit Game(GameCall call);
  // An emulator that never got the game's files has run nothing of the game's: it is ended.
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // Before nexin: DOSBox is started, and waits on our own drive for the go-mark before it
  // looks at any folder of the game's. (DOSEMU2 runs the batch as it starts: Play starts it.)
  void StartEarly();
  // After nexin, with the caller's facts (when readable) and character set as nexin found
  // them: the game's files, the go, the game on the caller's line. Whatever happens in it,
  // it returns, so that nexout runs after.
  GameResult Play(std::optional<lintel::CallRecord> facts, platform::Charset charset);

 private:
  std::unique_ptr<GameRun> run_;
};

// The batch files the emulator runs, written into the door directory for one game; what a
// killed call left of them is removed by the next call (under the game's lock).
void RemoveGameBatches(const Settings& settings, const universe::UniverseConfig& config,
                       const std::function<void(std::string_view)>& log);

}  // namespace nexaverse
