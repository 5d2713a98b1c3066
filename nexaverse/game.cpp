#include "nexaverse/game.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "launcher/child_process.h"
#include "launcher/game_link.h"
#include "launcher/own_files.h"
#include "launcher/supervisor_signals.h"
#include "nexaverse/copy_back.h"
#include "nexaverse/dial_program.h"
#include "nexaverse/emulator.h"
#include "nexaverse/game_drop_file.h"
#include "nexaverse/leftovers.h"
#include "platform/base/clock.h"
#include "platform/base/runtime_error.h"
#include "platform/base/unique_fd.h"
#include "platform/line/serial_ports.h"

namespace nexaverse {
namespace {

// A game may run this much longer than the caller's time left before it is ended.
constexpr int64_t kOvertimeMinutes = 5;
// Without the drop file's minutes, the longest a game may run.
constexpr int64_t kNoLimitMinutes = 24 * 60;
// nexin's batch file is twelve lines; anything much longer is not nexin's.
constexpr size_t kBatchLineLimit = 64;
// The batch files written for the game, by the emulator path that runs them.
constexpr std::string_view kGameBatches[] = {kDerivedBatchName, kLauncherName};

// How long an emulator that never got the game's files has to end after SIGTERM.
constexpr int kUnusedEmulatorEndMs = 5000;

}  // namespace

// The steps of one game, each logging why when it cannot go on; the destructor ends an
// emulator that was never let go and removes what the game wrote, whichever step it ended
// at.
class GameRun {
 public:
  explicit GameRun(GameCall call)
      : call_(std::move(call)), settings_(call_.settings), files_(call_.settings.environment) {
    DescribeSetup();
  }
  ~GameRun() {
    EndUnusedEmulator();
    RemoveWritten();
  }
  GameRun(const GameRun&) = delete;
  GameRun& operator=(const GameRun&) = delete;

  void StartEarly() {
    if (dosbox()) early_start_failed_ = !StartEmulator();
  }

  // Nothing of the game is left when it returns, so that nexout runs on its own.
  GameResult Play(std::optional<lintel::CallRecord> facts, platform::Charset charset) {
    facts_ = std::move(facts);
    charset_ = charset;
    const GameResult end = PlayGame();
    EndUnusedEmulator();
    RemoveWritten();
    return end;
  }

 private:
  GameResult PlayGame() {
    if (launcher::SupervisorSignalled()) {
      call_.log("the caller hung up before the game started");
      return GameResult::kCallerGone;
    }
    if (!PrepareGame()) return GameResult::kNotStarted;
    OpenCallerLine();
    const GameResult end = Link();
    FinishBatch();
    return end;
  }

  bool CannotStart(const std::string& why) {
    call_.log("the game cannot start: " + why);
    return false;
  }

  // DOSBox is started first (during nexin when it could be) and waits for the go-mark, so
  // it never sees the game's files half written; DOSEMU2 runs the batch as it starts, so it
  // starts once they are written.
  bool PrepareGame() {
    if (early_start_failed_) return false;
    if (dosbox() && !emulator_ && !StartEmulator()) return false;
    WriteGameDropFile();
    if (!ReadCopyBackPlan() || !WriteBatches()) return false;
    return dosbox() ? LetEmulatorGo() : StartEmulator();
  }

  // Where the game runs and what it is given, for the batches and the emulator's settings.
  void DescribeSetup() {
    setup_.drives = settings_.drives;
    setup_.door_directory = call_.config.DoorDirectory;
    setup_.game_arguments = call_.game_arguments;
    setup_.dos_shell = settings_.dos_shell;
    setup_.batch_name = dosbox() ? kDerivedBatchName : kBatchName;
    if (!dosbox()) return;
    setup_.com1 = settings_.com1;
    setup_.own_drive = settings_.own_drive;
    setup_.own_folder = call_.scratch_folder;
    setup_.batch_start = BatchStart::kOnGoMark;
  }

  bool StartEmulator() {
    return OpenComPort() && WriteEmulatorSettings() && StartEmulatorProcess();
  }

  // The game's files are whole: DOSBox, waiting on our own drive, goes on to the batch.
  bool LetEmulatorGo() {
    const platform::Status written =
        launcher::WriteOwnFile(call_.scratch_folder + "/" + kGoMark, "");
    if (!written) return CannotStart(written.failure().text());
    call_.log("the game's files are written: the emulator goes on");
    return true;
  }

