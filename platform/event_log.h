// nexaverse's log: one line per step and event of a call, and every line the doors and the
// emulator write on their standard error. Through syslog (identity "nexaverse") or
// appended to a file, each line in one write so that the lines of two nodes never mix.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

class EventLog {
 public:
  virtual ~EventLog() = default;
  virtual void Write(std::string_view line) = 0;
};

// `setting` is "syslog" or a file's path, which must open for appending.
Result<std::unique_ptr<EventLog>> OpenEventLog(const std::string& setting);

}  // namespace platform
