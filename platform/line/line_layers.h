// What stands between the opened channel and the kit: the telnet protocol when the channel
// form says "telnet:" (telnet:stdio, telnet:fd:N, telnet:<device path>), and the caller's
// character set from LINTEL_CHARSET.
#pragma once

#include <memory>
#include <string>

#include "platform/dos/dos_files.h"
#include "platform/line/charset_line.h"
#include "platform/line/line.h"

namespace platform {

struct LineLayers {
  bool telnet = false;
  Charset charset = Charset::kCp437;
  // For the sysop: a setting that was not understood (the call goes on).
  std::string notice;
};

// Takes the layer prefix off `channel`, leaving the form of the channel itself ("telnet:"
// alone leaves stdio's empty form), and reads LINTEL_CHARSET from `environment`.
LineLayers TakeLineLayers(std::string& channel, const Environment& environment);

// The opened channel inside its layers; nullptr stays nullptr.
std::unique_ptr<Line> WrapLine(const LineLayers& layers, std::unique_ptr<Line> line);

}  // namespace platform
