#include "nexaverse/call.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "lintel/config_file.h"
#include "lintel/door_main.h"
#include "lintel/errors.h"
#include "lintel/getsys.h"
#include "nexaverse/busy_door.h"
#include "nexaverse/emulator.h"
#include "nexaverse/game_drop_file.h"
#include "nexaverse/settings.h"
#include "nexaverse_version.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/door_lock.h"
#include "platform/event_log.h"
#include "platform/game_link.h"
#include "platform/keyboard.h"
#include "platform/runtime_error.h"
#include "platform/screen.h"
#include "platform/serial_ports.h"
#include "platform/supervisor_signals.h"
#include "universe/config.h"

namespace nexaverse {
namespace {

constexpr char kUsage[] =
    "usage: nexaverse [--config FILE] DROP-FILE|NODE-DIRECTORY [TW2002 ARGUMENTS...]\n"
    "Runs one call of TW2002 across the universes: nexin, the game in the DOS emulator\n"
    "with the caller on its COM1, then nexout. Settings: FILE (default\n"
    "/etc/nexaverse/nexaverse.conf) and the environment; see nexaverse(1).\n";
constexpr char kVersion[] = "nexaverse (Nexaverse) " NEXAVERSE_VERSION;
constexpr char kBatchName[] = "tw2002.bat";
// A game may run this much longer than the caller's time left before it is ended.
constexpr int64_t kOvertimeMinutes = 5;
// Without the drop file's minutes, the longest a game may run.
constexpr int64_t kNoLimitMinutes = 24 * 60;

// Where the call's lines go: the log, and standard error unless it is the caller's line.
class Reporter {
 public:
  explicit Reporter(const platform::Environment& environment) {
    platform::SystemLinePorts ports(environment);
    stderr_is_caller_ = ports.ChannelReaches(1, STDERR_FILENO);
  }
  void set_log(std::unique_ptr<platform::EventLog> log) { log_ = std::move(log); }
  void Log(std::string_view line) {
    if (log_) log_->Write(line);
  }
  // A stop before anything ran: the sysop must see it wherever they look.
  void Stop(std::string_view line) {
    Log(line);
    if (!stderr_is_caller_) std::cerr << "nexaverse: " << line << std::endl;
  }

 private:
  std::unique_ptr<platform::EventLog> log_;
  bool stderr_is_caller_ = false;
};

struct Arguments {
  std::optional<std::string> settings_file;
  std::string drop;
  std::vector<std::string> game_arguments;
};

std::optional<Arguments> ParseArguments(const std::vector<std::string>& arguments,
                                        std::string& error) {
  Arguments parsed;
  size_t next = 0;
  if (next < arguments.size() && arguments[next] == "--config") {
    if (next + 1 >= arguments.size()) {
      error = "--config names no file";
      return std::nullopt;
    }
    parsed.settings_file = arguments[next + 1];
    next += 2;
  } else if (next < arguments.size() && arguments[next].rfind("--config=", 0) == 0) {
    parsed.settings_file = arguments[next].substr(9);
    ++next;
  }
  if (next >= arguments.size()) {
    error = "no drop file or node directory named";
    return std::nullopt;
  }
  parsed.drop = arguments[next++];
  parsed.game_arguments.assign(arguments.begin() + static_cast<long>(next), arguments.end());
  return parsed;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The node directory: the folder named, or the one that holds the drop file named.
std::string NodeFolder(const std::string& drop) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(drop, error);
  if (error) return {};
  if (!std::filesystem::is_directory(path, error)) path = path.parent_path();
  return path.lexically_normal().string();
}

std::vector<std::string> EnvironmentList(const platform::Environment& environment) {
  std::vector<std::string> list;
  for (const auto& [key, value] : environment) list.push_back(key + "=" + value);
  return list;
}

// The caller's facts after nexin: the port the BBS named and the minutes left.
std::optional<lintel::CallRecord> ReadCallFacts(const platform::Environment& environment,
                                                const std::string& config, std::string& why) {
  platform::SystemClock clock;
  platform::DosFiles files(environment);
  platform::SystemLinePorts ports(environment);
  platform::NoKeyboard keyboard(clock);
  platform::Screen screen;
  lintel::DoorHost host{files, clock, ports, keyboard, screen, config};
  lintel::Door door(host);
  try {
    lintel::ReadKitConfig(door, config);
    lintel::ReadDropFile(door);
  } catch (const platform::RuntimeError& failure) {
    why = failure.what();
    return std::nullopt;
  } catch (const lintel::ProgramEnd&) {
    why = "the drop file could not be read";
    return std::nullopt;
  }
  door.call.LocalMode = door.call.ConnectSpeed == "LOCAL" ? 1 : 0;
  return door.call;
}

// A door run as a child: its standard error goes to the log a line at a time.
class DoorRunner {
 public:
  DoorRunner(Reporter& reporter, const platform::Environment& environment, std::string folder)
      : reporter_(reporter),
        environment_(EnvironmentList(environment)),
        folder_(std::move(folder)) {}

