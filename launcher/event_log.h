// nexaverse's log: one line per step and event of a call, and every line the doors and the
// emulator write on their standard error. Through syslog (identity "nexaverse") or
// appended to a file, each line in one write so that the lines of two nodes never mix.
//
// A log is never lost without a word: when syslog cannot be reached (no daemon behind its
// socket) or the log's setting cannot be used, the lines go to a fallback file, whose first
// line says why, and the sysop is told once where it is.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "launcher/platform_names.h"
#include "platform/base/result.h"

namespace launcher {

inline constexpr char kSyslogSocket[] = "/dev/log";
inline constexpr char kSystemFallbackLog[] = "/var/log/nexaverse.log";
// The fallback's name in the door directory, where /var/log cannot take it.
inline constexpr char kFallbackLogName[] = "nexaverse.log";

// Where the log's lines can go. Tests name folders of their own.
struct LogPlaces {
  std::string syslog_socket = kSyslogSocket;
  // The fallback's first choice; the door directory's nexaverse.log when it cannot be
  // opened for appending.
  std::string system_file = kSystemFallbackLog;
  // Where the fallback goes when the log ends before the door directory is known (a call
  // stopped by its settings): the node directory; empty for the current directory.
  std::string early_folder;
};

// Tells the sysop on standard error, once, that the log went to a fallback and where.
using LogNotice = std::function<void(std::string_view)>;

class EventLog {
 public:
  virtual ~EventLog() = default;
  virtual void Write(std::string_view line) = 0;
  // The door directory, once it is known: a fallback that /var/log would not take is written
  // there. Until then its lines wait in memory (with the times they were written).
  virtual void SetDoorFolder(const std::string& folder) = 0;
};

// `setting` is "syslog" (or empty) or a file's path, which must open for appending. Syslog is
// reached as glibc reaches it (a datagram socket, else a stream one); when it cannot be, the
// log is the fallback from the start. A file that cannot be opened is the failure.
Result<std::unique_ptr<EventLog>> OpenEventLog(const std::string& setting, const LogPlaces& places,
                                               LogNotice notice);

// The fallback on its own, for a log setting that cannot be used: its first line is
// "`why`: logging here".
std::unique_ptr<EventLog> OpenFallbackLog(const std::string& why, const LogPlaces& places,
                                          LogNotice notice);

}  // namespace launcher