  // nexin failed, the caller left, or the game's files could not be written: the emulator,
  // still waiting for the go-mark, has copied nothing in and run nothing.
  void EndUnusedEmulator() {
    if (!emulator_ || emulator_->ended()) return;
    const launcher::ExitStatus status = emulator_->End(kUnusedEmulatorEndMs);
    call_.log("the emulator was ended before the game: " + status.Describe());
  }

  // A BBS that gave DOOR32.SYS gets a DOOR.SYS beside it for the DOS game, marked as ours.
  void WriteGameDropFile() {
    if (!facts_) return;
    const auto written = platform::Attempt(
        [&] { return nexaverse::WriteGameDropFile(files_, *facts_, call_.node_folder); });
    if (!written) {
      call_.log("no DOOR.SYS for the game: " + written.failure().text());
      return;
    }
    const std::optional<std::string>& path = *written;
    if (!path) return;
    drop_file_written_ = true;
    call_.log("DOOR.SYS written for the game: " + *path);
    if (const platform::Status marked = MarkGameDropFile(call_.node_folder, *path); !marked)
      call_.log("the game's DOOR.SYS is not marked as ours: " + marked.failure().text());
  }

  // The emulator's COM1: DOSBox connects to a loopback port, DOSEMU2 opens a pty.
  bool OpenComPort() {
    if (dosbox()) {
      auto opened = launcher::GameListener::Open();
      if (!opened) return CannotStart(opened.failure().text());
      listener_ = std::move(*opened);
      setup_.com1_port = listener_->port();
      // It dials the modem, and waits for the go-mark on either COM1.
      return CopyDialProgram();
    }
    platform::Result<launcher::GamePty> pty = launcher::OpenGamePty();
    if (!pty) return CannotStart(pty.failure().text());
    pty_master_ = std::move(pty->master);
    pty_slave_ = std::move(pty->slave);
    setup_.com1_device = pty->slave_path;
    return true;
  }

  // Our dial program, in the root of our own drive.
  bool CopyDialProgram() {
    const std::optional<std::string> dial = FindDialProgram();
    if (!dial) return CannotStart(std::string(kDialProgramName) + " is not installed");
    const auto copied = platform::Attempt(
        [&] { return files_.CopyFile(*dial, call_.scratch_folder + "/" + kDialProgramName); });
    if (!copied) return CannotStart(copied.failure().text());
    return true;
  }

  // Read before the game, which could write the door directory: the copy-back as nexin
  // wrote it, for nexaverse to carry out should the batch not get to it.
  bool ReadCopyBackPlan() {
    if (!dosbox()) return true;  // no marks to say where DOSEMU2's batch got to
    platform::Result<CopyBackPlan> plan = ReadBatchCopyBack(files_, call_.config.DoorDirectory);
    if (!plan) return CannotStart(plan.failure().text());
    copy_back_ = std::move(*plan);
    return true;
  }

  bool WriteBatches() {
    const auto batch = platform::Attempt(
        [&] { return files_.ReadLines(call_.config.DoorDirectory + kBatchName, kBatchLineLimit); });
    if (!batch) return CannotStart(batch.failure().text());
    if (dosbox()) {
      const auto derived = DerivedBatch(*batch, setup_);
      if (!derived) return CannotStart(kBatchName + std::string(": ") + derived.failure().text());
      return WriteBatch(kDerivedBatchName, *derived);
    }
    // DOSEMU2 runs tw2002.bat itself, through its DOS shell or as a copy without COPY's
    // /V in its own.
    if (setup_.dos_shell.empty()) {
      setup_.batch_name = kDerivedBatchName;
      if (!WriteBatch(kDerivedBatchName, DerivedBatch(*batch))) return false;
    }
    return WriteBatch(kLauncherName, LaunchLines(setup_));
  }

  // A batch file of ours in the door directory, made anew, never through a planted link.
  bool WriteBatch(std::string_view name, const std::vector<std::string>& lines) {
    const auto host = platform::Attempt(
        [&] { return files_.HostPath(call_.config.DoorDirectory + std::string(name)); });
    if (!host) return CannotStart(host.failure().text());
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    const platform::Status written = launcher::WriteOwnFile(*host, text);
    written_.push_back(*host);
    if (!written) return CannotStart(written.failure().text());
    return true;
  }