  // The door's exit code, or nullopt when it could not be run.
  std::optional<int> Run(const std::string& program, const std::string& config) {
    const std::string name = std::filesystem::path(program).filename().string();
    const platform::Result<platform::Pipe> pipe = platform::MakePipe();
    if (!pipe) {
      reporter_.Log(name + ": " + pipe.failure().text());
      return std::nullopt;
    }
    platform::Pipe errors = *pipe;
    platform::ChildSpec spec;
    spec.argv = {program, config};
    spec.environment = environment_;
    spec.directory = folder_;
    spec.stdin_fd = STDIN_FILENO;
    spec.stdout_fd = STDOUT_FILENO;
    spec.stderr_fd = errors.write_end;
    spec.dies_with_parent = true;
    auto started = platform::ChildProcess::Start(spec);
    platform::CloseDescriptor(errors.write_end);
    if (!started) {
      platform::CloseDescriptor(errors.read_end);
      reporter_.Log(name + ": " + started.failure().text());
      return std::nullopt;
    }
    const std::unique_ptr<platform::ChildProcess> child = std::move(*started);
    // The door's lines while it runs, then what it left in the pipe.
    std::string partial;
    char buffer[4096];
    ssize_t got;
    while ((got = read(errors.read_end, buffer, sizeof buffer)) != 0) {
      if (got < 0) {
        if (errno == EINTR) continue;
        break;
      }
      partial.append(buffer, static_cast<size_t>(got));
      for (size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1))
        reporter_.Log(partial.substr(0, end));
    }
    if (!partial.empty()) reporter_.Log(partial);
    platform::CloseDescriptor(errors.read_end);
    platform::ExitStatus status;
    (void)child->WaitFor(-1, status);  // without a time limit it returns once the door has ended
    reporter_.Log(name + " ended: " + status.Describe());
    return status.exited ? status.code : 128 + status.signal;
  }

 private:
  Reporter& reporter_;
  std::vector<std::string> environment_;
  std::string folder_;
};

// A folder of our own for the emulator's settings and home, gone at the end of the call.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/nexaverse.XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;  // a folder left in /tmp harms nothing
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  return static_cast<bool>(file.flush());
}

// Files written for one game (the game's DOOR.SYS, the batch copies), removed after it
// whichever way it ends; a leftover would only be rewritten by the next call.
class GameFiles {
 public:
  GameFiles() = default;
  GameFiles(const GameFiles&) = delete;
  GameFiles& operator=(const GameFiles&) = delete;
  ~GameFiles() {
    for (const std::string& path : paths_) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  }
  void Add(std::string host_path) { paths_.push_back(std::move(host_path)); }

 private:
  std::vector<std::string> paths_;
};

class Call {
 public:
  explicit Call(const platform::Environment& environment)
      : process_environment_(environment), reporter_(environment) {}

