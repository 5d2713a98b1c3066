// The caller's line: a byte channel with a carrier indication. Behind it stand stdio, an
// inherited descriptor, a serial or pseudo-terminal device, or the in-memory fake of the
// tests. Nothing outside the channel implementations switches on the transport.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/result.h"

namespace platform {

// The caller's character set: code page 437 as the kit writes it, its glyphs as UTF-8, or
// (LINTEL_CHARSET=auto) not known until the ANSI probe has asked the caller's terminal.
enum class Charset { kCp437, kUtf8, kAuto };

// What a step that never waits found on the line: still up, the carrier gone (a hang-up,
// the end of input, a dropped DCD or the hang-up flag), or a fault of the line itself.
enum class LineState { kUp, kGone, kFailed };

struct LineProgress {
  LineState state = LineState::kUp;
  size_t taken = 0;  // Offer: bytes of the text the line took; Take: bytes appended
  Failure failure;   // kFailed: what failed, for the log

  static LineProgress Taken(size_t count) { return {LineState::kUp, count, {}}; }
  static LineProgress Gone() { return {LineState::kGone, 0, {}}; }
  static LineProgress Failed(Failure failure) {
    return {LineState::kFailed, 0, std::move(failure)};
  }
};

class Line {
 public:
  virtual ~Line() = default;

  // Sends the bytes in order in as few writes as the channel takes, testing the carrier
  // between writes. Returns false, with the rest dropped, once the carrier is gone.
  virtual bool Send(std::string_view bytes) = 0;

  // Appends whatever has arrived to `into`, waiting up to `timeout_ms` for the first byte
  // when none is there yet (0: no wait). Returns false once the carrier is gone.
  virtual bool Receive(std::string& into, int timeout_ms) = 0;

  // Discards what the channel holds but has not handed over yet.
  virtual void DiscardInput() = 0;

  // Gives the channel back exactly as it was found (terminal settings above all).
  // Safe to call more than once.
  virtual void Close() = 0;

  // The descriptor that turns readable when something arrives, for a program that waits on
  // the line beside other descriptors; -1 when there is none (the tests' fake).
  virtual int InputDescriptor() const { return -1; }

  // The same line for a program that waits on it beside other descriptors (the game's
  // relay): none of these waits or throws. Offer takes what the channel can write now (taken may be
  // 0) and may hold a few bytes a layer made (an IAC doubled, a glyph's UTF-8) that did not fit;
  // while OutputHeld(), Offer({}) once the OutputDescriptor is writable writes them on.
  virtual LineProgress Offer(std::string_view bytes) = 0;
  // Appends at most `most` bytes of what has arrived (0: only the carrier is looked at).
  virtual LineProgress Take(std::string& into, size_t most) = 0;
  virtual bool OutputHeld() const { return false; }
  // The descriptor to wait on for POLLOUT; -1 when there is none.
  virtual int OutputDescriptor() const { return -1; }
  // True when the carrier is a modem line (DCD), which has no poll event: a program
  // waiting on the descriptors must Take(into, 0) now and then to notice a hang-up. Every
  // other carrier ends as POLLHUP, the end of input or an error on the descriptors.
  virtual bool WatchesCarrierLine() const { return false; }
  // What the caller is sent; kAuto until DecideCharset. Only the character-set layer has a
  // choice to make, every other channel sends the bytes as they are.
  virtual Charset charset() const { return Charset::kCp437; }
  // The probe's finding (kCp437 or kUtf8). `late_replies` cursor-position replies were
  // asked for and did not come in time: they are taken out of the input when they come.
  virtual void DecideCharset(Charset, int /*late_replies*/) {}
};

struct LineSettings {
  int data_bits = 8;
  int parity = 0;        // 0 none, 1 odd, 2 even
  long speed = 0;        // 0: leave the speed the BBS set
  int flow_control = 3;  // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both
  // The channel the drop file chose, in LINTEL_COM<n>'s form ("telnet:fd:5", "stdio");
  // empty: the port's LINTEL_COM<n>.
  std::string channel;
};

// Opens the channel a port number stands for (`LINTEL_COM<n>`; unset means stdio).
class LinePorts {
 public:
  virtual ~LinePorts() = default;
  // Fails, saying why for the sysop, when the channel cannot be opened.
  virtual Result<std::unique_ptr<Line>> Open(int port, const LineSettings& settings) = 0;
};

}  // namespace platform
