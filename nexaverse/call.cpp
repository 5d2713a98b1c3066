#include "nexaverse/call.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include "launcher/child_process.h"
#include "launcher/event_log.h"
#include "launcher/process_identity.h"
#include "launcher/supervisor_signals.h"
#include "lintel/door_main.h"
#include "nexaverse/busy_door.h"
#include "nexaverse/call_facts.h"
#include "nexaverse/checks.h"
#include "nexaverse/emulator.h"
#include "nexaverse/game.h"
#include "nexaverse/leftovers.h"
#include "nexaverse/self_check.h"
#include "nexaverse/settings.h"
#include "nexaverse_version.h"
#include "platform/base/clock.h"
#include "platform/base/file_owner.h"
#include "platform/base/runtime_error.h"
#include "platform/base/system_calls.h"
#include "platform/line/charset_line.h"
#include "platform/line/serial_ports.h"
#include "universe/config.h"
#include "universe/door_lock.h"

namespace nexaverse {
namespace {

constexpr char kUsage[] =
    "usage: nexaverse [--config FILE] DROP-FILE|NODE-DIRECTORY [TW2002 ARGUMENTS...]\n"
    "       nexaverse --check [--config FILE] [NODE-DIRECTORY]\n"
    "Runs one call of TW2002 across the universes: nexin, the game in the DOS emulator\n"
    "with the caller on its COM1, then nexout. --check tests the whole chain without a\n"
    "caller, one line per step. Settings: FILE (default /etc/nexaverse/nexaverse.conf)\n"
    "and the environment; see nexaverse(1).\n";
constexpr char kVersion[] = "nexaverse (Nexaverse) " NEXAVERSE_VERSION;

// Where the call's lines go: the log, and standard error unless it is the caller's line.
class Reporter {
 public:
  explicit Reporter(const platform::Environment& environment) {
    platform::SystemLinePorts ports(environment);
    stderr_is_caller_ = ports.ChannelReaches(1, launcher::kStandardError);
  }
  // The log NEXAVERSE_LOG names; or the fallback file when it cannot be used, and then the
  // settings error that says why. `node` is where a fallback goes when the call stops
  // before its door directory is known.
  platform::Status OpenLog(const std::string& setting, const std::string& node) {
    launcher::LogPlaces places;
    places.early_folder = node;
    const launcher::LogNotice notice = [quiet = stderr_is_caller_](std::string_view line) {
      if (!quiet) std::cerr << "nexaverse: " << line << std::endl;
    };
    std::optional<std::string> error = LogSettingError(setting);
    if (!error) {
      auto log = launcher::OpenEventLog(setting, places, notice);
      if (log) {
        log_ = std::move(*log);
        return {};
      }
      error = "NEXAVERSE_LOG=" + setting + ": " + log.failure().text();
    }
    log_ =
        launcher::OpenFallbackLog("NEXAVERSE_LOG=" + setting + " cannot be used", places, notice);
    return platform::Failure{*error};
  }
  void SetDoorFolder(const std::string& folder) {
    if (log_) log_->SetDoorFolder(folder);
  }
  void Log(std::string_view line) {
    if (log_) log_->Write(line);
  }
  // A stop before anything ran: the sysop must see it wherever they look.
  void Stop(std::string_view line) {
    Log(line);
    if (!stderr_is_caller_) std::cerr << "nexaverse: " << line << std::endl;
  }

 private:
  std::unique_ptr<launcher::EventLog> log_;
  bool stderr_is_caller_ = false;
};

struct Arguments {
  std::optional<std::string> settings_file;
  std::string drop;
  std::vector<std::string> game_arguments;
};

platform::Result<Arguments> ParseArguments(const std::vector<std::string>& arguments) {
  Arguments parsed;
  size_t next = 0;
  if (next < arguments.size() && arguments[next] == "--config") {
    if (next + 1 >= arguments.size()) return platform::Failure{"--config names no file"};
    parsed.settings_file = arguments[next + 1];
    next += 2;
  } else if (next < arguments.size() && arguments[next].rfind("--config=", 0) == 0) {
    parsed.settings_file = arguments[next].substr(9);
    ++next;
  }
  if (next >= arguments.size()) return platform::Failure{"no drop file or node directory named"};
  parsed.drop = arguments[next++];
  parsed.game_arguments.assign(arguments.begin() + static_cast<long>(next), arguments.end());
  return parsed;
}

// A door run as a child: its standard error goes to the log a line at a time.
class DoorRunner {
 public:
  DoorRunner(Reporter& reporter, std::string folder)
      : reporter_(reporter), folder_(std::move(folder)) {}

