// How the DOS emulator is started for one game: the command, its settings file and the
// DOS commands it runs. Pure text built from the call's facts, so it is tested as text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "nexaverse/settings.h"

namespace nexaverse {

// Where the game runs and what it is given.
struct GameSetup {
  std::map<char, std::string> drives;       // every mapped drive, the node drive among them
  std::string door_directory;               // the DOS path, such as C:\BBS\TW\ (its drive mapped)
  std::string batch_name;                   // the batch file in the door directory to run
  std::string dos_shell;                    // a DOS COMMAND.COM to run it with, or empty
  std::vector<std::string> game_arguments;  // the BBS's arguments for TW2002
  int com1_port = 0;                        // the TCP port the emulator's COM1 connects to
  std::string com1_device;                  // DOSEMU2: the pseudo-terminal that is its COM1
};

// The name of the copy of tw2002.bat that DOSBox's own shell can run.
inline constexpr char kDerivedBatchName[] = "nexagame.bat";
// DOSEMU2's start: the batch file that goes to the door directory and runs the game.
inline constexpr char kLauncherName[] = "nexarun.bat";

// tw2002.bat with only the " /V" of its COPY lines dropped: DOSBox's COPY rejects it.
std::vector<std::string> DerivedBatch(const std::vector<std::string>& batch);

// The DOS command line that runs the batch file with the arguments.
std::string BatchCommand(const GameSetup& setup);

// nullopt when the arguments can go on a DOS command line as they are; otherwise why not
// (a character that DOS would take as redirection, a pipe or a variable, or too long).
std::optional<std::string> CheckGameArguments(const std::vector<std::string>& arguments);

// The DOS lines that make the door directory current and run the batch file there.
std::vector<std::string> LaunchLines(const GameSetup& setup);

// DOSBox's settings file: headless, silent, COM1 as a null modem to 127.0.0.1, and the
// autoexec that mounts the drives, runs the batch file in the door directory and exits.
std::string DosboxConfig(const GameSetup& setup);

// The emulator's command line. `config_file` is DOSBox's settings file (a host path).
std::vector<std::string> EmulatorCommand(const Settings& settings, const GameSetup& setup,
                                         const std::string& config_file);

}  // namespace nexaverse
