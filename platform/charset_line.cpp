/*
 * Picks the character set from a setting and, for UTF-8, rewrites outgoing code page 437 text
 * before the wrapped line sends it. Each byte converts on its own, so a text may be cut anywhere
 * between sends and no state is kept.
 */
#include "platform/charset_line.h"

#include <cctype>

#include "platform/screen.h"

namespace platform {

namespace {

struct CharsetName {
  std::string_view name;
  Charset charset;
};
constexpr CharsetName kCharsetNames[] = {
    {"cp437", Charset::kCp437},
    {"utf8", Charset::kUtf8},
    {"utf-8", Charset::kUtf8},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is defined only for EOF and the values of unsigned char, so a negative char has to
    // be cast first.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

Charset ChooseCharset(std::string_view setting, std::string& notice) {
  if (setting.empty()) return Charset::kCp437;
  for (const CharsetName& entry : kCharsetNames) {
    if (SameIgnoringCase(setting, entry.name)) return entry.charset;
  }
  // Only an unknown value writes to notice; otherwise it keeps what it held.
  notice = "LINTEL_CHARSET=" + std::string(setting) +
           ": unknown character set (cp437 or utf8), sending code page 437";
  return Charset::kCp437;
}

std::string Cp437TextToUtf8(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size() + text.size() / 2);
  for (const char byte : text) {
    const auto code = static_cast<uint8_t>(byte);
    // Controls stay controls on the line: the caller's terminal acts on them.
    if (code < 128) {
      utf8 += byte;
    } else {
      utf8 += Cp437ToUtf8(code);
    }
  }
  return utf8;
}

bool Utf8Line::Send(std::string_view bytes) {
  return line_->Send(Cp437TextToUtf8(bytes));
}

}  // namespace platform