  // The door's exit code, or nullopt when it could not be run.
  // `line` stands for the caller's line on the door's standard input and output (-1: ours).
  std::optional<int> Run(const std::string& program, const std::string& config,
                         const platform::Environment& environment, int line = -1) {
    const std::string name = std::filesystem::path(program).filename().string();
    platform::Result<launcher::Pipe> pipe = launcher::MakePipe();
    if (!pipe) {
      reporter_.Log(name + ": " + pipe.failure().text());
      return std::nullopt;
    }
    launcher::Pipe errors = std::move(*pipe);
    launcher::ChildSpec spec;
    spec.argv = {program, config};
    spec.environment = launcher::EnvironmentEntries(environment);
    spec.directory = folder_;
    spec.stdin_fd = line >= 0 ? line : launcher::kStandardInput;
    spec.stdout_fd = line >= 0 ? line : launcher::kStandardOutput;
    spec.stderr_fd = errors.write_end.get();
    spec.dies_with_parent = true;
    auto started = launcher::ChildProcess::Start(spec);
    // The door's copy alone is left, so the pipe ends when the door does.
    errors.write_end.reset();
    if (!started) {
      reporter_.Log(name + ": " + started.failure().text());
      return std::nullopt;
    }
    const std::unique_ptr<launcher::ChildProcess> child = std::move(*started);
    // The door's lines while it runs, then what it left in the pipe; a pipe that fails to
    // read ends them as its end does.
    std::string partial;
    char buffer[4096];
    for (platform::Result<size_t> got =
             platform::Read(errors.read_end.get(), buffer, sizeof buffer);
         got && *got > 0; got = platform::Read(errors.read_end.get(), buffer, sizeof buffer)) {
      partial.append(buffer, *got);
      for (size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1))
        reporter_.Log(partial.substr(0, end));
    }
    if (!partial.empty()) reporter_.Log(partial);
    launcher::ExitStatus status;
    (void)child->WaitFor(-1, status);  // without a time limit it returns once the door has ended
    reporter_.Log(name + " ended: " + status.Describe());
    return status.exited ? status.code : 128 + status.signal;
  }

 private:
  Reporter& reporter_;
  std::string folder_;
};

// One call, as a sequence of steps in the order the call goes. A step that ends the call
// gives its exit code; nullopt goes on to the next.
using StepEnd = std::optional<int>;

// How the game ended, and the port nexout is to find the caller on.
struct GameEnd {
  GameResult result;
  int port;
};

class Call {
 public:
  explicit Call(const platform::Environment& environment)
      : process_environment_(environment), reporter_(environment) {}

  int Run(const std::vector<std::string>& argument_list) {
    if (const StepEnd end = ReadSettings(argument_list)) return *end;
    if (const StepEnd end = ReadDoorsConfig()) return *end;
    RemoveLeftovers();
    NameTheCaller();
    if (const StepEnd end = CheckSetUp()) return *end;
    if (const StepEnd end = TakeLock()) return *end;
    return RunLocked();
  }

 private:
  // The arguments, the log (first, so that every settings error reaches it), the settings
  // and the game's arguments.
  StepEnd ReadSettings(const std::vector<std::string>& argument_list) {
    const platform::Result<Arguments> arguments = ParseArguments(argument_list);
    const std::string settings_path = arguments && arguments->settings_file
                                          ? *arguments->settings_file
                                          : std::string(kDefaultSettingsFile);
    const std::optional<std::string> settings_text = ReadWholeFile(settings_path);
    node_ = arguments ? NodeFolder(arguments->drop) : std::string();
    if (const platform::Status log =
            reporter_.OpenLog(FindLogSetting(settings_text, process_environment_), node_);
        !log)
      return Stop(log.failure().text());
    if (platform::RunningAsRoot())
      reporter_.Log(
          "running as root: the BBS's user is all the door needs; files created in the door "
          "directory are given its owner");
    if (!arguments) return Stop(arguments.failure().text());
    // A node directory the BBS got wrong is said as named, before anything runs: its parent
    // would pass for it, and the drop file be looked for there.
    if (std::error_code unknown; !std::filesystem::exists(arguments->drop, unknown))
      return Stop("the node directory " + arguments->drop +
                  " named on the command line does not exist");
    if (!settings_text && arguments->settings_file)
      return Stop("settings file " + settings_path + " cannot be read");
    platform::Result<Settings> resolved =
        ResolveSettings(settings_text, process_environment_, node_);
    if (!resolved) return Stop(resolved.failure().text());
    settings_ = std::move(*resolved);
    // The doors' standard output is ours, which the BBS logs or hands to the caller.
    settings_.environment[std::string(lintel::kSupervisorSetting)] = "nexaverse";
    if (const auto why = CheckGameArguments(arguments->game_arguments)) return Stop(*why);
    game_arguments_ = arguments->game_arguments;
    return std::nullopt;
  }

