/*
 * Runs the steps of --check in order, printing a line for each result and counting failures for
 * the summary and exit code. The settings come first, because the later steps use the drive map
 * and the DosFiles made from them; if they fail, the run ends there. The game's files and lock are
 * checked only once the doors' configuration is read, while the log and the emulator are tried
 * either way. For DOSBox the emulator step goes through StartEmulator and RunGameLink, as a game
 * does, with a scripted caller in place of a real line.
 */
#include "nexaverse/self_check.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "launcher/event_log.h"
#include "launcher/game_link.h"
#include "launcher/own_files.h"
#include "launcher/supervisor_signals.h"
#include "nexaverse/call_facts.h"
#include "nexaverse/checks.h"
#include "nexaverse/dial_program.h"
#include "nexaverse/emulator.h"
#include "nexaverse/game.h"
#include "nexaverse/leftovers.h"
#include "nexaverse/settings.h"
#include "platform/base/clock.h"
#include "platform/base/runtime_error.h"
#include "universe/config.h"
#include "universe/door_lock.h"

namespace nexaverse {
namespace {

constexpr char kUsage[] = "usage: nexaverse --check [--config FILE] [NODE-DIRECTORY]\n";
// What the self-test's caller types; our dial program's echo mode sends it back.
constexpr std::string_view kRoundTripText = "nexaverse --check 0123456789\r";
// Written to the scratch folder, so the round trip puts nothing in the door directory.
constexpr char kCheckBatch[] = "NEXACHK.BAT";
// Long enough for DOSBox's start (under a second) and the dial on a loaded machine.
constexpr int64_t kRoundTripLimitMs = 30'000;
constexpr int kRoundTripGraceMs = 2000;
// The emulator's last lines shown with a failed round trip.
constexpr size_t kEmulatorLinesShown = 8;

// The kMend texts tell the user what to do about a failed step; they are printed with its problem.
constexpr char kMendSettings[] =
    "correct that setting in the settings file (the environment's value wins over the file's)";
constexpr char kMendConfig[] =
    "NEXAVERSE_CONFIG names the doors' configuration file (see the sample nexaverse.cfg)";
constexpr char kMendLock[] = "give the BBS's user write access to the door directory";
constexpr char kMendLog[] =
    "start a syslog daemon (rsyslog; journald provides /dev/log where systemd runs) or set "
    "NEXAVERSE_LOG to a file the BBS's user may append to";
constexpr char kMendEmulator[] =
    "check NEXAVERSE_EMULATOR_PATH and NEXAVERSE_EMULATOR_OPTIONS, and the emulator's lines "
    "shown; apt-get install dosbox (as root) installs Debian's DOSBox";
constexpr char kMendDial[] =
    "reinstall the package: NEXADIAL.COM belongs in /usr/share/nexaverse, beside the programs";
constexpr char kMendNode[] =
    "name the folder the BBS writes this node's drop file to, and check the doors' "
    "configuration's drop-file line (its drive is NEXAVERSE_NODE_DRIVE)";

// Unset differs from the default: a settings file the user named must be readable, while the
// default one may be missing.
struct CheckArguments {
  std::optional<std::string> settings_file;
  std::optional<std::string> node;
};

// nullopt asks for the usage text. Either value may be given once; a repeat, an empty word or
// another option is refused.
std::optional<CheckArguments> ParseCheckArguments(const std::vector<std::string>& arguments) {
  CheckArguments parsed;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // The next word is taken as the file even if it starts with a dash. A "--config" at the very
    // end falls through to the refusal.
    if (word == "--config" && i + 1 < arguments.size() && !parsed.settings_file) {
      parsed.settings_file = arguments[++i];
    } else if (word.rfind("--config=", 0) == 0 && !parsed.settings_file) {
      // 9 is the length of "--config=", so "--config=my.cfg" gives "my.cfg".
      parsed.settings_file = word.substr(9);
    } else if (!word.empty() && word[0] != '-' && !parsed.node) {
      parsed.node = word;
    } else {
      return std::nullopt;
    }
  }
  return parsed;
}

// The self-test's caller: it types one line, and hangs up once the game has sent it back.
class RoundTripLine final : public platform::Line {
 public:
  // False is the hang-up: the bytes that complete the echo are kept, and the line then counts as
  // gone.
  bool Send(std::string_view bytes) override {
    heard_ += bytes;
    return !echoed();
  }
  // The wait is ignored: the answer comes at once, with or without text.
  bool Receive(std::string& into, int) override { return Typed(into); }
  void DiscardInput() override {}
  void Close() override {}
  // Takes all it is offered, even after the echo; the hang-up shows in Take.
  platform::LineProgress Offer(std::string_view bytes) override {
    heard_ += bytes;
    return platform::LineProgress::Taken(bytes.size());
  }
  platform::LineProgress Take(std::string& into, size_t) override {
    if (!Typed(into)) return platform::LineProgress::Gone();
    return platform::LineProgress::Taken(into.size());
  }
  // Searches everything heard so far, so the echo may arrive in pieces or after other output. The
  // carriage return at the end of the text must come back too.
  bool echoed() const { return heard_.find(kRoundTripText) != std::string::npos; }

