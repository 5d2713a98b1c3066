// How the DOS emulator is started for one game: the command, its settings file and the
// DOS commands it runs. Pure text built from the call's facts, so it is tested as text.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nexaverse/settings.h"
#include "platform/base/result.h"

namespace nexaverse {

// When DOSBox runs the batch: as soon as it has started, or once the go-mark is on our own
// drive. Waiting, it looks at no folder of the game's, so it can be started before the
// batch and the game's drop file are written (during nexin) and never sees them half made.
enum class BatchStart { kAtOnce, kOnGoMark };

// Where the game runs and what it is given.
struct GameSetup {
  std::map<char, std::string> drives;       // every mapped drive, the node drive among them
  std::string door_directory;               // the DOS path, such as C:\BBS\TW\ (its drive mapped)
  std::string batch_name;                   // the batch file in the door directory to run
  std::string dos_shell;                    // a DOS COMMAND.COM to run it with, or empty
  std::vector<std::string> game_arguments;  // the BBS's arguments for TW2002
  int com1_port = 0;                        // the TCP port the emulator's COM1 connects to
  std::string com1_device;                  // DOSEMU2: the pseudo-terminal that is its COM1
  // DOSBox's COM1 (Settings::com1). The nullmodem until the call names the modem, so that
  // a setup that has no drive of our own for the dial still gets a line.
  Com1 com1 = Com1::kNullModem;
  char own_drive = 0;      // our own drive's letter (Settings::own_drive), or 0 for none
  std::string own_folder;  // the host folder mounted there: the call's scratch folder
  BatchStart batch_start = BatchStart::kAtOnce;  // kOnGoMark needs our own drive
};

// The name of the copy of tw2002.bat that the emulator runs.
inline constexpr char kDerivedBatchName[] = "nexagame.bat";
// DOSEMU2's start: the batch file that goes to the door directory and runs the game.
inline constexpr char kLauncherName[] = "nexarun.bat";
// Our dial program, which the call puts in the root of our own drive.
inline constexpr char kDialProgramName[] = "NEXADIAL.COM";
// The derived batch's marks in the root of our own drive (DOS makes them upper case): one
// once the shared files are copied into the universe, one once they are copied back.
inline constexpr char kCopiedInMark[] = "NEXAIN.FLG";
inline constexpr char kCopiedBackMark[] = "NEXAOUT.FLG";
// Made by nexaverse in the root of our own drive once the game's files are whole: DOSBox,
// started with BatchStart::kOnGoMark, goes on to the batch. Upper case, as DOS asks for it.
inline constexpr char kGoMark[] = "NEXAGO.FLG";

// What DOSBox 0.74 takes, measured (tests/game/DOSBOX-NOTES.md): a mounted folder of 238
// characters (one more and it aborts), an [autoexec] section of 4093 (one more and it runs
// none of it), a program's DOS path of 79.
inline constexpr size_t kDosboxFolderLimit = 238;
inline constexpr size_t kDosboxAutoexecLimit = 4093;
inline constexpr size_t kDosPathLimit = 79;
// The autoexec's room for everything but the drives' mounts: the echo line, our own
// drive's mount (a folder at the limit), the wait for the go-mark, a rescan of every drive
// (C to Y at most) and the look at the mark, the door directory's two lines (a DOS path
// each), the batch command (a DOS path and a DOS command tail) and the exit.
inline constexpr size_t kDosboxAutoexecReserve = 10                         // @echo off
                                                 + 11 + kDosboxFolderLimit  // mount
                                                 + 35 + 23 * 10 + 32        // the go-mark
                                                 + 2 * (4 + kDosPathLimit)  // drive, cd
                                                 + kDosPathLimit + 128      // the command
                                                 + 5;                       // exit

// tw2002.bat as the emulator runs it, or the Failure that says why not:
// - the " /V" of its COPY lines dropped for DOSBox's own shell, whose COPY rejects it
//   (kept for a DOS COMMAND.COM, `setup.dos_shell`);
// - the copied-in mark after the copy lines before the game line (the line starting
//   TW2002, of which there must be one), the copied-back mark after those after it;
// - for the modem (`setup.com1`), the dial of 127.0.0.1:com1_port just before the game,
//   and the game skipped when the dial fails: the copy-back lines still run.
// The marks and the dial program are on `setup.own_drive`, which must be set.
platform::Result<std::vector<std::string>> DerivedBatch(const std::vector<std::string>& batch,
                                                        const GameSetup& setup);

// The copy without marks or dial, only COPY's " /V" dropped: what the call runs until it
// writes the marked batch above.
std::vector<std::string> DerivedBatch(const std::vector<std::string>& batch);

// Where the derived batch got to, from the names in our own drive's folder.
enum class BatchProgress { kNothing, kCopiedIn, kCopiedBack };
BatchProgress ProgressFromMarks(const std::vector<std::string>& names);

// The highest drive letter from Y down to C that `drives` leaves free (Z is DOSBox's own,
// A and B its floppies), or nullopt.
std::optional<char> OwnDriveLetter(const std::map<char, std::string>& drives);

// nullopt when DOSBox can mount `folder` (a host folder) as it is; otherwise why not.
std::optional<std::string> MountProblem(std::string_view folder);

// The autoexec line that mounts `folder` at drive `letter`.
std::string DosboxMountLine(char letter, std::string_view folder);

// nullopt when DosboxConfig(setup) gives a file DOSBox runs whole; otherwise why not (our
// own folder cannot be mounted, or the autoexec is too long).
std::optional<std::string> DosboxSetupProblem(const GameSetup& setup);

// The DOS command line that runs the batch file with the arguments.
std::string BatchCommand(const GameSetup& setup);

// nullopt when the arguments can go on a DOS command line as they are; otherwise why not
// (a character that DOS would take as redirection, a pipe or a variable, or too long).
std::optional<std::string> CheckGameArguments(const std::vector<std::string>& arguments);

// The DOS lines that make the door directory current and run the batch file there.
std::vector<std::string> LaunchLines(const GameSetup& setup);

// DOSBox's settings file: headless, silent, COM1 as the modem (no listener of its own) or
// as a null modem to 127.0.0.1, and the autoexec that mounts the drives and our own,
// runs the batch file in the door directory and exits. With BatchStart::kOnGoMark the
// autoexec first waits (our dial program's WAIT) for kGoMark, then has every drive's
// folder listings read afresh (DOSBox keeps each folder's listing from its first look, so
// it would not find a file the host made after it) and runs the batch only if the mark is
// there.
std::string DosboxConfig(const GameSetup& setup);

// The emulator's command line. `config_file` is DOSBox's settings file (a host path).
std::vector<std::string> EmulatorCommand(const Settings& settings, const GameSetup& setup,
                                         const std::string& config_file);

}  // namespace nexaverse