  // The doors' configuration, and in it the door directory, which the emulator must reach.
  StepEnd ReadDoorsConfig() {
    platform::DosFiles files(settings_.environment);
    if (const platform::Status read = platform::Attempt([&] {
          config_ = universe::ReadUniverseConfigFile(files, settings_.doors_config);
          door_folder_ = files.HostPath(config_.DoorDirectory);
        });
        !read)
      return Stop("NEXAVERSE_CONFIG=" + settings_.doors_config + ": " + read.failure().text());
    reporter_.SetDoorFolder(door_folder_);
    const std::string& door = config_.DoorDirectory;
    if (door.size() < 3 || door[1] != ':' ||
        !settings_.drives.count(static_cast<char>(door[0] & ~0x20)))
      return Stop("NEXAVERSE_CONFIG=" + settings_.doors_config + ": the door directory " + door +
                  " is not on a mapped drive (LINTEL_DRIVE_<X>), so the emulator cannot reach it");
    return std::nullopt;
  }

  int Stop(const std::string& line) {
    reporter_.Stop(line);
    return kExitSettings;
  }

  // What a call killed before it could tidy up left outside the door directory: its
  // scratch folder, the DOOR.SYS it wrote for the game (which the next caller's game would
  // otherwise take for the BBS's).
  void RemoveLeftovers() {
    for (const std::string& path : RemoveGameDropFile(node_, false))
      reporter_.Log("removed what a killed call left: " + path);
    for (const std::string& path : RemoveLeftoverScratchFolders(ScratchBase()))
      reporter_.Log("removed what a killed call left: " + path);
  }

  // Who calls, for the log; or why the drop file cannot be read, which nexin then reports
  // as the doors do (its error, LINTEL.ERR, its exit code).
  void NameTheCaller() {
    const auto facts = ReadCallFacts(settings_.environment, settings_.doors_config);
    if (!facts) {
      reporter_.Log("call on node " + node_ + " for an unknown caller: " + facts.failure().text());
      return;
    }
    drop_file_read_ = true;
    reporter_.Log("call on node " + node_ + " for " +
                  (facts->UserAlias.empty() ? facts->UserName : facts->UserAlias));
  }

  platform::Environment DoorEnvironment() const {
    platform::Environment environment = settings_.environment;
    environment[std::string(universe::kLockHeldSetting)] = "1";
    return environment;
  }

  // A door of the kit's run in this process, for a notice to the caller before the game.
  int RunKitDoor(const std::function<void(lintel::Door&)>& flow) {
    // A setting missing here is missing for the door, which then says what it lacks.
    if (const platform::Status set = launcher::SetProcessEnvironment(settings_.environment); !set)
      reporter_.Log("the doors' settings cannot be given to the notice: " + set.failure().text());
    std::vector<std::string> storage{"nexaverse", settings_.doors_config};
    std::vector<char*> argv{storage[0].data(), storage[1].data(), nullptr};
    const lintel::DoorProgram program{"nexaverse", kVersion, kUsage,
                                      [this](std::string_view note) { reporter_.Log(note); }};
    return lintel::DoorMain(2, argv.data(), program, flow);
  }

  // The caller is told the game is closed for maintenance.
  void ShowMaintenanceNotice() {
    const int code = RunKitDoor(RunMaintenanceDoor);
    reporter_.Log("maintenance notice shown: " + launcher::ExitStatus{true, code, 0}.Describe());
  }

  // A set-up fault that would keep nexout from mirroring the game's results: the game is
  // not started, the log says why and the caller that the game is closed.
  StepEnd CheckSetUp() {
    const platform::DosFiles files(settings_.environment);
    bool found = false;
    for (const CheckResult& result : CheckGameFiles(files, config_, CheckDepth::kCall)) {
      if (result.ok()) continue;
      found = true;
      reporter_.Stop("the game is closed: " + CheckLine(result));
    }
    if (!found) return std::nullopt;
    ShowMaintenanceNotice();
    return kExitSettings;
  }

