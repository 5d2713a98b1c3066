/*
 * Simulates a caller's line on the fake clock, without real waiting. Input sits in `scheduled_`
 * until its time comes, then moves to `arrived_`, where Receive or Take collects it. Output is
 * appended to `sent_`, and sending it can in turn schedule replies, scripted keys or a carrier
 * drop. Channels hold no line state of their own beyond whether they were closed, so a reopened
 * port carries on with the same bytes and carrier.
 */
#include "tests/support/fake_line.h"

#include <algorithm>

namespace testing_support {

// Must not outlive the FakeLine it forwards to. Closing leaves the carrier up, and a repeated
// Close on one channel counts once.
class FakeChannel final : public platform::Line {
 public:
  explicit FakeChannel(FakeLine& line) : line_(line) {}
  bool Send(std::string_view bytes) override { return line_.Send(bytes); }
  bool Receive(std::string& into, int timeout_ms) override {
    return line_.Receive(into, timeout_ms);
  }
  platform::LineProgress Offer(std::string_view bytes) override { return line_.Offer(bytes); }
  platform::LineProgress Take(std::string& into, size_t most) override {
    return line_.Take(into, most);
  }
  // No descriptor to wait on: a relay looks at the carrier now and then.
  bool WatchesCarrierLine() const override { return true; }
  void DiscardInput() override { line_.DiscardInput(); }
  void Close() override {
    if (!closed_) ++line_.closes_;
    closed_ = true;
  }

