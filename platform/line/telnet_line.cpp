#include "platform/line/telnet_line.h"

namespace platform {

namespace {

constexpr char kCr = '\r';

bool Supported(uint8_t option) {
  return option == telnet::kBinary || option == telnet::kEcho || option == telnet::kSuppressGoAhead;
}

void DoubleIac(std::string_view bytes, std::string& out) {
  for (const char byte : bytes) {
    out += byte;
    if (static_cast<uint8_t>(byte) == telnet::kIac) out += byte;
  }
}

}  // namespace

bool TelnetLine::Send(std::string_view bytes) {
  // What a relay left held goes first, in order.
  if (!output_.SendHeld(*socket_)) return false;
  if (bytes.find(static_cast<char>(telnet::kIac)) == std::string_view::npos) {
    return socket_->Send(bytes);
  }
  std::string escaped;
  escaped.reserve(bytes.size() + 8);
  DoubleIac(bytes, escaped);
  return socket_->Send(escaped);
}

LineProgress TelnetLine::Offer(std::string_view bytes) {
  return output_.Offer(*socket_, bytes, DoubleIac);
}

LineProgress TelnetLine::Take(std::string& into, size_t most) {
  raw_.clear();
  const LineProgress read = socket_->Take(raw_, most);
  std::string answers;
  const size_t before = into.size();
  Decode(raw_, into, answers);
  if (!answers.empty()) {
    const LineProgress answered = output_.Add(*socket_, answers);
    if (answered.state != LineState::kUp) return answered;
  }
  if (read.state != LineState::kUp) return read;
  return LineProgress::Taken(into.size() - before);
}

bool TelnetLine::Receive(std::string& into, int timeout_ms) {
  std::string raw;
  const bool carrier = socket_->Receive(raw, timeout_ms);
  std::string answers;
  Decode(raw, into, answers);
  if (!answers.empty() && (!output_.SendHeld(*socket_) || !socket_->Send(answers))) return false;
  return carrier;
}

void TelnetLine::DiscardInput() {
  socket_->DiscardInput();
  // What is left of a command went with the discarded bytes.
  state_ = State::kData;
}

void TelnetLine::Decode(std::string_view raw, std::string& into, std::string& answers) {
  for (const char byte : raw) {
    const auto code = static_cast<uint8_t>(byte);
    switch (state_) {
      case State::kCr:
        state_ = State::kData;
        // A telnet client sends Enter as CR NUL or CR LF; the NUL is no key.
        if (code == 0) break;
        [[fallthrough]];
      case State::kData:
        if (code == telnet::kIac) {
          state_ = State::kCommand;
        } else {
          into += byte;
          if (byte == kCr) state_ = State::kCr;
        }
        break;
      case State::kCommand:
        if (code == telnet::kIac) {
          into += byte;
          state_ = State::kData;
        } else if (code >= telnet::kWill) {
          verb_ = code;
          state_ = State::kOption;
        } else if (code == telnet::kSb) {
          state_ = State::kSubnegotiation;
        } else {
          // NOP, go-ahead, are-you-there and the like carry nothing for the door.
          state_ = State::kData;
        }
        break;
      case State::kOption:
        Negotiate(verb_, code, answers);
        state_ = State::kData;
        break;
      case State::kSubnegotiation:
        if (code == telnet::kIac) state_ = State::kSubnegotiationCommand;
        break;
      case State::kSubnegotiationCommand:
        // IAC IAC is a 255 inside the subnegotiation; anything but SE keeps it going.
        state_ = code == telnet::kSe ? State::kData : State::kSubnegotiation;
        break;
    }
  }
}

void TelnetLine::Negotiate(uint8_t verb, uint8_t option, std::string& answers) {
  // DONT and WONT are never answered, and what we support is accepted silently: the BBS
  // offered it already, so the request is most likely its acknowledgement.
  if (Supported(option) || verb == telnet::kDont || verb == telnet::kWont) return;
  if (!answered_.insert({verb, option}).second) return;
  const uint8_t refusal = verb == telnet::kDo ? telnet::kWont : telnet::kDont;
  answers += static_cast<char>(telnet::kIac);
  answers += static_cast<char>(refusal);
  answers += static_cast<char>(option);
}

}  // namespace platform