  // The game for this call alone: the door directory's lock, at once or after the wait
  // while another call plays.
  StepEnd TakeLock() {
    const int64_t asked_ms = platform::MonotonicNowMs();
    auto lock = universe::TakeDoorLock(door_folder_, universe::LockMode::kExclusive, 0);
    if (!lock) {
      return Stop("the door directory " + door_folder_ +
                  " cannot be locked: " + lock.failure().text());
    }
    lock_ = std::move(*lock);
    if (!lock_ && WaitForTheGame() != GameWait::End::kTaken) return 0;
    const int64_t waited_ms = platform::MonotonicNowMs() - asked_ms;
    reporter_.Log(waited_ms < 100
                      ? std::string("game locked for this call")
                      : "game locked for this call after waiting " +
                            std::to_string((waited_ms + 500) / 1000) + " s for another call");
    return std::nullopt;
  }

  // Another call holds the game: the caller sees so at once and waits, through the kit as
  // a door run in this process, until the lock is ours, the wait runs out, the caller
  // hangs up or the BBS ends the door.
  GameWait::End WaitForTheGame() {
    reporter_.Log("the game is busy with another call: the caller waits up to " +
                  std::to_string(settings_.busy_wait_seconds) + " s");
    GameWait wait;
    wait.wait_seconds = settings_.busy_wait_seconds;
    wait.signalled = [] { return launcher::SupervisorSignalled(); };
    std::string failure;
    wait.try_take = [&] {
      auto taken = universe::TakeDoorLock(door_folder_, universe::LockMode::kExclusive, 0);
      if (!taken) {
        failure = taken.failure().text();
        return false;
      }
      lock_ = std::move(*taken);
      return lock_ != nullptr;
    };
    const int code = RunKitDoor([&](lintel::Door& door) { RunWaitingDoor(door, wait); });
    if (!failure.empty()) reporter_.Log("the lock could not be tried: " + failure);
    LogWaitEnd(wait.end, launcher::ExitStatus{true, code, 0}.Describe());
    // A lock taken as the door ended (a hang-up in its farewell) is given back unused.
    if (wait.end != GameWait::End::kTaken) lock_.reset();
    return wait.end;
  }

  void LogWaitEnd(GameWait::End end, const std::string& ended) {
    switch (end) {
      case GameWait::End::kTaken:
        break;
      case GameWait::End::kTurnedAway:
        reporter_.Log("busy screen shown, caller turned away: " + ended);
        break;
      case GameWait::End::kLeft:
        reporter_.Log(launcher::SupervisorSignalled()
                          ? "the BBS ended the door while the caller waited: " + ended
                          : "the caller hung up while waiting for the game: " + ended);
        break;
    }
  }

  // Under the lock: nexin, the game, nexout. The call's own folder holds the emulator's
  // settings and home, our own drive, and where nexin leaves the caller's character set.
  int RunLocked() {
    auto scratch = ScratchFolder::Make();
    if (!scratch) {
      reporter_.Stop("the game is closed: no scratch folder: " + scratch.failure().text());
      ShowMaintenanceNotice();
      return kExitSettings;
    }
    const std::string charset_file = (*scratch)->path() + "/charset";
    DoorRunner doors(reporter_, door_folder_);
    if (!RemoveOldBatches()) {
      ShowMaintenanceNotice();
      return kExitSettings;
    }
    Game game({settings_, config_, node_, game_arguments_, (*scratch)->path(),
               [this](std::string_view line) { reporter_.Log(line); }});
    // A drop file we could not read, nexin cannot either: no emulator for a nexin bound to fail.
    if (drop_file_read_) game.StartEarly();
    if (const StepEnd end = RunEntryDoor(doors, charset_file)) return *end;
    // The caller was probed once, by nexin: the game and nexout take its finding.
    const platform::Charset charset = CallersCharset(charset_file);
    if (!BatchWritten()) {
      reporter_.Log("the caller left before the game started");
      return 0;
    }
    return RunExitDoor(doors, PlayGame(game, charset), charset);
  }

  std::string BatchPath() const {
    platform::DosFiles files(settings_.environment);
    return files.HostPath(config_.DoorDirectory + kBatchName);
  }

  bool BatchWritten() const {
    std::error_code unknown;  // a batch that cannot be looked at cannot be run either
    return std::filesystem::exists(BatchPath(), unknown);
  }

