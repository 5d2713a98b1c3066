// Callers on today's terminals expect UTF-8, the kit writes code page 437. With
// LINTEL_CHARSET=utf8 every byte 128-255 the door sends goes out as the UTF-8 of its
// code page 437 glyph; the default, cp437, sends the bytes as they are; auto lets the ANSI
// probe ask each caller's terminal. The kit keeps counting columns in code page 437 bytes,
// so positions and centring do not change.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/line/held_output.h"
#include "platform/line/line.h"

namespace platform {

// A character set as a setting or a file gave it, and for the sysop what was not
// understood there (empty when all was).
struct ChosenCharset {
  Charset charset = Charset::kCp437;
  std::string notice;
};

// The setting's value (case-insensitive; empty or unset is cp437). An unknown value is
// cp437 with a notice that says so.
ChosenCharset ChooseCharset(std::string_view setting);

// "cp437" or "utf8", for the sysop.
std::string_view CharsetLabel(Charset charset);

// Between nexaverse and its doors: the file where the kit writes the caller's character set
// as its start-up decided it ("utf8" or "cp437", one line), for the game's line.
inline constexpr std::string_view kCharsetFileSetting = "NEXAVERSE_CHARSET_FILE";
// What a door wrote there. kCp437 when the file is absent (the door wrote none), and also,
// with a notice saying why, when it cannot be read or holds anything else.
ChosenCharset ReadCharsetChoice(const std::string& path);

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
  Charset charset() const override { return Charset::kUtf8; }
  LineProgress Offer(std::string_view bytes) override;
  LineProgress Take(std::string& into, size_t most) override { return line_->Take(into, most); }
  bool OutputHeld() const override { return output_.held() || line_->OutputHeld(); }
  int OutputDescriptor() const override { return line_->OutputDescriptor(); }
  bool WatchesCarrierLine() const override { return line_->WatchesCarrierLine(); }

 private:
  std::unique_ptr<Line> line_;
  HeldOutput output_;
};

// LINTEL_CHARSET=auto: the bytes go out as they are (the probe's own test character among
// them) until the probe decides; from a decision of utf8 on, as Utf8Line sends them.
// Cursor-position replies that came too late for the probe are taken out of the input,
// also while the door only sends, so that neither the door nor the program after it takes
// them for typed keys.
class AutoCharsetLine final : public Line {
 public:
  explicit AutoCharsetLine(std::unique_ptr<Line> line) : line_(std::move(line)) {}
  ~AutoCharsetLine() override = default;

  bool Send(std::string_view bytes) override;
  bool Receive(std::string& into, int timeout_ms) override;
  void DiscardInput() override;
  void Close() override { line_->Close(); }
  int InputDescriptor() const override { return line_->InputDescriptor(); }
  Charset charset() const override { return charset_; }
  void DecideCharset(Charset charset, int late_replies) override;
  // Late replies are taken out of what Take reads; Offer sends as Send does, without
  // reading early.
  LineProgress Offer(std::string_view bytes) override;
  LineProgress Take(std::string& into, size_t most) override;
  bool OutputHeld() const override { return output_.held() || line_->OutputHeld(); }
  int OutputDescriptor() const override { return line_->OutputDescriptor(); }
  bool WatchesCarrierLine() const override { return line_->WatchesCarrierLine(); }

 private:
  // Moves `fresh` to taken_ without the late replies it completes; the start of one that
  // may still be coming stays in held_.
  void TakeOutLateReplies(std::string fresh);

  std::unique_ptr<Line> line_;
  HeldOutput output_;
  Charset charset_ = Charset::kAuto;
  int late_replies_ = 0;
  std::string held_;   // what may be the start of a late reply
  std::string taken_;  // input already read from the channel, for the next Receive
};

// Code page 437 text as UTF-8: ASCII as it is, bytes 128-255 as their glyphs.
std::string Cp437TextToUtf8(std::string_view text);

}  // namespace platform
