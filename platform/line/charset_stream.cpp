#include "platform/line/charset_stream.h"

#include <array>

#include "platform/base/cp437.h"

namespace platform {
namespace {

constexpr char kNoSuchCharacter = '?';

// The well-formed UTF-8 sequences (Unicode table 3-7), by their lead byte: how many
// continuation bytes follow and where the first of them must lie (the rest lie in 80-BF).
// Leads outside the table (80-C1, F5-FF) start nothing.
struct Lead {
  uint8_t first;
  uint8_t last;
  int continuations;
  uint8_t low;
  uint8_t high;
};
constexpr std::array kLeads{
    Lead{0xC2, 0xDF, 1, 0x80, 0xBF},  //
    Lead{0xE0, 0xE0, 2, 0xA0, 0xBF},  // no overlong three-byte form
    Lead{0xE1, 0xEC, 2, 0x80, 0xBF},  //
    Lead{0xED, 0xED, 2, 0x80, 0x9F},  // no surrogates
    Lead{0xEE, 0xEF, 2, 0x80, 0xBF},  //
    Lead{0xF0, 0xF0, 3, 0x90, 0xBF},  // no overlong four-byte form
    Lead{0xF1, 0xF3, 3, 0x80, 0xBF},  //
    Lead{0xF4, 0xF4, 3, 0x80, 0x8F},  // nothing past U+10FFFF
};

const Lead* LeadOf(uint8_t byte) {
  for (const Lead& lead : kLeads) {
    if (byte >= lead.first && byte <= lead.last) return &lead;
  }
  return nullptr;
}

}  // namespace

void AppendCp437AsUtf8(std::string_view cp437, std::string& utf8) {
  for (const char byte : cp437) {
    const auto code = static_cast<uint8_t>(byte);
    // Controls stay controls on the line: the caller's terminal acts on them.
    if (code < 128) {
      utf8 += byte;
    } else {
      utf8 += Cp437ToUtf8(code);
    }
  }
}

void Utf8ToCp437::Append(std::string_view utf8, std::string& cp437) {
  for (size_t at = 0; at < utf8.size();) {
    const auto byte = static_cast<uint8_t>(utf8[at]);
    if (needed_ > 0) {
      if (byte < low_ || byte > high_) {
        // The sequence so far is one bad character; this byte starts afresh.
        needed_ = 0;
        cp437 += kNoSuchCharacter;
        continue;
      }
      point_ = (point_ << 6) | (byte & 0x3F);
      low_ = 0x80;
      high_ = 0xBF;
      if (--needed_ == 0) {
        const uint8_t code = Cp437ByteOf(point_);
        cp437 += code != 0 ? static_cast<char>(code) : kNoSuchCharacter;
      }
    } else if (byte < 0x80) {
      cp437 += static_cast<char>(byte);
    } else if (const Lead* lead = LeadOf(byte)) {
      point_ = byte & (0x3F >> lead->continuations);
      needed_ = lead->continuations;
      low_ = lead->low;
      high_ = lead->high;
    } else {
      cp437 += kNoSuchCharacter;
    }
    ++at;
  }
}

}  // namespace platform