  // What earlier games left: only a batch file this call's nexin wrote may start the game.
  // Only a batch file this call's nexin wrote may start the game: an old tw2002.bat that
  // stays would start the last caller's game should this caller leave during nexin.
  bool RemoveOldBatches() {
    RemoveGameBatches(settings_, config_, [this](std::string_view line) { reporter_.Log(line); });
    std::error_code failure;
    if (std::filesystem::remove(BatchPath(), failure) || !failure) return true;
    reporter_.Stop("the game is closed: the last call's " + BatchPath() +
                   " cannot be removed: " + failure.message());
    return false;
  }

  // nexin, which leaves the caller's character set in `charset_file`; the call ends when it
  // could not run or failed.
  StepEnd RunEntryDoor(DoorRunner& doors, const std::string& charset_file) {
    platform::Environment environment = DoorEnvironment();
    environment[std::string(platform::kCharsetFileSetting)] = charset_file;
    const std::optional<int> entry =
        doors.Run(launcher::ProgramBeside("nexin"), settings_.doors_config, environment);
    if (!entry) return kExitSettings;
    if (*entry != 0) {
      reporter_.Log("nexin failed: the game is not started");
      return *entry;
    }
    return std::nullopt;
  }

  platform::Charset CallersCharset(const std::string& charset_file) {
    const platform::ChosenCharset chosen = platform::ReadCharsetChoice(charset_file);
    if (!chosen.notice.empty()) reporter_.Log(chosen.notice);
    return chosen.charset;
  }

  // The game, with the caller's facts read again after nexin, which wrote the drop file back
  // with the minutes it left. A game that could not start is told to the caller.
  GameEnd PlayGame(Game& game, platform::Charset charset) {
    platform::Result<lintel::CallRecord> read =
        ReadCallFacts(settings_.environment, settings_.doors_config);
    std::optional<lintel::CallRecord> facts;
    if (read) {
      facts = std::move(*read);
    } else {
      reporter_.Log("the caller's facts are unknown (" + read.failure().text() +
                    "): port 1, no time limit");
    }
    const int port = facts && facts->LocalMode == 0 && facts->ComPort > 0 ? facts->ComPort : 1;
    const GameResult end = game.Play(std::move(facts), charset);
    if (end == GameResult::kNotStarted) {
      const int code = RunKitDoor(RunNotStartedDoor);
      reporter_.Log("told the caller the game could not start: " +
                    launcher::ExitStatus{true, code, 0}.Describe());
    }
    return {end, port};
  }

  // nexout in the caller's character set. A caller who is gone (or who stopped reading, or
  // whom the BBS ended) could hold its screens for ever: it is given a line that has hung
  // up, and does its file work at once.
  int RunExitDoor(DoorRunner& doors, GameEnd game, platform::Charset charset) {
    platform::Environment environment = DoorEnvironment();
    environment["LINTEL_CHARSET"] = std::string(platform::CharsetLabel(charset));
    platform::UniqueFd gone_line;
    if (game.result == GameResult::kCallerGone) {
      if (auto hung_up = launcher::HungUpLine()) {
        gone_line = std::move(*hung_up);
        environment["LINTEL_COM" + std::to_string(game.port)] = "stdio";
      } else {
        reporter_.Log("nexout keeps the caller's line: " + hung_up.failure().text());
      }
    }
    return doors
        .Run(launcher::ProgramBeside("nexout"), settings_.doors_config, environment,
             gone_line.get())
        .value_or(kExitSettings);
  }

  platform::Environment process_environment_;
  Reporter reporter_;
  Settings settings_;
  universe::UniverseConfig config_;
  std::string door_folder_;
  std::unique_ptr<universe::DoorLock> lock_;
  std::string node_;
  std::vector<std::string> game_arguments_;
  bool drop_file_read_ = false;  // before the lock: the caller is known
};

}  // namespace

int RunNexaverse(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
    std::cout << (arguments[0] == "--help" ? kUsage : std::string(kVersion) + "\n");
    return 0;
  }
  launcher::InstallSupervisorSignals();
  if (!arguments.empty() && arguments[0] == "--check") {
    return RunSelfCheck({arguments.begin() + 1, arguments.end()}, platform::ProcessEnvironment(),
                        std::cout);
  }
  Call call(platform::ProcessEnvironment());
  return call.Run(arguments);
}

}  // namespace nexaverse