  int Run(const std::vector<std::string>& argument_list) {
    std::string error;
    const std::optional<Arguments> arguments = ParseArguments(argument_list, error);
    if (!arguments) return Stop(error);
    const std::string settings_path = arguments->settings_file.value_or(kDefaultSettingsFile);
    const std::optional<std::string> settings_text = ReadWholeFile(settings_path);
    if (!settings_text && arguments->settings_file)
      return Stop("settings file " + settings_path + " cannot be read");
    const std::string node = NodeFolder(arguments->drop);
    node_ = node;
    std::optional<Settings> resolved =
        ResolveSettings(settings_text, process_environment_, node, error);
    if (!resolved) return Stop(error);
    settings_ = std::move(*resolved);
    auto log = platform::OpenEventLog(settings_.log);
    if (!log) return Stop("NEXAVERSE_LOG=" + settings_.log + ": " + log.failure().text());
    reporter_.set_log(std::move(*log));
    if (const auto why = CheckGameArguments(arguments->game_arguments)) return Stop(*why);
    game_arguments_ = arguments->game_arguments;

    platform::DosFiles files(settings_.environment);
    try {
      config_ = universe::ReadUniverseConfigFile(files, settings_.doors_config);
      door_folder_ = files.HostPath(config_.DoorDirectory);
    } catch (const platform::RuntimeError& failure) {
      return Stop("NEXAVERSE_CONFIG=" + settings_.doors_config + ": " + failure.what());
    }
    const std::string& door = config_.DoorDirectory;
    if (door.size() < 3 || door[1] != ':' ||
        !settings_.drives.count(static_cast<char>(door[0] & ~0x20)))
      return Stop("NEXAVERSE_CONFIG=" + settings_.doors_config + ": the door directory " + door +
                  " is not on a mapped drive (LINTEL_DRIVE_<X>), so the emulator cannot reach it");

    std::string caller = "unknown caller";
    if (auto facts = ReadCallFacts(settings_.environment, settings_.doors_config, error))
      caller = facts->UserAlias.empty() ? facts->UserName : facts->UserAlias;
    reporter_.Log("call on node " + node + " for " + caller);

    const int64_t asked_ms = platform::MonotonicNowMs();
    const auto lock = platform::DoorLock::Take(door_folder_, platform::LockMode::kExclusive,
                                               settings_.busy_wait_seconds * 1000);
    if (!lock) {
      return Stop("the door directory " + door_folder_ +
                  " cannot be locked: " + lock.failure().text());
    }
    if (!*lock) return TurnAwayBusy();
    const int64_t waited_ms = platform::MonotonicNowMs() - asked_ms;
    reporter_.Log(waited_ms < 100
                      ? std::string("game locked for this call")
                      : "game locked for this call after waiting " +
                            std::to_string((waited_ms + 500) / 1000) + " s for another call");
    return RunLocked();
  }

 private:
  int Stop(const std::string& line) {
    reporter_.Stop(line);
    return kExitSettings;
  }

  std::string DoorProgram(const std::string& name) const {
    const std::string folder = platform::OwnProgramFolder();
    const std::string beside = folder + "/" + name;
    return !folder.empty() && access(beside.c_str(), X_OK) == 0 ? beside : name;
  }

  platform::Environment DoorEnvironment() const {
    platform::Environment environment = settings_.environment;
    environment[std::string(platform::kLockHeldSetting)] = "1";
    return environment;
  }

  int TurnAwayBusy() {
    reporter_.Log("the game is busy with another call: caller turned away");
    // The kit's own start and end, as a door run in this process.
    const std::string config = settings_.doors_config;
    for (const auto& [key, value] : settings_.environment) setenv(key.c_str(), value.c_str(), 1);
    std::vector<std::string> storage{"nexaverse", config};
    std::vector<char*> argv{storage[0].data(), storage[1].data(), nullptr};
    const lintel::DoorProgram program{"nexaverse", kVersion, kUsage};
    const int code = lintel::DoorMain(2, argv.data(), program, RunBusyDoor);
    reporter_.Log("busy screen shown: " + platform::ExitStatus{true, code, 0}.Describe());
    return code;
  }

  std::string BatchPath() const {
    platform::DosFiles files(settings_.environment);
    return files.HostPath(config_.DoorDirectory + kBatchName);
  }

