/*
 * Produces the lines of a DOS batch file one at a time, by number, from a fixed table and two
 * directories. BatchLineWritten tells whether a line belongs in the file for these directories,
 * and BatchLine gives its text. Both look the line up through Rule, and PieceOf cuts the needed
 * part out of a directory, which is expected to end in a backslash.
 */
#include "nexin/batch_file.h"

#include <array>

#include "platform/base/runtime_error.h"

namespace nexin {

namespace {

enum class From { kNothing, kUniverse, kDoor };
enum class Piece {
  kNone,
  kWithoutLast,     // the directory without its last character (the backslash)
  kDrive,           // its first two characters
  kFourthUpToLast,  // from its fourth character up to, but not including, its last
};
enum class When { kAlways, kDrivesDiffer };

// A line is before, then the piece of the directory that from selects, then after.
struct BatchLineRule {
  std::string_view before;
  From from;
  Piece piece;
  std::string_view after;
  When when;
};

// The order matters: the copy commands name their files without a path, so the first three must
// run before the change to the universe directory, and the later three after the game but before
// the change back.
constexpr std::array<BatchLineRule, kBatchLines> kBatchFile = {{
    {"@echo off", From::kNothing, Piece::kNone, "", When::kAlways},
    {"copy twgame.log ", From::kUniverse, Piece::kWithoutLast, " /B /V", When::kAlways},
    {"copy twcorp.dat ", From::kUniverse, Piece::kWithoutLast, " /B /V", When::kAlways},
    {"copy fedbount.dat ", From::kUniverse, Piece::kWithoutLast, " /B /V", When::kAlways},
    {"", From::kUniverse, Piece::kDrive, "", When::kDrivesDiffer},
    {"cd\\", From::kUniverse, Piece::kFourthUpToLast, "", When::kAlways},
    {"TW2002 %1 %2 %3 %4 %5 %6", From::kNothing, Piece::kNone, "", When::kAlways},
    {"copy twgame.log ", From::kDoor, Piece::kWithoutLast, " /B /V", When::kAlways},
    {"copy twcorp.dat ", From::kDoor, Piece::kWithoutLast, " /B /V", When::kAlways},
    {"copy fedbount.dat ", From::kDoor, Piece::kWithoutLast, " /B /V", When::kAlways},
    {"", From::kDoor, Piece::kDrive, "", When::kDrivesDiffer},
    {"cd\\", From::kDoor, Piece::kFourthUpToLast, "", When::kAlways},
}};

constexpr size_t kDriveLength = 2;
constexpr size_t kPathStart = 3;  // after drive, colon and backslash

// Numbers run from 1 to kBatchLines; any other throws rather than reading past the table.
const BatchLineRule& Rule(int number) {
  if (number < 1 || number > kBatchLines) {
    throw platform::RuntimeError(platform::error::kSubscriptOutOfRange, "batch line");
  }
  return kBatchFile[number - 1];
}

[[noreturn]] void PieceMissing(std::string_view dir) {
  throw platform::RuntimeError(platform::error::kIllegalFunctionCall,
                               "no directory piece in \"" + std::string(dir) + "\"");
}

// For "C:\TW\" the pieces are "C:\TW" without the last character, "C:" as the drive and "TW" from
// the fourth up to the last.
std::string_view PieceOf(Piece piece, std::string_view dir) {
  switch (piece) {
    case Piece::kNone:
      return {};
    case Piece::kWithoutLast:
      // On an empty directory size() - 1 would wrap round to a huge length.
      if (dir.empty()) PieceMissing(dir);
      return dir.substr(0, dir.size() - 1);
    case Piece::kDrive:
      return dir.substr(0, kDriveLength);
    case Piece::kFourthUpToLast:
      // A bare root such as "C:\" has only three characters and throws here, before the length
      // below could wrap.
      if (dir.size() <= kPathStart) PieceMissing(dir);
      return dir.substr(kPathStart, dir.size() - kPathStart - 1);
  }
  PieceMissing(dir);
}

}  // namespace

bool BatchLineWritten(int number, std::string_view universe_dir, std::string_view door_dir) {
  return Rule(number).when == When::kAlways ||
         universe_dir.substr(0, kDriveLength) != door_dir.substr(0, kDriveLength);
}

std::string BatchLine(int number, std::string_view universe_dir, std::string_view door_dir) {
  const BatchLineRule& rule = Rule(number);
  const std::string_view dir = rule.from == From::kUniverse ? universe_dir
                               : rule.from == From::kDoor   ? door_dir
                                                            : std::string_view{};
  return std::string(rule.before) + std::string(PieceOf(rule.piece, dir)) + std::string(rule.after);
}

}  // namespace nexin
