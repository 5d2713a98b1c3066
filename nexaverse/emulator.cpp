#include "nexaverse/emulator.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/base/ascii.h"

namespace nexaverse {
namespace {

// The longest DOS command tail.
constexpr size_t kDosCommandLimit = 126;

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

// Where the derived batch goes when the dial fails: the copy-back lines.
constexpr std::string_view kSkipLabel = "nexaback";

// The first word of a DOS command line, in upper case.
std::string FirstWord(std::string_view line) {
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const size_t end = line.find_first_of(" \t", start);
  return platform::UpperAscii(
      line.substr(start, end == std::string_view::npos ? end : end - start));
}

bool IsCopyLine(std::string_view line) {
  return FirstWord(line) == "COPY";
}

// TW2002, or TW2002.EXE and the like.
bool IsGameLine(std::string_view line) {
  const std::string word = FirstWord(line);
  return word == "TW2002" || word.rfind("TW2002.", 0) == 0;
}

// A COPY line without its " /V" switches (any case, each a switch of its own).
std::string WithoutVerify(const std::string& line) {
  std::string copy = line;
  for (size_t at; (at = platform::UpperAscii(copy).find(" /V")) != std::string::npos;) {
    const size_t after = at + 3;
    if (after < copy.size() && copy[after] != ' ' && copy[after] != '/') break;
    copy.erase(at, 3);
  }
  return copy;
}

std::string OwnDrivePath(char drive, std::string_view name) {
  return std::string(1, drive) + ":\\" + std::string(name);
}

// A command that makes the file in DOSBox's shell and in a DOS COMMAND.COM alike.
std::string MarkLine(char drive, std::string_view mark) {
  return "echo x>" + OwnDrivePath(drive, mark);
}

// The wait for the go-mark. DOSBox 0.74's RESCAN takes no drive: each drive is made
// current for its own. Should the wait not run at all, the look at the mark still keeps
// the batch from running before the mark is there.
std::string GoMarkLines(const GameSetup& setup) {
  const std::string mark = OwnDrivePath(setup.own_drive, kGoMark);
  std::string text = OwnDrivePath(setup.own_drive, kDialProgramName) + " WAIT " + mark + "\n";
  for (const auto& drive : setup.drives) text += std::string(1, drive.first) + ":\nrescan\n";
  text += std::string(1, setup.own_drive) + ":\nrescan\n";
  return text + "if not exist " + mark + " exit\n";
}

}  // namespace

platform::Result<std::vector<std::string>> DerivedBatch(const std::vector<std::string>& batch,
                                                        const GameSetup& setup) {
  size_t game = batch.size();
  for (size_t i = 0; i < batch.size(); ++i) {
    if (!IsGameLine(batch[i])) continue;
    if (game != batch.size()) return platform::Failure{"two lines start the game (TW2002)"};
    game = i;
  }
  if (game == batch.size()) return platform::Failure{"no line starts the game (TW2002)"};
  if (setup.own_drive == 0) return platform::Failure{"no drive of our own for the marks"};
  const bool dial = setup.com1 == Com1::kModem;
  if (dial && setup.com1_port <= 0) return platform::Failure{"no port for the modem to dial"};
  // The marks go after the last copy line on each side of the game line; a side without
  // one is marked next to the game.
  std::optional<size_t> last_copy_in, last_copy_back;
  for (size_t i = 0; i < batch.size(); ++i) {
    if (IsCopyLine(batch[i])) (i < game ? last_copy_in : last_copy_back) = i;
  }
  const bool drop_verify = setup.dos_shell.empty();
  const std::string copied_in = MarkLine(setup.own_drive, kCopiedInMark);
  const std::string copied_back = MarkLine(setup.own_drive, kCopiedBackMark);

  std::vector<std::string> derived;
  auto add = [&](size_t i) {
    derived.push_back(drop_verify && IsCopyLine(batch[i]) ? WithoutVerify(batch[i]) : batch[i]);
    if (i == last_copy_in) derived.push_back(copied_in);
    if (i == last_copy_back) derived.push_back(copied_back);
  };
  for (size_t i = 0; i < game; ++i) add(i);
  if (!last_copy_in) derived.push_back(copied_in);
  if (dial) {
    derived.push_back(OwnDrivePath(setup.own_drive, kDialProgramName) +
                      " 127.0.0.1:" + std::to_string(setup.com1_port));
    derived.push_back("if errorlevel 1 goto " + std::string(kSkipLabel));
  }
  derived.push_back(batch[game]);
  if (dial) derived.push_back(":" + std::string(kSkipLabel));
  if (!last_copy_back) derived.push_back(copied_back);
  for (size_t i = game + 1; i < batch.size(); ++i) add(i);
  return derived;
}

std::vector<std::string> DerivedBatch(const std::vector<std::string>& batch) {
  std::vector<std::string> derived;
  for (const std::string& line : batch)
    derived.push_back(IsCopyLine(line) ? WithoutVerify(line) : line);
  return derived;
}

BatchProgress ProgressFromMarks(const std::vector<std::string>& names) {
  BatchProgress progress = BatchProgress::kNothing;
  for (const std::string& name : names) {
    const std::string upper = platform::UpperAscii(name);
    if (upper == kCopiedBackMark) return BatchProgress::kCopiedBack;
    if (upper == kCopiedInMark) progress = BatchProgress::kCopiedIn;
  }
  return progress;
}

std::optional<char> OwnDriveLetter(const std::map<char, std::string>& drives) {
  for (char letter = 'Y'; letter >= 'C'; --letter) {
    if (!drives.count(letter)) return letter;
  }
  return std::nullopt;
}

std::optional<std::string> MountProblem(std::string_view folder) {
  // DOSBox adds the trailing slash itself when it is missing; the limit counts without it.
  const size_t length = folder.size() - (!folder.empty() && folder.back() == '/' ? 1 : 0);
  if (length > kDosboxFolderLimit)
    return "longer than the " + std::to_string(kDosboxFolderLimit) +
           " characters DOSBox takes for a mounted folder";
  for (const char c : folder) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return std::string("a control character in the folder");
    if (c == '"') return std::string("a quote, which would end DOSBox's mount line");
    if (c == '%') return std::string("a %, which DOSBox's autoexec reads as a variable");
  }
  return std::nullopt;
}

