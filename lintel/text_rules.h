// The few BASIC string operations the drop-file formats are defined by: LTRIM$/RTRIM$ (blanks
// only), UCASE$, and LEFT$/MID$/RIGHT$, which never fail on a short text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lintel {

inline std::string WithoutLeadingBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

inline std::string WithoutTrailingBlanks(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

inline std::string Trimmed(std::string_view text) {
  return WithoutLeadingBlanks(WithoutTrailingBlanks(text));
}

// Letters a to z only, as DOS upper-cases.
inline std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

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
