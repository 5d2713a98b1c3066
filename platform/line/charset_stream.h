// The game's line in the caller's character set: the DOS game speaks code page 437, a
// UTF-8 caller's terminal speaks UTF-8. Toward the caller every byte 128-255 becomes its
// glyph; toward the game every character code page 437 has becomes its byte and any other
// a "?". ASCII, and so every control and escape sequence, passes unchanged both ways. Both
// work on a stream cut anywhere by reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Appends `cp437` to `utf8` as UTF-8. Each byte stands alone, so no state is kept.
void AppendCp437AsUtf8(std::string_view cp437, std::string& utf8);
// The longest UTF-8 of one code page 437 byte (every glyph lies in the BMP).
inline constexpr size_t kMostUtf8PerCp437Byte = 3;

// The caller's UTF-8 as code page 437: a character split across texts is held until its
// last byte comes; a byte that cannot stand where it stands (a stray continuation, an
// overlong or surrogate form, a lead byte no sequence starts with, a sequence cut short)
// becomes one "?" for each maximal part of a sequence, as Unicode recommends.
class Utf8ToCp437 {
 public:
  void Append(std::string_view utf8, std::string& cp437);
  // True while the start of a character waits for the rest.
  bool holding() const { return needed_ > 0; }

 private:
  char32_t point_ = 0;
  int needed_ = 0;  // continuation bytes still to come
  uint8_t low_ = 0x80;
  uint8_t high_ = 0xBF;  // where the next continuation byte must lie
};

}  // namespace platform