 private:
  // Adds the text on the first call only. Later calls return true with nothing added, a caller who
  // is quiet but still there, until the echo makes it false.
  bool Typed(std::string& into) {
    if (echoed()) return false;
    if (!typed_) into += kRoundTripText;
    typed_ = true;
    return true;
  }
  bool typed_ = false;
  std::string heard_;
};

// Holds what one step finds for the next ones: CheckSettings fills settings_, node_ and files_,
// CheckDoorsConfig fills config_ and door_folder_. Made for a single Run, since the counts are not
// reset.
class SelfCheck {
 public:
  SelfCheck(const platform::Environment& environment, std::ostream& out)
      : environment_(environment), out_(out) {}

  int Run(const CheckArguments& arguments) {
    // files_ is still null after this failure, so no other step may run.
    if (!CheckSettings(arguments)) return Summary();
    const bool configured = CheckDoorsConfig();
    if (configured) {
      for (const CheckResult& result : CheckGameFiles(*files_, config_, CheckDepth::kFull))
        Print(result);
      CheckLock();
    }
    CheckLog();
    // Needs only the settings: the round trip uses our own drive, not the door directory.
    CheckEmulator();
    if (arguments.node) CheckNode(*arguments.node);
    return Summary();
  }

 private:
  // The one place that counts, so every result has to pass through here for the summary to be
  // right.
  void Print(const CheckResult& result) {
    ++steps_;
    if (!result.ok()) ++failed_;
    out_ << CheckLine(result) << "\n";
  }
  void Ok(std::string step) { Print({std::move(step), {}, {}}); }
  void Fail(std::string step, std::string problem, std::string mend) {
    Print({std::move(step), std::move(problem), std::move(mend)});
  }
  // With 9 steps and 2 failures it prints "2 of 9 steps failed" and returns kCheckFailed; with no
  // failure, 0.
  int Summary() {
    out_ << "nexaverse --check: "
         << (failed_ == 0
                 ? "all " + std::to_string(steps_) + " steps ok"
                 : std::to_string(failed_) + " of " + std::to_string(steps_) + " steps failed")
         << "\n";
    return failed_ == 0 ? 0 : kCheckFailed;
  }

  bool CheckSettings(const CheckArguments& arguments) {
    const std::string path = arguments.settings_file.value_or(kDefaultSettingsFile);
    const std::string step = "settings " + path;
    const std::optional<std::string> text = ReadWholeFile(path);
    // A missing default file is no failure: ResolveSettings then gets no text and works from the
    // environment.
    if (!text && arguments.settings_file) {
      Fail(step, "cannot be read", "name a settings file the BBS's user may read");
      return false;
    }
    // Set before the settings are resolved, which takes it; without a node argument it is made
    // from the current folder.
    node_ = NodeFolder(arguments.node.value_or("."));
    platform::Result<Settings> resolved = ResolveSettings(text, environment_, node_);
    if (!resolved) {
      Fail(step, resolved.failure().text(), kMendSettings);
      return false;
    }
    settings_ = std::move(*resolved);
    log_setting_ = FindLogSetting(text, environment_);
    Print({text ? step : step + " (none: the environment alone)", {}, {}});
    std::string drives;
    for (const auto& [letter, folder] : settings_.drives) {
      // Without a node directory named, the node drive stands for the current folder.
      if (letter == settings_.node_drive && !arguments.node) continue;
      // Builds a list such as "C: /srv/bbs, D: /srv/doors".
      drives += std::string(drives.empty() ? "" : ", ") + letter + ": " + folder;
    }
    Ok("the drive map (" + drives + ")");
    files_ = std::make_unique<platform::DosFiles>(settings_.environment);
    return true;
  }

