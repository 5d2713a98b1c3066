// Upper case as the kit's BASIC had it: a to z only; bytes beyond ASCII are code page 437
// and stay as they are. Blank trimming lives with the reader rules (reader_rules.h).
#pragma once

#include <string>
#include <string_view>

namespace lintel {

inline std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace lintel
