/*
 * Turns the door's command tail into settings and tells whether it asks for a local start. The
 * tail is trimmed and upper-cased before the searches, so they ignore case and the configuration
 * name comes out in upper case too. SaysLocal upper-cases for itself, so it also takes a raw tail.
 */
#include "lintel/command_line.h"

#include "lintel/kit_text.h"
#include "platform/base/ascii.h"
#include "platform/base/numeric.h"

namespace lintel {
namespace {

int16_t IrqFrom(const std::string& text, const platform::Environment& environment) {
  if (Contains(text, "%IRQ%")) {
    const auto irq = environment.find("IRQ");
    return platform::NumericValue16(irq == environment.end() ? std::string_view{} : irq->second);
  }
  // The one character after the first "/", or the line's first character without one.
  const size_t slash = text.find('/');
  // In "A.CFG /5" the slash is at index 6, so "5" at index 7 is read; "/12" yields just "1".
  const size_t at = slash == std::string::npos ? 0 : slash + 1;
  return platform::NumericValue16(std::string_view(text).substr(std::min(at, text.size()), 1));
}

}  // namespace

CommandLine ParseCommandLine(std::string_view command_tail,
                             const platform::Environment& environment) {
  CommandLine line;
  line.text = platform::UpperAscii(TrimLeadingBlanks(command_tail));
  if (Contains(line.text, "/") || Contains(line.text, "*")) {
    line.irq = IrqFrom(line.text, environment);
  }
  line.fossil = Contains(line.text, "FD");
  line.local = SaysLocal(line.text);
  line.config_name = TrimBlanks(line.text.substr(0, line.text.find(' ')));
  return line;
}

bool SaysLocal(std::string_view command_tail) {
  return Contains(platform::UpperAscii(command_tail), "LOCAL");
}

std::optional<std::string> LocalStartConfigName(const CommandLine& command_line) {
  // With "LOCAL" alone, the first word is the keyword itself and not a file name.
  if (!command_line.local || command_line.config_name.empty() ||
      command_line.config_name == "LOCAL") {
    return std::nullopt;
  }
  return command_line.config_name;
}

}  // namespace lintel