  bool CheckDoorsConfig() {
    const std::string step = "the doors' configuration " + settings_.doors_config;
    // Attempt turns a thrown error from either line into a failed Status. If the reading throws,
    // door_folder_ stays empty, which CheckLog relies on.
    const platform::Status read = platform::Attempt([&] {
      config_ = universe::ReadUniverseConfigFile(*files_, settings_.doors_config);
      door_folder_ = files_->HostPath(config_.DoorDirectory);
    });
    if (!read) {
      Fail(step, read.failure().text(), kMendConfig);
      return false;
    }
    const std::string& door = config_.DoorDirectory;
    // The length is tested first, so that the two characters looked at exist. Clearing bit 0x20
    // makes an ASCII letter upper case, as the drive map's keys are: "d:\tw\" is looked up as 'D'.
    if (door.size() < 3 || door[1] != ':' ||
        !settings_.drives.count(static_cast<char>(door[0] & ~0x20))) {
      Fail(step, "the door directory " + door + " is not on a mapped drive",
           "map its drive with LINTEL_DRIVE_<X>, so that the emulator can reach it");
      return false;
    }
    Ok(step + " (" + std::to_string(config_.Universes.N) + " universes)");
    return true;
  }

  void CheckLock() {
    const std::string step =
        "the game's lock " + door_folder_ + "/" + std::string(universe::kDoorLockName);
    // Three outcomes: a failure, a lock, or a success with no lock in it because a call has it.
    // The last counts as ok, so the check can be run while someone plays.
    const auto lock = universe::TakeDoorLock(door_folder_, universe::LockMode::kExclusive, 0);
    if (!lock) return Fail(step, lock.failure().text(), kMendLock);
    Ok(*lock ? step : step + " (a call holds it now)");
  }

  void CheckLog() {
    const std::string step = "the log (NEXAVERSE_LOG=" + log_setting_ + ")";
    if (const auto why = LogSettingError(log_setting_)) return Fail(step, *why, kMendLog);
    std::string notice;
    launcher::LogPlaces places;
    // Without a door folder from the configuration, the node folder serves, so the log can still
    // be tried.
    places.early_folder = door_folder_.empty() ? node_ : door_folder_;
    // The callback writes to notice by reference, so notice is declared before the log and
    // outlives it.
    auto log =
        launcher::OpenEventLog(log_setting_, places, [&](std::string_view text) { notice = text; });
    if (!log) return Fail(step, log.failure().text(), kMendLog);
    if (!door_folder_.empty()) (*log)->SetDoorFolder(door_folder_);
    (*log)->Write("nexaverse --check: this line reached the log");
    // Looked at only after the test line is written, so that a notice from the writing fails the
    // step as well as one from the opening.
    if (!notice.empty()) return Fail(step, notice, kMendLog);
    Ok(step);
  }

  void CheckEmulator() {
    const std::string step = "the emulator " + settings_.emulator_path;
    // DOSEMU2 is not started here, so this ok says nothing about its COM1.
    if (settings_.emulator == Emulator::kDosemu) {
      return Ok(step + " (found; the round trip is made with DOSBox only)");
    }
    std::deque<std::string> said;
    const platform::Status round_trip = RoundTrip(said);
    if (round_trip) return Ok(step + " (started headless, its COM1 linked, a round trip made)");
    const std::string problem = round_trip.failure().text();
    std::string lines;
    // Each line goes on a row of its own, indented under the failed step.
    for (const std::string& line : said) lines += "\n      " + line;
    // Only the problem itself is searched for the dial program's name, not the emulator's lines,
    // which may mention it for other reasons.
    Fail(step, problem + lines,
         problem.find("NEXADIAL") != std::string::npos ? kMendDial : kMendEmulator);
  }