std::string DosboxMountLine(char letter, std::string_view folder) {
  return "mount " + std::string(1, static_cast<char>(letter - 'A' + 'a')) + " \"" +
         std::string(folder) + "\"\n";
}

std::optional<std::string> DosboxSetupProblem(const GameSetup& setup) {
  if (!setup.own_folder.empty()) {
    if (const auto problem = MountProblem(setup.own_folder))
      return "our own folder " + setup.own_folder + ": " + *problem;
  }
  const std::string config = DosboxConfig(setup);
  const size_t autoexec = config.size() - config.find("[autoexec]\n") - 11;
  if (autoexec > kDosboxAutoexecLimit)
    return "DOSBox's autoexec would be " + std::to_string(autoexec) +
           " characters, more than the " + std::to_string(kDosboxAutoexecLimit) + " it takes";
  return std::nullopt;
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
  if (setup.com1 == Com1::kModem) {
    // listenport:0: no socket of the emulator's own listens (the default is port 23 on
    // every address). It polls its line every millisecond and takes no delay option.
    text += "serial1=modem listenport:0\n";
  } else {
    // usedtr: the emulator connects once the game raises DTR, and drops DSR and CTS when
    // the link closes; transparent: the bytes pass unchanged, no line states on the
    // socket; txdelay: the game's bytes are gathered 1 ms instead of 12 before they are
    // sent.
    text += "serial1=nullmodem server:127.0.0.1 port:" + std::to_string(setup.com1_port) +
            " transparent:1 usedtr:1 txdelay:1\n";
  }
  text += "serial2=disabled\nserial3=disabled\nserial4=disabled\n";
  text += "[autoexec]\n";
  text += "@echo off\n";
  for (const auto& [letter, folder] : setup.drives) text += DosboxMountLine(letter, folder);
  if (setup.own_drive != 0 && !setup.own_folder.empty())
    text += DosboxMountLine(setup.own_drive, setup.own_folder);
  if (setup.batch_start == BatchStart::kOnGoMark && setup.own_drive != 0)
    text += GoMarkLines(setup);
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