  int RunLocked() {
    DoorRunner doors(reporter_, DoorEnvironment(), door_folder_);
    // Only a batch file this call's nexin wrote may start the game.
    std::error_code ignored;
    std::filesystem::remove(BatchPath(), ignored);
    const std::optional<int> entry = doors.Run(DoorProgram("nexin"), settings_.doors_config);
    if (!entry) return kExitSettings;
    if (*entry != 0) {
      reporter_.Log("nexin failed: the game is not started");
      return *entry;
    }
    if (!std::filesystem::exists(BatchPath(), ignored)) {
      reporter_.Log("the caller left before the game started");
      return 0;
    }
    RunGame();
    const std::optional<int> wormhole = doors.Run(DoorProgram("nexout"), settings_.doors_config);
    return wormhole.value_or(kExitSettings);
  }

  // The game in the emulator; whatever happens in it, nexout runs after.
  void RunGame() {
    if (platform::SupervisorSignalled()) {
      reporter_.Log("the caller hung up before the game started");
      return;
    }
    // Read again after nexin, which wrote the drop file back with the minutes it left.
    std::string why;
    const std::optional<lintel::CallRecord> facts =
        ReadCallFacts(settings_.environment, settings_.doors_config, why);
    if (!facts)
      reporter_.Log("the caller's facts are unknown (" + why + "): port 1, no time limit");
    GameFiles written;
    platform::DosFiles files(settings_.environment);
    if (facts) {
      try {
        if (const auto game_drop_file = WriteGameDropFile(files, *facts, node_)) {
          written.Add(*game_drop_file);
          reporter_.Log("DOOR.SYS written for the game: " + *game_drop_file);
        }
      } catch (const platform::RuntimeError& failure) {
        reporter_.Log(std::string("no DOOR.SYS for the game: ") + failure.what());
      }
    }

    GameSetup setup;
    setup.drives = settings_.drives;
    setup.door_directory = config_.DoorDirectory;
    setup.game_arguments = game_arguments_;
    setup.dos_shell = settings_.dos_shell;
    setup.batch_name = setup.dos_shell.empty() ? kDerivedBatchName : kBatchName;
    if (setup.dos_shell.empty() &&
        !WriteForGame(
            files, kDerivedBatchName,
            [&] { return DerivedBatch(files.ReadLines(config_.DoorDirectory + kBatchName, 64)); },
            written)) {
      return;
    }

    // The emulator's COM1: DOSBox connects to a loopback port, DOSEMU2 opens a pty.
    ScratchFolder scratch;
    if (scratch.path().empty()) {
      reporter_.Log("the game cannot start: no scratch folder");
      return;
    }
    const bool dosbox = settings_.emulator == Emulator::kDosbox;
    std::unique_ptr<platform::GameListener> listener;
    int pty_master = -1, pty_slave = -1;
    // Whatever way the game ends, the pty goes with it (the link closes the master itself).
    struct PtyEnds {
      int& master;
      int& slave;
      ~PtyEnds() {
        platform::CloseDescriptor(master);
        platform::CloseDescriptor(slave);
      }
    } pty_ends{pty_master, pty_slave};
    std::string config_file;
    if (dosbox) {
      auto opened = platform::GameListener::Open();
      if (!opened) {
        reporter_.Log("the game cannot start: " + opened.failure().text());
        return;
      }
      listener = std::move(*opened);
      setup.com1_port = listener->port();
      config_file = scratch.path() + "/dosbox.conf";
      if (!WriteTextFile(config_file, DosboxConfig(setup))) {
        reporter_.Log("the game cannot start: " + config_file + " cannot be written");
        return;
      }
    } else {
      if (!WriteForGame(
              files, kLauncherName, [&] { return LaunchLines(setup); }, written))
        return;
      const platform::Result<platform::GamePty> pty = platform::OpenGamePty();
      if (!pty) {
        reporter_.Log("the game cannot start: " + pty.failure().text());
        return;
      }
      pty_master = pty->master;
      pty_slave = pty->slave;
      setup.com1_device = pty->slave_path;
    }

    // The caller's line, without the character set: the game's bytes pass unchanged.
    platform::Environment line_environment = settings_.environment;
    line_environment.erase("LINTEL_CHARSET");
    platform::SystemLinePorts ports(line_environment);
    ports.set_note([&](std::string_view note) { reporter_.Log(note); });
    const int port = facts && facts->LocalMode == 0 && facts->ComPort > 0 ? facts->ComPort : 1;
    platform::LineSettings line_settings;
    // A drop file that names the line (DOOR32.SYS's socket handle) names it for the game too.
    if (facts) line_settings.channel = facts->LineChannel;
    std::unique_ptr<platform::Line> line;
    if (auto opened = ports.Open(port, line_settings)) {
      line = std::move(*opened);
    } else {
      reporter_.Log("the caller's line (port " + std::to_string(port) +
                    ") cannot be opened: " + opened.failure().text());
    }

    platform::Environment emulator_environment = settings_.environment;
    // Headless and silent, and a home of its own so that no user's settings apply.
    emulator_environment["SDL_VIDEODRIVER"] = "dummy";
    emulator_environment["SDL_AUDIODRIVER"] = "dummy";
    emulator_environment["HOME"] = scratch.path();
    const platform::Result<platform::Pipe> pipe = platform::MakePipe();
    if (!pipe) {
      reporter_.Log("the game cannot start: " + pipe.failure().text());
      return;
    }
    platform::Pipe output = *pipe;
    platform::ChildSpec spec;
    spec.argv = EmulatorCommand(settings_, setup, config_file);
    spec.environment = EnvironmentList(emulator_environment);
    spec.directory = scratch.path();
    spec.stdout_fd = output.write_end;
    spec.stderr_fd = output.write_end;
    spec.own_process_group = true;
    spec.dies_with_parent = true;
    spec.only_standard_descriptors = true;
    auto started = platform::ChildProcess::Start(spec);
    platform::CloseDescriptor(output.write_end);
    if (!started) {
      platform::CloseDescriptor(output.read_end);
      reporter_.Log("the emulator cannot start: " + started.failure().text());
      return;
    }
    const std::unique_ptr<platform::ChildProcess> emulator = std::move(*started);
    platform::GameLinkTimes times;
    const int64_t minutes = facts ? facts->MinutesLeftAtStart + kOvertimeMinutes : kNoLimitMinutes;
    times.limit_ms = std::max<int64_t>(minutes, 1) * 60 * 1000;
    reporter_.Log("emulator started (pid " + std::to_string(emulator->pid()) + "), COM1 on " +
                  (dosbox ? "127.0.0.1:" + std::to_string(setup.com1_port) : setup.com1_device) +
                  ", at most " + std::to_string(minutes) + " minutes");
    const platform::GameLinkHooks hooks{[&](std::string_view event) { reporter_.Log(event); },
                                        [] { return platform::SupervisorSignalled(); },
                                        platform::MonotonicNowMs};
    // The game starts on a line of its own below nexin's last screen.
    const platform::GameOutcome outcome = platform::RunGameLink(
        line.get(), {.listener = listener.get(), .linked = std::exchange(pty_master, -1)},
        *emulator, output.read_end, times, hooks, {.before_first_output = "\r\n"});
    if (line) line->Close();
    reporter_.Log("emulator ended: " + outcome.status.Describe() +
                  (outcome.caller_left ? ", after the caller hung up" : "") +
                  (outcome.time_up ? ", after the caller's time was up" : ""));
  }

  // Writes a batch file the game runs into the door directory, to be removed after the
  // game; false, logged, when it cannot be written.
  bool WriteForGame(const platform::DosFiles& files, std::string_view name,
                    const std::function<std::vector<std::string>()>& lines, GameFiles& written) {
    const std::string dos_path = config_.DoorDirectory + std::string(name);
    try {
      files.ReplaceText(dos_path, lines());
      written.Add(files.HostPath(dos_path));
      return true;
    } catch (const platform::RuntimeError& failure) {
      reporter_.Log(std::string("the game cannot start: ") + failure.what());
      return false;
    }
  }

  platform::Environment process_environment_;
  Reporter reporter_;
  Settings settings_;
  universe::UniverseConfig config_;
  std::string door_folder_;
  std::string node_;
  std::vector<std::string> game_arguments_;
};

}  // namespace

int RunNexaverse(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
    std::cout << (arguments[0] == "--help" ? kUsage : std::string(kVersion) + "\n");
    return 0;
  }
  platform::InstallSupervisorSignals();
  Call call(platform::ProcessEnvironment());
  return call.Run(arguments);
}

}  // namespace nexaverse
