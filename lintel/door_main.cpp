/*
 * Carries one run of a door from process start to exit code. DoorMain answers a lone --help or
 * --version before it builds anything; otherwise it makes the system objects as its own locals,
 * lends them to a DoorHost by reference and runs the flow on a Door over that host.
 * LocalScreenPlace is asked before the run, with no call known, and again through call_decided if
 * the start settled nothing. After the flow the line is closed, the screen presented and the dump
 * written, in that order.
 */
#include "lintel/door_main.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "lintel/command_line.h"
#include "lintel/lintel.h"
#include "lintel/serial.h"
#include "platform/base/clock.h"
#include "platform/base/signals.h"
#include "platform/console/local_console.h"
#include "platform/console/screen.h"
#include "platform/console/screen_dump.h"
#include "platform/console/terminal_sink.h"
#include "platform/dos/dos_files.h"
#include "platform/line/serial_ports.h"

namespace lintel {
namespace {

constexpr std::string_view kConsoleSetting = "LINTEL_CONSOLE";
constexpr std::string_view kScreenDumpSetting = "LINTEL_SCREEN_DUMP";

// The DOS command tail.
std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& argument : arguments) {
    // A blank goes in only once the tail holds something: an empty first argument before "A" gives
    // just "A", while an empty one between "A" and "B" leaves two blanks.
    if (!tail.empty()) tail += ' ';
    tail += argument;
  }
  return tail;
}

std::string Setting(const platform::Environment& environment, std::string_view name) {
  const auto setting = environment.find(std::string(name));
  // An unset name and one set to nothing both give an empty string, so callers test only for
  // empty.
  return setting == environment.end() ? std::string() : setting->second;
}

void PrintLine(const std::string& text) {
  std::cout << text;
  // empty() comes first because back() on an empty string is undefined.
  if (text.empty() || text.back() != '\n') std::cout << '\n';
  std::cout.flush();
}

}  // namespace

ScreenPlace LocalScreenPlace(const ScreenFacts& facts, const CallRecord* call,
                             bool stdout_is_caller_line) {
  if (facts.console_named) return ScreenPlace::kConsoleSetting;
  if (facts.local_start) return ScreenPlace::kStandardOutput;
  if (!call) return ScreenPlace::kNowhere;
  // Tested ahead of the supervisor, so a call the drop file makes local gets standard output even
  // under one.
  if (call->LocalMode == 1) return ScreenPlace::kStandardOutput;
  if (facts.supervised || stdout_is_caller_line) return ScreenPlace::kNowhere;
  return ScreenPlace::kStandardOutput;
}

int DoorMain(int argc, char** argv, const DoorProgram& program,
             const std::function<void(Door&)>& flow) {
  // Leaves out the program's name: argc 3 keeps two arguments, and argc 0 keeps none because min
  // holds the start at the end.
  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
    PrintLine(arguments[0] == "--help" ? program.usage : program.version);
    return kExitOrderly;
  }

  platform::InstallSignalHandlers();
  const platform::Environment environment = platform::ProcessEnvironment();
  platform::SystemClock clock;
  platform::DosFiles files(environment);
  platform::SystemLinePorts ports(environment);
  platform::ConsoleKeyboard keyboard(clock, ports);
  platform::Screen screen;
  screen.SetFrameClock(&clock);
  DoorHost host{files, clock, ports, keyboard, screen, JoinArguments(arguments)};
  host.sysop_note = [&](std::string_view note) {
    if (program.sysop_note) {
      program.sysop_note(program.name + ": " + std::string(note));
    } else {
      platform::NoteToSysop(program.name, note, ports);
    }
  };
  ports.set_note(host.sysop_note);
  const platform::SinkFailureNote sink_failed = [&](std::string_view why) {
    host.sysop_note("local screen not shown any more: " + std::string(why));
  };

  // The sysop's screen is never shown on the caller's line: where it goes is settled by
  // LINTEL_CONSOLE, or by the kind of call once start-up knows it.
  const std::string console = Setting(environment, kConsoleSetting);
  const ScreenFacts facts{!console.empty(), SaysLocal(host.command_tail),
                          !Setting(environment, kSupervisorSetting).empty()};
  switch (LocalScreenPlace(facts, nullptr, false)) {
    case ScreenPlace::kConsoleSetting:
      if (auto sink = platform::OpenConsoleSink(console, sink_failed)) {
        screen.AttachSink(std::move(*sink));
      } else {
        // The door still runs when the named console cannot be opened. Since console_named stays
        // true, call_decided returns early and standard output is not taken instead.
        host.sysop_note(std::string(kConsoleSetting) + "=" + console + ": " +
                        sink.failure().text());
      }
      break;
    case ScreenPlace::kStandardOutput:
      screen.AttachSink(platform::StandardOutputSink(sink_failed));
      break;
    case ScreenPlace::kNowhere:
      break;
  }
  // Set before RunDoor, since the call is decided during the run; a remote start has no sink until
  // then.
  host.call_decided = [&](const CallRecord& call) {
    if (call.LocalMode == 0) ports.ExpectPort(call.ComPort, call.LineChannel);
    // Settled at the start already.
    if (facts.console_named || facts.local_start) return;
    if (LocalScreenPlace(facts, &call, platform::StandardOutputIsCallerLine(ports)) ==
        ScreenPlace::kStandardOutput) {
      screen.AttachSink(platform::StandardOutputSink(sink_failed));
    }
  };

  Door door(host);
  const int exit_code = RunDoor(door, flow);
  // ExitDoor and ReportError close the line themselves; the ends at once do not.
  SerialClose(door);
  screen.Present();
  const std::string dump = Setting(environment, kScreenDumpSetting);
  if (!dump.empty()) {
    // A dump that cannot be written is only noted; the exit code stays the one RunDoor gave.
    if (const platform::Status written = platform::WriteScreenDump(screen, dump); !written) {
      host.sysop_note(std::string(kScreenDumpSetting) + "=" + dump + ": " +
                      written.failure().text());
    }
  }
  return exit_code;
}

}  // namespace lintel