  // DOSBox started as for a game, running our dial program's echo mode instead of the
  // batch: whether the line came back, and if not what went wrong. `said` keeps the
  // emulator's last lines.
  platform::Status RoundTrip(std::deque<std::string>& said) {
    const std::optional<std::string> dial = FindDialProgram();
    if (!dial) return platform::Failure{std::string(kDialProgramName) + " is not installed"};
    // Declared before the emulator, so the folder is removed after the emulator object is gone.
    auto scratch = ScratchFolder::Make();
    if (!scratch) return platform::Failure{"no scratch folder: " + scratch.failure().text()};
    const std::string& folder = (*scratch)->path();
    // Opened before the settings and the batch are written, because both need its port number.
    const std::unique_ptr<launcher::GameListener> listener = TRY(launcher::GameListener::Open());
    GameSetup setup;
    setup.drives = settings_.drives;
    setup.com1 = settings_.com1;
    setup.own_drive = settings_.own_drive;
    setup.own_folder = folder;
    setup.com1_port = listener->port();
    // Our own drive's root stands for the door directory, so the emulator finds the check's batch
    // in the scratch folder. Unlike a game's set-up this one does not ask for the go-mark, and
    // none is written.
    setup.door_directory = std::string(1, setup.own_drive) + ":\\";
    setup.batch_name = kCheckBatch;
    if (const auto problem = DosboxSetupProblem(setup)) return platform::Failure{*problem};
    TRY(platform::Attempt(
        [&] { return files_->CopyFile(*dial, folder + "/" + kDialProgramName); }));
    const std::string dial_line = std::string(1, setup.own_drive) + ":\\" + kDialProgramName +
                                  " 127.0.0.1:" + std::to_string(setup.com1_port) + " ECHO";
    const std::string settings_file = folder + "/dosbox.conf";
    // Both files must be whole before the emulator starts, since nothing makes it wait for them.
    // DOS expects the batch's lines to end in CR LF.
    for (const auto& [path, text] :
         {std::pair{folder + "/" + kCheckBatch, "@echo off\r\n" + dial_line + "\r\n"},
          std::pair{settings_file, DosboxConfig(setup)}}) {
      TRY(launcher::WriteOwnFile(path, text));
    }
    StartedEmulator emulator = TRY(StartEmulator(settings_, setup, settings_file, folder));
    RoundTripLine caller;
    launcher::GameLinkTimes times;
    times.limit_ms = kRoundTripLimitMs;
    times.grace_ms = kRoundTripGraceMs;
    // Keeps a sliding window: the ninth line pushes out the first.
    const launcher::GameLinkHooks hooks{[&](std::string_view line) {
                                          said.emplace_back(line);
                                          if (said.size() > kEmulatorLinesShown) said.pop_front();
                                        },
                                        [] { return launcher::SupervisorSignalled(); },
                                        platform::MonotonicNowMs};
    const launcher::GameOutcome outcome =
        launcher::RunGameLink(&caller, {.listener = listener.get()}, *emulator.process,
                              std::move(emulator.output), times, hooks);
    // The echo alone decides. How the emulator ended is not asked, because the caller hangs up on
    // success while it may still be running.
    if (caller.echoed()) return {};
    // Tells a COM1 that was never linked from one that was linked but did not return the text.
    if (!outcome.connected)
      return platform::Failure{"the emulator's COM1 never reached the relay (the emulator ended: " +
                               outcome.status.Describe() + ")"};
    return platform::Failure{"the line came back without the text sent (" +
                             outcome.status.Describe() + ")"};
  }

  void CheckNode(const std::string& named) {
    const std::string step = "the node directory " + node_;
    std::error_code error;
    // The message shows the name as the user typed it, beside the resolved folder in the step.
    if (!std::filesystem::is_directory(node_, error))
      return Fail(step, "no such folder (" + named + ")", kMendNode);
    const auto facts = ReadCallFacts(settings_.environment, settings_.doors_config);
    if (!facts) return Fail(step, facts.failure().text(), kMendNode);
    // The alias comes first, then the user name; with both empty the line says "nobody".
    const std::string& caller = facts->UserAlias.empty() ? facts->UserName : facts->UserAlias;
    Ok(step + " (its drop file names " + (caller.empty() ? "nobody" : caller) + ")");
  }

  // This and out_ are references: the caller's objects must outlive the check.
  const platform::Environment& environment_;
  std::ostream& out_;
  Settings settings_;
  std::string log_setting_;
  std::string node_;
  // Null until CheckSettings succeeds; made late because it needs the resolved settings'
  // environment.
  std::unique_ptr<platform::DosFiles> files_;
  universe::UniverseConfig config_;
  // Empty until the configuration gives a host path.
  std::string door_folder_;
  int steps_ = 0;
  int failed_ = 0;
};

}  // namespace

// Takes the words after "--check", which the parser would itself refuse. Wrong usage returns 2
// before anything is checked.
int RunSelfCheck(const std::vector<std::string>& arguments,
                 const platform::Environment& environment, std::ostream& out) {
  const std::optional<CheckArguments> parsed = ParseCheckArguments(arguments);
  if (!parsed) {
    out << kUsage;
    return 2;
  }
  return SelfCheck(environment, out).Run(*parsed);
}

}  // namespace nexaverse
