// A raw telnet socket handed over by the BBS: the door speaks plain bytes, the socket
// speaks the telnet protocol. Byte 255 (IAC) is doubled on the way out; on the way in,
// commands and option negotiations are taken out of the data, wherever the reads split
// them, so that the kit (the ANSI probe above all) sees only what the caller typed.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/line/held_output.h"
#include "platform/line/line.h"

namespace platform {

// The telnet protocol's bytes (RFC 854, 855).
namespace telnet {
inline constexpr uint8_t kSe = 240;  // end of subnegotiation
inline constexpr uint8_t kSb = 250;  // start of subnegotiation
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kIac = 255;
// Options the door lives with: 8-bit data both ways, the server echoes, no go-ahead.
// The BBS has usually negotiated them before handing the socket over.
inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
}  // namespace telnet

class TelnetLine final : public Line {
 public:
  explicit TelnetLine(std::unique_ptr<Line> socket) : socket_(std::move(socket)) {}
  ~TelnetLine() override = default;

  bool Send(std::string_view bytes) override;
  // May append nothing although the socket delivered bytes, when they were all telnet
  // commands; the caller's wait loop goes on as for an empty read.
  bool Receive(std::string& into, int timeout_ms) override;
  void DiscardInput() override;
  void Close() override { socket_->Close(); }
  int InputDescriptor() const override { return socket_->InputDescriptor(); }
  LineProgress Offer(std::string_view bytes) override;
  // The answers owed go out as Offer sends: whatever does not fit is held.
  LineProgress Take(std::string& into, size_t most) override;
  bool OutputHeld() const override { return output_.held() || socket_->OutputHeld(); }
  int OutputDescriptor() const override { return socket_->OutputDescriptor(); }
  bool WatchesCarrierLine() const override { return socket_->WatchesCarrierLine(); }

 private:
  enum class State { kData, kCommand, kOption, kSubnegotiation, kSubnegotiationCommand, kCr };
  // Takes the protocol out of `raw`, appending the data to `into` and the answers owed to
  // `answers`.
  void Decode(std::string_view raw, std::string& into, std::string& answers);
  void Negotiate(uint8_t verb, uint8_t option, std::string& answers);

  std::unique_ptr<Line> socket_;
  HeldOutput output_;
  std::string raw_;  // what Take read, before the protocol is taken out
  State state_ = State::kData;
  uint8_t verb_ = 0;
  // Each refusal goes out once: a peer that repeats itself gets no echo of it (no loops).
  std::set<std::pair<uint8_t, uint8_t>> answered_;
};

}  // namespace platform
