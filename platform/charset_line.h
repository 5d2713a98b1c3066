// Callers on today's terminals expect UTF-8, the kit writes code page 437. With
// LINTEL_CHARSET=utf8 every byte 128-255 the door sends goes out as the UTF-8 of its
// code page 437 glyph; the default, cp437, sends the bytes as they are. The kit keeps
// counting columns in code page 437 bytes, so positions and centring do not change.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/line.h"

namespace platform {

enum class Charset { kCp437, kUtf8 };

// The setting's value (case-insensitive; empty or unset is cp437). An unknown value is
// cp437 and `notice` tells the sysop so.
Charset ChooseCharset(std::string_view setting, std::string& notice);

class Utf8Line final : public Line {
 public:
  explicit Utf8Line(std::unique_ptr<Line> line) : line_(std::move(line)) {}
  ~Utf8Line() override = default;

  bool Send(std::string_view bytes) override;
  // What the caller types is passed on untouched.
  bool Receive(std::string& into, int timeout_ms) override {
    return line_->Receive(into, timeout_ms);
  }
  void DiscardInput() override { line_->DiscardInput(); }
  void Close() override { line_->Close(); }
  int InputDescriptor() const override { return line_->InputDescriptor(); }

 private:
  std::unique_ptr<Line> line_;
};

// Code page 437 text as UTF-8: ASCII as it is, bytes 128-255 as their glyphs.
std::string Cp437TextToUtf8(std::string_view text);

}  // namespace platform
