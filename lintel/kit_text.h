// Text rules as the kit's BASIC had them: upper case of a to z only (bytes beyond ASCII are
// code page 437 and stay as they are), LEFT$, MID$ and RIGHT$, which never fail on a short
// text, and the number forms of PRINT and STR$. Blank trimming lives with the reader rules
// (reader_rules.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace lintel {

inline std::string UpperCase(std::string_view text) {
  return platform::UpperAscii(text);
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

// A number as BASIC's PRINT writes it: a sign place (blank or "-"), the digits, one blank.
inline std::string NumberField(long long value) {
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " ";
}

// A number as BASIC's STR$ gives it: a blank before a number that is not negative.
inline std::string StrNumber(long long value) {
  return (value < 0 ? "" : " ") + std::to_string(value);
}

}  // namespace lintel
