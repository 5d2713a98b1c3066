// Small text rules of the kit: BASIC's blank trimming and upper-casing of a to z only.
#pragma once

#include <string>
#include <string_view>

namespace lintel {

// Blanks are spaces, as LTRIM$ and RTRIM$ see them.
inline std::string TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

inline std::string TrimLeadingBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string{} : std::string(text.substr(first));
}

// Only a to z change; bytes beyond ASCII are code page 437 and stay as they are.
inline std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace lintel
