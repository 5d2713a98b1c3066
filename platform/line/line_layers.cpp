/*
 * Peels the layer settings off a channel string before it is opened, then stacks the matching
 * wrappers around the opened line, each handed the one beneath.
 */
#include "platform/line/line_layers.h"

#include <string_view>
#include <utility>

#include "platform/line/telnet_line.h"

namespace platform {

namespace {
constexpr std::string_view kTelnetPrefix = "telnet:";
constexpr std::string_view kCharsetSetting = "LINTEL_CHARSET";
}  // namespace

LineLayers TakeLineLayers(std::string& channel, const Environment& environment) {
  LineLayers layers;
  // Only one prefix comes off: "telnet:fd:5" leaves "fd:5" for the caller to open.
  if (channel.starts_with(kTelnetPrefix)) {
    layers.telnet = true;
    channel.erase(0, kTelnetPrefix.size());
  }
  // Unset, the charset stays kCp437 and the notice empty.
  const auto setting = environment.find(std::string(kCharsetSetting));
  if (setting != environment.end()) {
    ChosenCharset chosen = ChooseCharset(setting->second);
    layers.charset = chosen.charset;
    layers.notice = std::move(chosen.notice);
  }
  return layers;
}

std::unique_ptr<Line> WrapLine(const LineLayers& layers, std::unique_ptr<Line> line) {
  if (!line) return line;
  // The protocol sits next to the socket; UTF-8 never holds a byte 255 to escape.
  if (layers.telnet) line = std::make_unique<TelnetLine>(std::move(line));
  // At most one of these two applies, and it goes outside any telnet layer.
  if (layers.charset == Charset::kUtf8) line = std::make_unique<Utf8Line>(std::move(line));
  if (layers.charset == Charset::kAuto) line = std::make_unique<AutoCharsetLine>(std::move(line));
  return line;
}

}  // namespace platform