 private:
  FakeLine& line_;
  bool closed_ = false;
};

void FakeLine::Arrive(std::string bytes, int64_t delay_ms) {
  Arrival arrival{clock_.MonotonicMs() + delay_ms, std::move(bytes)};
  // Keeps the queue sorted by due time, since readers look only at its front. upper_bound puts
  // equal times in call order: delays 10, 5, 10 queue as 5, first 10, second 10.
  auto at =
      std::upper_bound(scheduled_.begin(), scheduled_.end(), arrival.at_ms,
                       [](int64_t value, const Arrival& other) { return value < other.at_ms; });
  scheduled_.insert(at, std::move(arrival));
}

void FakeLine::AnswerProbe(std::string reply, int64_t delay_ms) {
  probe_reply_ = std::move(reply);
  probe_delay_ms_ = delay_ms;
}

void FakeLine::AnswerProbesInTurn(std::vector<ProbeReply> replies) {
  replies_in_turn_.assign(replies.begin(), replies.end());
}

void FakeLine::ArriveAfterSent(std::string text, std::string bytes, int64_t delay_ms) {
  reactions_.push_back({std::move(text), std::move(bytes), delay_ms});
}

void FakeLine::DropCarrierAfterSent(std::string text, int64_t delay_ms) {
  reactions_.push_back({std::move(text), std::nullopt, delay_ms});
}

void FakeLine::React(size_t from) {
  for (auto reaction = reactions_.begin(); reaction != reactions_.end();) {
    // Steps back by the text's length so that a text split over two sends is still found: with 12
    // bytes sent before and a text of 5, the search starts at 7. A reaction fires once and is then
    // erased.
    const size_t start = from - std::min(from, reaction->text.size());
    if (sent_.find(reaction->text, start) == std::string::npos) {
      ++reaction;
      continue;
    }
    if (reaction->bytes) {
      Arrive(*reaction->bytes, reaction->delay_ms);
    } else {
      const int64_t at = clock_.MonotonicMs() + reaction->delay_ms;
      // Of several pending drops the earliest counts.
      drop_at_ms_ = drop_at_ms_ ? std::min(*drop_at_ms_, at) : at;
    }
    reaction = reactions_.erase(reaction);
  }
}

void FakeLine::DropWhenDue() {
  if (drop_at_ms_ && clock_.MonotonicMs() >= *drop_at_ms_) carrier_ = false;
}

size_t FakeLine::pending_input() const {
  size_t total = arrived_.size();
  for (const Arrival& arrival : scheduled_) {
    // Due bytes may still be in the schedule, because only a read or a discard moves them.
    if (arrival.at_ms <= clock_.MonotonicMs()) total += arrival.bytes.size();
  }
  return total;
}

std::unique_ptr<platform::Line> FakeLine::OpenChannel() {
  ++opens_;
  return std::make_unique<FakeChannel>(*this);
}

bool FakeLine::Send(std::string_view bytes) {
  DropWhenDue();
  if (!carrier_) return false;
  ++send_calls_;
  // Reaching the limit exactly also fails the send. With a limit of 10 and 8 bytes sent, a send of
  // 5 records 2, drops the carrier and triggers no reactions or probe replies.
  if (drop_after_ && sent_.size() + bytes.size() >= *drop_after_) {
    sent_.append(bytes.substr(0, *drop_after_ - std::min(*drop_after_, sent_.size())));
    carrier_ = false;
    return false;
  }
  const size_t sent_before = sent_.size();
  sent_.append(bytes);
  React(sent_before);
  for (size_t at = bytes.find("\x1b[6n"); at != std::string_view::npos;
       at = bytes.find("\x1b[6n", at + 1)) {
    // A standing reply takes precedence over the queued ones, which then stay unused.
    if (probe_reply_) {
      Arrive(*probe_reply_, probe_delay_ms_);
    } else if (!replies_in_turn_.empty()) {
      Arrive(replies_in_turn_.front().reply, replies_in_turn_.front().delay_ms);
      replies_in_turn_.pop_front();
    }
  }
  return true;
}

platform::LineProgress FakeLine::Offer(std::string_view bytes) {
  if (!carrier_) return platform::LineProgress::Gone();
  if (offer_failure_) return platform::LineProgress::Failed(*offer_failure_);
  const std::string_view taken = bytes.substr(0, offer_room_);
  // Zero room reports 0 bytes taken with the line still up, and does not count as a send.
  if (!taken.empty() && !Send(taken)) return platform::LineProgress::Gone();
  return platform::LineProgress::Taken(taken.size());
}

platform::LineProgress FakeLine::Take(std::string& into, size_t most) {
  ++receive_calls_;
  MoveArrived();
  // Unlike Receive, this hands over nothing once the carrier is gone, and it never moves the
  // clock.
  if (!carrier_) return platform::LineProgress::Gone();
  const size_t count = std::min(most, arrived_.size());
  into.append(arrived_, 0, count);
  arrived_.erase(0, count);
  return platform::LineProgress::Taken(count);
}

void FakeLine::MoveArrived() {
  while (!scheduled_.empty() && scheduled_.front().at_ms <= clock_.MonotonicMs()) {
    arrived_ += scheduled_.front().bytes;
    scheduled_.pop_front();
  }
}

bool FakeLine::Receive(std::string& into, int timeout_ms) {
  ++receive_calls_;
  DropWhenDue();
  const bool flooded = flood_left_ > 0 && carrier_;
  if (flooded) {
    --flood_left_;
    if (timeout_ms > 0) clock_.Advance(1);
    into += flood_piece_;
  }
  MoveArrived();
  if (!flooded && arrived_.empty() && carrier_ && timeout_ms > 0) {
    const int64_t deadline = clock_.MonotonicMs() + timeout_ms;
    // Jumps straight to whichever comes first: the deadline, the next arrival or a planned drop.
    // At 1000 with a timeout of 500, an arrival at 1200 and a drop at 1100, the clock stops at
    // 1100 and the result is false.
    int64_t next = scheduled_.empty() ? deadline : std::min(deadline, scheduled_.front().at_ms);
    if (drop_at_ms_) next = std::min(next, std::max(*drop_at_ms_, clock_.MonotonicMs()));
    clock_.Advance(next - clock_.MonotonicMs());
    MoveArrived();
    DropWhenDue();
  }
  // Input that has arrived is delivered even when the return value reports the carrier lost.
  into += arrived_;
  arrived_.clear();
  return carrier_;
}

void FakeLine::DiscardInput() {
  // Bytes already due are thrown away too, while those scheduled for later still arrive.
  MoveArrived();
  arrived_.clear();
}

platform::Result<std::unique_ptr<platform::Line>> FakePorts::Open(
    int port, const platform::LineSettings& settings) {
  // Recorded before the failure check, so a test can also see what a failed open asked for.
  last_port = port;
  last_settings = settings;
  if (fail) return platform::Failure{"the test made the port fail"};
  return platform::WrapLine(layers, line_.OpenChannel());
}

}  // namespace testing_support
