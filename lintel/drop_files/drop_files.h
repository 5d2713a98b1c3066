// The drop files as one registry, free of the door: a table of formats, each entry saying
// how the drop file's path names it, the location numbers its errors carry, the table its
// lines or records are read with, the few rules it needs after them and whether and how it
// is written back. Two entry points read a drop file into a CallRecord and write one back;
// they take the DOS files and the time, never a door. The screens of a drop file that cannot
// be read are the door start-up's (lintel/start_door.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lintel/call_record.h"
#include "lintel/drop_files/schema.h"
#include "lintel/errors.h"
#include "platform/base/clock.h"
#include "platform/dos/dos_files.h"

namespace lintel::drop_files {

// DropFileType: the format read. 0 is a local start, which reads none.
enum DropFileKind : int16_t {
  kNoDropFile = 0,
  kPcboardSys = 1,
  kUsersSys = 2,
  kDoorSys = 3,
  kCallinfoBbs = 4,
  kChainTxt = 5,
  kDorinfoDef = 6,
  kSfdoorsDat = 7,
  kUserinfoDat = 8,
  kGtuserBbs = 9,
  kTribbsSys = 10,
  kDoor32Sys = 11,
};

// What a reader takes besides DropFilePath.
struct Sources {
  // The DOS files, and the environment some formats read (PCBDAT, LINTEL_COM1).
  const platform::DosFiles& files;
  platform::LocalTime now;
  // The configuration file's next line after the kit's four; nullopt past its end. A
  // GTUSER.BBS set-up gives the port and the node there.
  std::function<std::optional<std::string>()> next_config_line = [] {
    return std::optional<std::string>();
  };
  // Whether a descriptor is an open socket of this process (DOOR32.SYS's handle): the
  // doors pass platform::IsOpenSocket; without one, no handle is taken for a socket.
  bool (*is_open_socket)(int) = nullptr;
};

// How a reading that raised no error ended.
enum class Stop {
  kNone,                  // read: the record holds the file's facts
  kUnknownName,           // DropFilePath names no format of the table
  kAbsent,                // `path` is not there: error 53 at `location`, after its screen
  kNoConnectSpeed,        // PCBoard gave no connect speed: the door ends, writing nothing back
  kPcboardSysUnreadable,  // `path`, the PCBOARD.SYS beside USERS.SYS, is absent or short
};

struct ReadResult {
  Stop stop = Stop::kNone;
  std::string path;
  int location = 0;
};

// The failure an absent drop file ends in: error 53 at the reader's location.
RuntimeError AbsentFailure(const ReadResult& result);

// ---- The table's entries ------------------------------------------------------------------

enum class Match {
  kEnd,            // DropFilePath ends in the name
  kLast12Contain,  // its last 12 characters contain it (DORINFOx.DEF carries the node)
};

struct NameMatch {
  std::string_view name;
  Match match = Match::kEnd;
};

using Lines = std::vector<std::string>;
// Before the reader: what a format takes from elsewhere than its file.
using BeforeRead = void (*)(CallRecord& call, const Sources& sources);
// After the table: the rules a format adds to its lines (a local call settled once every
// line is stored, what the file does not carry). GTUSER.BBS has no rows: it cuts its one
// line here.
using AfterRead = void (*)(CallRecord& call, const Lines& lines, const Sources& sources);

// A failure of some readers puts the door in local operation before the report.
enum class OnFailure { kReported, kLocalFirst };

struct RecordFiles;  // a binary format's files and their steps (pcboard.h)

struct Format {
  NameMatch name;
  int16_t type;
  int location;  // the reader's: its trap and an absent file's error
  // A text format: its table and the rules before and after it.
  const schema::TextFormat* lines = nullptr;
  BeforeRead before = nullptr;
  AfterRead after = nullptr;
  int write_location = 0;  // the write-back's trap; 0: left as the BBS wrote it
  // Read on top of the format of this name: its file, the same path with this format's name
  // replaced by that one, is read first and takes this format's write-back.
  std::string_view on_top_of = {};
  // A binary format: its records, read and written by their own steps.
  const RecordFiles* records = nullptr;
  OnFailure failure = OnFailure::kReported;
};

// Every entry has a name, a type above 0 and a table or records, not both; a table written
// back has a write-back location, one that is not has none; no two entries share a type or
// a name; what a format is read on top of is in the table, and the format itself is matched
// by the end of the path, which names the file beside it.
constexpr bool WellFormed(std::span<const Format> formats) {
  for (size_t i = 0; i < formats.size(); ++i) {
    const Format& format = formats[i];
    if (format.name.name.empty() || format.type <= kNoDropFile) return false;
    if ((format.lines == nullptr) == (format.records == nullptr)) return false;
    if (format.lines != nullptr &&
        (format.write_location != 0) != (format.lines->writeback == schema::Writeback::kEveryLine))
      return false;
    if (!format.on_top_of.empty() && format.name.match != Match::kEnd) return false;
    bool under_found = format.on_top_of.empty();
    for (size_t j = 0; j < formats.size(); ++j) {
      if (j != i && (formats[j].type == format.type || formats[j].name.name == format.name.name))
        return false;
      if (j != i && formats[j].name.name == format.on_top_of) under_found = true;
    }
    if (!under_found) return false;
  }
  return true;
}

// The kit's formats, in the order DropFilePath is matched: the first match wins.
std::span<const Format> KitFormats();

// The first format whose name DropFilePath matches; nullptr when none does.
const Format* FormatOf(std::string_view path, std::span<const Format> formats = KitFormats());
const Format* FormatOfType(int16_t type, std::span<const Format> formats = KitFormats());

// ---- The two entry points -----------------------------------------------------------------

// Reads the drop file at call.DropFilePath into `call` as its format says, setting
// DropFileType. A file that cannot be read is a RuntimeError at its reader's location; an
// unknown name, an absent file and PCBoard's own stops come back as a Stop for the door.
ReadResult ReadDropFile(CallRecord& call, const Sources& sources,
                        std::span<const Format> formats = KitFormats());

// Writes `call` back into the drop file of its DropFileType, when that format is written back
// (a text file beside its target and renamed over it, PCBoard's records in place). A failure
// is a RuntimeError at the writer's location.
void WriteDropFile(const CallRecord& call, const platform::DosFiles& files,
                   const platform::LocalTime& now, std::span<const Format> formats = KitFormats());

// ---- For the formats, the tests and the fuzzers -------------------------------------------

// A text format's lines as its reader takes them once the file is read: the table, then the
// rules after it.
void ReadLines(const Format& format, CallRecord& call, const Lines& lines, const Sources& sources);
// The lines its write-back writes.
Lines WrittenLines(const Format& format, const CallRecord& call,
                   schema::Tail tail = schema::Tail::kAsRead);

// The check every reader of a named drop file makes first: false when the file is absent (a
// missing drive counts as absent); a control character in the path is error 64.
bool DropFileExists(const platform::DosFiles& files, std::string_view path, int location);

// Whether a failure at `location` puts the door in local operation before its report.
bool SwitchesToLocal(int location);

}  // namespace lintel::drop_files
