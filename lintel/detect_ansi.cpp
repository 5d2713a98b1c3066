#include <cstdint>
#include <string>
#include <string_view>

#include "lintel/lintel.h"
#include "lintel/serial.h"
#include "platform/clock.h"

namespace lintel {
namespace {

constexpr std::string_view kCursorPositionRequest = "\x1b[6n";
constexpr std::string_view kReplyStart = "\x1b[";
constexpr char kReplyEnd = 'R';
constexpr int16_t kAnswerMark = '[';
// DelaySeconds(2): 18 ticks a second.
constexpr int64_t kProbeWaitTicks = 36;

bool HoldsCursorReply(std::string_view received) {
  const size_t start = received.find(kReplyStart);
  return start != std::string_view::npos &&
         received.find(kReplyEnd, start + kReplyStart.size()) != std::string_view::npos;
}

// The probe's two seconds, ended as soon as a whole cursor-position reply is in.
void AwaitReply(Door& door) {
  door.screen().Present();
  platform::Clock& clock = door.clock();
  const int64_t deadline = clock.MonotonicMs() + platform::TicksToMs(kProbeWaitTicks);
  while (!HoldsCursorReply(door.serial.received.view())) {
    const int64_t remaining = deadline - clock.MonotonicMs();
    if (remaining <= 0) return;
    if (!SerialAwaitInput(door, static_cast<int>(remaining))) {
      // No channel to wait on: the wait still runs its length.
      const int64_t rest = deadline - clock.MonotonicMs();
      if (rest > 0) clock.SleepMs(rest);
      return;
    }
  }
}

}  // namespace

void DetectAnsi(Door& door) {
  Trapped(location::kDetectAnsi, [&] {
    if (door.call.LocalMode == 1) {
      door.call.AnsiEnabled = -1;
      return;
    }
    SerialFlushInput(door);
    SerialSendString(door, " ");
    SerialSendString(door, kCursorPositionRequest);
    AwaitReply(door);
    // Only the "[" is looked for; bytes before it are consumed. What had arrived when the
    // wait ended is looked through, once taken from the channel: a caller who keeps sending
    // must not keep the door reading here.
    if (SerialByteWaiting(door) == 0) return;
    while (!door.serial.received.empty()) {
      if (SerialReadByte(door) == kAnswerMark) {
        door.call.AnsiEnabled = -1;
        SerialFlushInput(door);
        return;
      }
    }
  });
}

}  // namespace lintel
