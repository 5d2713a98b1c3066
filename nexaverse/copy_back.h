// The batch file's copy-back carried out by nexaverse itself. tw2002.bat copies the shared
// game files into the universe, runs the game there and copies them back; when the emulator
// is killed, crashes or the game never starts after the copy-in, the lines after the game
// never run, and the game's change would stay in the universe alone. Here those lines are
// read from the batch as nexin wrote it and carried out natively.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/dos/dos_files.h"

namespace nexaverse {

inline constexpr std::string_view kCopyBackBatch = "tw2002.bat";

// One COPY line after the game line, as DOS paths.
struct CopyBackStep {
  int line = 0;               // its line number in the batch
  std::string name;           // the file's name as the batch spells it: twgame.log
  std::string source_folder;  // the folder it is copied from: D:\TW\UNIV2\ (the current one)
  std::string destination;    // the folder it is copied to: C:\BBS\TW\ (as the line names it)
  std::string Source() const { return source_folder + name; }
};
using CopyBackPlan = std::vector<CopyBackStep>;

// The copy-back of the batch's lines, run from `start_folder` (the DOS folder the batch is
// started in: the door directory, C:\BBS\TW\). Lines are known by what they are, not by
// their number: blank lines, "@" before a command, ECHO OFF or ON, REM, a bare drive "X:",
// CD (CD\PATH, CD X:\PATH, relative ones and ".."), COPY NAME DEST [/B] [/V] (any case) and
// the game line TW2002 .... Anything else, a second game line, no game line, no copy after
// it, a wildcard, a redirection, a batch variable outside the game line, or a copy from a
// drive whose current folder is not known, is a refusal: the Failure says why and which line.
platform::Result<CopyBackPlan> ReadCopyBack(const std::vector<std::string>& batch,
                                            std::string_view start_folder);

// The copy-back of `door_directory` + tw2002.bat, read through the DOS text files (the batch
// starts in the door directory). A batch that cannot be read is a Failure too.
platform::Result<CopyBackPlan> ReadBatchCopyBack(const platform::DosFiles& files,
                                                 const std::string& door_directory);

struct CopyBackResult {
  enum class Outcome { kCopied, kSourceMissing, kFailed };
  CopyBackStep step;
  Outcome outcome = Outcome::kFailed;
  int64_t bytes = 0;    // copied
  std::string failure;  // kFailed: the error, its number and the failing call
  // The log's line: "twgame.log copied back from D:\TW\UNIV2\ (12,345 bytes)".
  std::string Describe() const;
};

// Carries out every step in turn with DosFiles::CopyFile (the doors' path rules; the
// destination replaced beside and renamed over, synced; the source's modification time
// kept). A missing source or a failed copy is reported in its result, and the other steps
// are carried out all the same.
std::vector<CopyBackResult> CarryOutCopyBack(const platform::DosFiles& files,
                                             const CopyBackPlan& plan);

}  // namespace nexaverse
