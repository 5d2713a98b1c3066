// Text rules as the kit's BASIC had them: LEFT$, MID$ and RIGHT$, which never fail on a
// short text, and the blank trimming of LTRIM$ and RTRIM$. Upper case and the number forms
// of PRINT and STR$ are the platform's (platform/base/ascii.h, platform/base/numeric.h), shared
// with the universe files.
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

// Only blanks are trimmed: a tab or a NUL is text.
inline std::string TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

inline std::string TrimLeadingBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

inline std::string TrimTrailingBlanks(std::string_view text) {
  return std::string(text.substr(0, text.find_last_not_of(' ') + 1));  // npos + 1 leaves nothing
}

}  // namespace lintel