  bool WriteEmulatorSettings() {
    if (!dosbox()) return true;
    if (const auto problem = DosboxSetupProblem(setup_)) return CannotStart(*problem);
    emulator_settings_ = call_.scratch_folder + "/dosbox.conf";
    const platform::Status written =
        launcher::WriteOwnFile(emulator_settings_, DosboxConfig(setup_));
    if (!written) return CannotStart(written.failure().text());
    return true;
  }

  // The caller's line, without the character set: the game's bytes pass unchanged.
  void OpenCallerLine() {
    platform::Environment line_environment = settings_.environment;
    line_environment.erase("LINTEL_CHARSET");
    platform::SystemLinePorts ports(line_environment);
    ports.set_note([this](std::string_view note) { call_.log(note); });
    const auto& facts = facts_;
    const int port = facts && facts->LocalMode == 0 && facts->ComPort > 0 ? facts->ComPort : 1;
    platform::LineSettings line_settings;
    // A drop file that names the line (DOOR32.SYS's socket handle) names it for the game too.
    if (facts) line_settings.channel = facts->LineChannel;
    if (auto opened = ports.Open(port, line_settings)) {
      line_ = std::move(*opened);
    } else {
      call_.log("the caller's line (port " + std::to_string(port) +
                ") cannot be opened: " + opened.failure().text());
    }
  }

  bool StartEmulatorProcess() {
    platform::Result<StartedEmulator> started =
        nexaverse::StartEmulator(settings_, setup_, emulator_settings_, call_.scratch_folder);
    if (!started) {
      call_.log("the emulator cannot start: " + started.failure().text());
      return false;
    }
    emulator_ = std::move(started->process);
    output_ = std::move(started->output);
    call_.log("emulator started (pid " + std::to_string(emulator_->pid()) + ")" +
              (dosbox() ? ": it waits for the game's files" : ""));
    return true;
  }

  GameResult Link() {
    launcher::GameLinkTimes times;
    const int64_t minutes =
        facts_ ? facts_->MinutesLeftAtStart + kOvertimeMinutes : kNoLimitMinutes;
    times.limit_ms = std::max<int64_t>(minutes, 1) * 60 * 1000;
    call_.log("the game's COM1 on " +
              (dosbox() ? "127.0.0.1:" + std::to_string(setup_.com1_port) : setup_.com1_device) +
              ", at most " + std::to_string(minutes) + " minutes");
    const launcher::GameLinkHooks hooks{[this](std::string_view event) { call_.log(event); },
                                        [] { return launcher::SupervisorSignalled(); },
                                        platform::MonotonicNowMs};
    // The game starts on a line of its own, after nexin's title.
    const launcher::GameLinkOptions options{.charset = charset_, .before_first_output = "\r\n"};
    const launcher::GameOutcome outcome = launcher::RunGameLink(
        line_.get(), {.listener = listener_.get(), .linked = std::move(pty_master_)}, *emulator_,
        std::move(output_), times, hooks, options);
    if (line_) line_->Close();
    call_.log("emulator ended: " + outcome.status.Describe() +
              (outcome.caller_left ? ", after the caller hung up" : "") +
              (outcome.time_up ? ", after the caller's time was up" : ""));
    if (outcome.most_queued_to_caller >= launcher::kGameLinkQueueLimit)
      call_.log("the caller took the game's output more slowly than it came: " +
                std::to_string(outcome.most_queued_to_caller) + " bytes held for them at most");
    if (outcome.caller_left) return GameResult::kCallerGone;
    if (!outcome.connected && dosbox()) {
      call_.log(setup_.com1 == Com1::kModem
                    ? "the game's COM1 was never linked: the dial failed (see the emulator's "
                      "lines above)"
                    : "the game's COM1 was never linked (see the emulator's lines above)");
      return GameResult::kNotStarted;
    }
    // A pseudo-terminal is linked from the start: an emulator that failed on its own before
    // the game said a word never started it.
    const bool failed =
        outcome.status.known && (!outcome.status.exited || outcome.status.code != 0);
    if (!dosbox() && !outcome.game_spoke && failed && !outcome.terminated && !outcome.killed) {
      call_.log(
          "the emulator ended before the game sent a byte: the game did not start (see the "
          "emulator's lines above)");
      return GameResult::kNotStarted;
    }
    return GameResult::kPlayed;
  }

