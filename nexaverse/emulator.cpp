#include "nexaverse/emulator.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace nexaverse {
namespace {

// The longest DOS command tail.
constexpr size_t kDosCommandLimit = 126;

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// DOSBox's sections, in the order of its own file. The serial line is filled in for the
// call; everything else keeps the emulator headless, silent and quick to start.
constexpr std::array<std::string_view, 31> kDosboxSettings = {
    "[sdl]",
    "fullscreen=false",
    "output=surface",
    "autolock=false",
    "waitonerror=false",
    "[dosbox]",
    "machine=svga_s3",
    "memsize=16",
    "[render]",
    "frameskip=10",
    "[cpu]",
    "core=normal",
    "cycles=fixed 3000",
    "[mixer]",
    "nosound=true",
    "[midi]",
    "mpu401=none",
    "mididevice=none",
    "[sblaster]",
    "sbtype=none",
    "[gus]",
    "gus=false",
    "[speaker]",
    "pcspeaker=false",
    "tandy=off",
    "disney=false",
    "[joystick]",
    "joysticktype=none",
    "[dos]",
    "keyboardlayout=none",
    "[ipx]",
};

}  // namespace

std::vector<std::string> DerivedBatch(const std::vector<std::string>& batch) {
  std::vector<std::string> derived;
  for (const std::string& line : batch) {
    const std::string upper = Upper(line);
    const size_t start = upper.find_first_not_of(' ');
    std::string copy = line;
    if (start != std::string::npos && upper.compare(start, 5, "COPY ") == 0) {
      for (size_t at; (at = Upper(copy).find(" /V")) != std::string::npos;) {
        const size_t after = at + 3;
        if (after < copy.size() && copy[after] != ' ' && copy[after] != '/') break;
        copy.erase(at, 3);
      }
    }
    derived.push_back(copy);
  }
  return derived;
}

std::string BatchCommand(const GameSetup& setup) {
  std::string command;
  if (!setup.dos_shell.empty())
    command = setup.dos_shell + " /C ";
  else
    command = "call ";
  command += setup.batch_name;
  for (const std::string& argument : setup.game_arguments) command += " " + argument;
  return command;
}

std::optional<std::string> CheckGameArguments(const std::vector<std::string>& arguments) {
  size_t length = 0;
  for (const std::string& argument : arguments) {
    for (const char c : argument) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 32 || byte == 127 || c == '<' || c == '>' || c == '|' || c == '%' || c == '"')
        return "the argument \"" + argument + "\" has a character DOS would not pass on as it is";
    }
    if (argument.empty()) return "an empty argument";
    length += argument.size() + 1;
  }
  if (length + 12 > kDosCommandLimit) return "the arguments are longer than a DOS command line";
  return std::nullopt;
}

std::vector<std::string> LaunchLines(const GameSetup& setup) {
  const std::string& door = setup.door_directory;
  std::string folder = door.size() > 2 ? door.substr(2) : "\\";
  if (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
  return {door.substr(0, 2), "cd " + folder, BatchCommand(setup)};
}

std::string DosboxConfig(const GameSetup& setup) {
  std::string text;
  for (std::string_view line : kDosboxSettings) text += std::string(line) + "\n";
  text += "ipx=false\n";
  text += "[serial]\n";
  // usedtr: the emulator connects once the game raises DTR, and drops DSR and CTS when the
  // link closes; transparent: the bytes pass unchanged, no line states on the socket;
  // txdelay: the game's bytes are gathered 1 ms instead of 12 before they are sent.
  text += "serial1=nullmodem server:127.0.0.1 port:" + std::to_string(setup.com1_port) +
          " transparent:1 usedtr:1 txdelay:1\n";
  text += "serial2=disabled\nserial3=disabled\nserial4=disabled\n";
  text += "[autoexec]\n";
  text += "@echo off\n";
  for (const auto& [letter, folder] : setup.drives) {
    text +=
        "mount " + std::string(1, static_cast<char>(letter - 'A' + 'a')) + " \"" + folder + "\"\n";
  }
  for (const std::string& line : LaunchLines(setup)) text += line + "\n";
  text += "exit\n";
  return text;
}

std::vector<std::string> EmulatorCommand(const Settings& settings, const GameSetup& setup,
                                         const std::string& config_file) {
  std::vector<std::string> command{settings.emulator_path};
  if (settings.emulator == Emulator::kDosbox) {
    command.insert(command.end(), {"-conf", config_file, "-noconsole", "-exit"});
  } else {
    // DOSEMU2 in its dumb terminal mode (its screen goes to our log), COM1 on the
    // pseudo-terminal we relay, the launcher in the door directory run at start.
    command.insert(command.end(),
                   {"-dumb", "-quiet", "-I", "serial { com 1 device " + setup.com1_device + " }",
                    "-E", setup.door_directory + kLauncherName});
  }
  command.insert(command.end(), settings.emulator_options.begin(), settings.emulator_options.end());
  return command;
}

}  // namespace nexaverse
