// Sample text drop files for the format tests: a remote caller, JOHN DOE, with 60 minutes
// left, security 30, on node 3, written the way each BBS writes them (so that a file read
// and written back unchanged comes back byte for byte). And a folder to read them from
// through the registry's two entry points, without a door.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "lintel/drop_files/drop_files.h"
#include "platform/base/clock.h"
#include "platform/dos/dos_files.h"
#include "tests/support/door_fixture.h"

namespace drop_file_samples {

// A folder of the test's own as drive C: and the current directory, its drop files read and
// written back at the time `now`.
class DropFileFolder {
 public:
  using Formats = std::span<const lintel::drop_files::Format>;

  explicit DropFileFolder(platform::LocalTime at = {1993, 12, 20, 3, 20, 5}) : now(at) {}

  std::filesystem::path Path(const std::string& relative) const { return dir.path() / relative; }

  // Reads the drop file `path` (a DOS path) into `call`.
  lintel::drop_files::ReadResult Read(lintel::CallRecord& call, const std::string& path,
                                      Formats formats = lintel::drop_files::KitFormats()) const {
    call.DropFilePath = path;
    return lintel::drop_files::ReadDropFile(call, {files, now}, formats);
  }
  void Write(const lintel::CallRecord& call,
             Formats formats = lintel::drop_files::KitFormats()) const {
    lintel::drop_files::WriteDropFile(call, files, now, formats);
  }

  testing_support::TempDir dir;
  platform::DosFiles files{{{"LINTEL_DRIVE_C", dir.path().string()}}, dir.path().string()};
  platform::LocalTime now;
};

// Logged on at 14:25; speed code 3 (9600) on COM2.
inline std::vector<std::string> Callinfo() {
  return {"JOHN DOE", "3",    "SPRINGFIELD", "30",     "60",       "COLOR",
          "SECRET",   "17",   "15",          "K10",    "14:25",    "1,2,3",
          "2",        "1000", "100",         "42",     "555-1212", "01/15/93 12:00",
          "N",        "Z",    "01-10-93",    "12",     "24",       "K24",
          "7",        "9",    "K27",         "REMOTE", "COM2",     "05-05-70",
          "38400",    "K32",  "MNP5",        "K34",    "3",        "K36"};
}

// 3599 seconds left, 14400 on port 2.
inline std::vector<std::string> Chain() {
  return {"17", "ALIAS",  "JOHN DOE", "",      "",    "",     "",  "01/15/93", "", "24",
          "30", "",       "",         "1",     "",    "3599", "",  "",         "", "14400",
          "2",  "MY BBS", "",         "36000", "125", "10",   "7", "20",       "9"};
}

// For DORINFO3.DEF: COM2 at 2400, colour.
inline std::vector<std::string> Dorinfo() {
  return {"MY BBS", "SYS", "OP",  "COM2", "2400 BAUD,N,8,1", "0", "JOHN", "DOE", "SPRINGFIELD",
          "1",      " 30", " 60", "EXTRA"};
}

// 2400 on COM2, ANSI, logged on at 9:35.
inline std::vector<std::string> Sfdoors() {
  return {"17",   "JOHN DOE", "SECRET", "JOHN",     "2400",        "2",     "60", "8",   "K9",
          "TRUE", "30",       "7",      "9",        "90",          "34500", "16", "K17", "K18",
          "K19",  "K20",      "TRUE",   "K22",      "K23",         "3",     "25", "4",   "1000",
          "100",  "10",       "20",     "555-1212", "SPRINGFIELD", "EXTRA"};
}

// 14400 on COM2 locked at 38400.
inline std::vector<std::string> Tribbs() {
  return {"17",    "JOHN DOE", "SECRET",      "30",       "N",      "Y",
          "60",    "555-1212", "SPRINGFIELD", "05-05-70", "3",      "2",
          "14400", "38400",    "L15",         "Y",        "MY BBS", "SYS OP"};
}

// Security letter 5 (57), 2400 locked, 14400 connect, ANSI; allowed 90, per call 60,
// logged on at 14:10.
inline std::vector<std::string> Gtuser() {
  return {"5 JOHN DOE 12 2400,14400 ANSI 12/01/93 90 60 xx 14:10"};
}

}  // namespace drop_file_samples