  // Where the batch got to: what it did not carry back, nexaverse does.
  void FinishBatch() {
    if (!dosbox()) return;
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(call_.scratch_folder, error), end;
         !error && entry != end; entry.increment(error))
      names.push_back(entry->path().filename().string());
    if (error) call_.log("the batch's marks cannot be read: " + error.message());
    switch (ProgressFromMarks(names)) {
      case BatchProgress::kCopiedBack:
        return;
      case BatchProgress::kNothing:
        // The copy-in may not have run, or only in part: the door directory's copies are
        // the ones to keep.
        call_.log("the game's batch ended before its copy-in was done: nothing to carry back");
        return;
      case BatchProgress::kCopiedIn:
        break;
    }
    call_.log("the game's batch ended before its copy-back: nexaverse carries it out");
    for (const CopyBackResult& result : CarryOutCopyBack(files_, copy_back_))
      call_.log(result.Describe());
  }

  void RemoveWritten() {
    for (const std::string& path : written_) {
      if (const platform::Status removed = launcher::RemoveOwnFile(path); !removed)
        call_.log(removed.failure().text());
    }
    written_.clear();
    if (drop_file_written_) {
      for (const std::string& removed : RemoveGameDropFile(call_.node_folder, true))
        call_.log("removed after the game: " + removed);
    }
    drop_file_written_ = false;
  }

  bool dosbox() const { return settings_.emulator == Emulator::kDosbox; }

  const GameCall call_;
  const Settings& settings_;
  platform::DosFiles files_;
  GameSetup setup_;
  std::unique_ptr<launcher::GameListener> listener_;
  platform::UniqueFd pty_master_;
  platform::UniqueFd pty_slave_;  // held open until the game is over (see OpenGamePty)
  platform::UniqueFd output_;
  std::string emulator_settings_;
  std::unique_ptr<platform::Line> line_;
  std::unique_ptr<launcher::ChildProcess> emulator_;
  std::vector<std::string> written_;
  bool drop_file_written_ = false;
  CopyBackPlan copy_back_;
  std::optional<lintel::CallRecord> facts_;
  platform::Charset charset_ = platform::Charset::kCp437;
  bool early_start_failed_ = false;
};

Game::Game(GameCall call) : run_(std::make_unique<GameRun>(std::move(call))) {}

platform::Result<StartedEmulator> StartEmulator(const Settings& settings, const GameSetup& setup,
                                                const std::string& settings_file,
                                                const std::string& scratch_folder) {
  platform::Environment environment = settings.environment;
  // Headless and silent, and a home of its own so that no user's settings apply.
  environment["SDL_VIDEODRIVER"] = "dummy";
  environment["SDL_AUDIODRIVER"] = "dummy";
  environment["HOME"] = scratch_folder;
  // The write end is the child's alone once it has started: ours goes at the return.
  launcher::Pipe pipe = TRY(launcher::MakePipe());
  launcher::ChildSpec spec;
  spec.argv = EmulatorCommand(settings, setup, settings_file);
  spec.environment = launcher::EnvironmentEntries(environment);
  spec.directory = scratch_folder;
  spec.stdout_fd = pipe.write_end.get();
  spec.stderr_fd = pipe.write_end.get();
  spec.own_process_group = true;
  spec.dies_with_parent = true;
  spec.only_standard_descriptors = true;
  std::unique_ptr<launcher::ChildProcess> process = TRY(launcher::ChildProcess::Start(spec));
  return StartedEmulator{std::move(process), std::move(pipe.read_end)};
}

Game::~Game() = default;

void Game::StartEarly() {
  run_->StartEarly();
}

GameResult Game::Play(std::optional<lintel::CallRecord> facts, platform::Charset charset) {
  return run_->Play(std::move(facts), charset);
}

void RemoveGameBatches(const Settings& settings, const universe::UniverseConfig& config,
                       const std::function<void(std::string_view)>& log) {
  const platform::DosFiles files(settings.environment);
  for (std::string_view name : kGameBatches) {
    const std::string dos_path = config.DoorDirectory + std::string(name);
    if (!files.FileExists(dos_path)) continue;
    const platform::Status removed = launcher::RemoveOwnFile(files.HostPath(dos_path));
    log(removed ? "removed what an earlier call left: " + files.HostPath(dos_path)
                : removed.failure().text());
  }
}

}  // namespace nexaverse
