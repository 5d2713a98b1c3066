// Text rules as the kit's BASIC had them: LEFT$, MID$ and RIGHT$, which never fail on a
// short text. Upper case and the number forms of PRINT and STR$ are the platform's
// (platform/ascii.h, platform/numeric.h), shared with the universe files; blank trimming
// lives with the reader rules (reader_rules.h).
#pragma once

#include <string>
#include <string_view>

namespace lintel {

inline std::string Left(std::string_view text, size_t count) {
  return std::string(text.substr(0, count));
}

inline std::string Right(std::string_view text, size_t count) {
  return std::string(text.substr(text.size() > count ? text.size() - count : 0));
}

// `count` characters from the 1-based position `start`; empty past the end.
inline std::string Mid(std::string_view text, size_t start, size_t count = std::string::npos) {
  if (start < 1 || start > text.size()) return {};
  return std::string(text.substr(start - 1, count));
}

inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace lintel
