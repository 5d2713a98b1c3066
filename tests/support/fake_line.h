// An in-memory caller's line for tests: bytes out recorded, bytes in scripted at chosen
// times on the fake clock, the carrier dropped on demand or after a number of bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/line/line.h"
#include "platform/line/line_layers.h"

namespace testing_support {

class FakeLine {
 public:
  explicit FakeLine(platform::FakeClock& clock) : clock_(clock) {}

  // Bytes that arrive `delay_ms` after now.
  void Arrive(std::string bytes, int64_t delay_ms = 0);
  // Answer every cursor-position request with `reply` after `delay_ms`.
  void AnswerProbe(std::string reply = "\x1b[12;40R", int64_t delay_ms = 10);
  // The n-th cursor-position request gets the n-th reply; later requests get none.
  struct ProbeReply {
    std::string reply;
    int64_t delay_ms = 10;
  };
  void AnswerProbesInTurn(std::vector<ProbeReply> replies);
  // A caller who sends faster than the door reads: every receive finds `piece` more, and a
  // receive that may wait takes 1 ms for it; `pieces` in all.
  void Flood(std::string piece, size_t pieces) {
    flood_piece_ = std::move(piece);
    flood_left_ = pieces;
  }
  // A channel that takes at most this many bytes an Offer, as a full socket does.
  void TakeAtMostPerOffer(size_t bytes) { offer_room_ = bytes; }
  // Every Offer from now on fails with `failure`, as a line with a fault of its own does.
  void FailOffers(platform::Failure failure) { offer_failure_ = std::move(failure); }
  void DropCarrier() { carrier_ = false; }
  // The carrier drops once this many bytes in all have been sent.
  void DropCarrierAfter(size_t bytes) { drop_after_ = bytes; }
  // A caller who reads what the door sent: once `text` has been sent, `bytes` arrive
  // `delay_ms` later (a key pressed, say), or the carrier drops `delay_ms` later.
  void ArriveAfterSent(std::string text, std::string bytes, int64_t delay_ms);
  void DropCarrierAfterSent(std::string text, int64_t delay_ms);

  const std::string& sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }
  int send_calls() const { return send_calls_; }
  int receive_calls() const { return receive_calls_; }
  int opens() const { return opens_; }
  int closes() const { return closes_; }
  bool carrier() const { return carrier_; }
  // Bytes that arrived but the door has not taken from the channel yet.
  size_t pending_input() const;

  // The channel interface the door sees (one per open).
  std::unique_ptr<platform::Line> OpenChannel();

 private:
  friend class FakeChannel;
  bool Send(std::string_view bytes);
  bool Receive(std::string& into, int timeout_ms);
  platform::LineProgress Offer(std::string_view bytes);
  platform::LineProgress Take(std::string& into, size_t most);
  void DiscardInput();
  void MoveArrived();
  // The carrier goes once the clock has reached a drop scheduled by DropCarrierAfterSent.
  void DropWhenDue();
  // The reactions whose text the bytes sent so far hold, `from` on.
  void React(size_t from);

  struct Arrival {
    int64_t at_ms;
    std::string bytes;
  };
  platform::FakeClock& clock_;
  std::deque<Arrival> scheduled_;
  std::string arrived_;
  std::string sent_;
  int send_calls_ = 0;
  int receive_calls_ = 0;
  std::string flood_piece_;
  size_t flood_left_ = 0;
  int opens_ = 0;
  int closes_ = 0;
  bool carrier_ = true;
  std::optional<size_t> drop_after_;
  size_t offer_room_ = std::string::npos;
  std::optional<platform::Failure> offer_failure_;
  std::optional<std::string> probe_reply_;
  int64_t probe_delay_ms_ = 0;
  std::deque<ProbeReply> replies_in_turn_;
  struct Reaction {
    std::string text;
    std::optional<std::string> bytes;  // none: the carrier drops
    int64_t delay_ms;
  };
  std::vector<Reaction> reactions_;
  std::optional<int64_t> drop_at_ms_;
};

// Every port opens the one fake line inside `layers` (none unless a test sets them), unless
// told to fail.
class FakePorts final : public platform::LinePorts {
 public:
  explicit FakePorts(FakeLine& line) : line_(line) {}
  platform::Result<std::unique_ptr<platform::Line>> Open(
      int port, const platform::LineSettings& settings) override;
  bool fail = false;
  platform::LineLayers layers;
  int last_port = -1;
  platform::LineSettings last_settings;

 private:
  FakeLine& line_;
};

}  // namespace testing_support
