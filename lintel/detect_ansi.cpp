#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lintel/lintel.h"
#include "lintel/serial.h"
#include "platform/base/clock.h"
#include "platform/base/runtime_error.h"
#include "platform/line/charset_line.h"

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

// The probe's two seconds (until `deadline`), ended as soon as a whole cursor-position reply
// is in.
void AwaitReply(Door& door, int64_t deadline) {
  door.screen().Present();
  platform::Clock& clock = door.clock();
  while (!HoldsCursorReply(door.serial.received.view())) {
    const int64_t remaining = deadline - clock.MonotonicMs();
    if (remaining <= 0) return;
    if (!SerialAwaitInput(door, static_cast<int>(remaining))) {
      // Nobody is left to answer a line whose carrier has gone.
      if (door.serial.carrier_lost) return;
      // No channel to wait on: the wait still runs its length.
      const int64_t rest = deadline - clock.MonotonicMs();
      if (rest > 0) clock.SleepMs(rest);
      return;
    }
  }
}

// LINTEL_CHARSET=auto's test: one two-byte UTF-8 character (e acute), which a UTF-8
// terminal draws in one cell and a single-byte terminal in two.
constexpr std::string_view kTestCharacter = "\xc3\xa9";
// The test character stays clear of the last column, where it would wrap.
constexpr int kLastTestColumn = 78;

struct CursorPosition {
  int row;
  int column;
};

// The first whole cursor-position reply in `received`.
std::optional<CursorPosition> ReplyPosition(std::string_view received) {
  const size_t start = received.find(kReplyStart);
  if (start == std::string_view::npos) return std::nullopt;
  CursorPosition position{0, 0};
  int* number = &position.row;
  for (size_t i = start + kReplyStart.size(); i < received.size(); ++i) {
    const char c = received[i];
    if (c == kReplyEnd) {
      if (position.row < 1 || position.column < 1) return std::nullopt;
      return position;
    }
    if (c == ';' && number == &position.row) {
      number = &position.column;
    } else if (c >= '0' && c <= '9' && *number < 1000) {
      *number = *number * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string CursorTo(CursorPosition position) {
  return "\x1b[" + std::to_string(position.row) + ";" + std::to_string(position.column) + "H";
}

// After a reply at `cursor` has shown an ANSI terminal: where one two-byte character moves
// the cursor tells the caller's character set. What it drew is blanked and the cursor goes
// back, so the screen is as the probe alone leaves it. No answer by `deadline` is cp437.
void ProbeCharset(Door& door, CursorPosition cursor, int64_t deadline) {
  const CursorPosition test{cursor.row, std::min(cursor.column, kLastTestColumn)};
  SerialSendString(
      door, CursorTo(test) + std::string(kTestCharacter) + std::string(kCursorPositionRequest));
  AwaitReply(door, deadline);
  const std::optional<CursorPosition> moved = ReplyPosition(door.serial.received.view());
  SerialFlushInput(door);
  const int columns = moved ? moved->column - test.column : 0;
  const platform::Charset charset =
      columns == 1 ? platform::Charset::kUtf8 : platform::Charset::kCp437;
  // Unknown how far it moved: two cells cover either terminal.
  const int drawn = columns == 1 ? 1 : 2;
  SerialSendString(
      door, CursorTo(test) + std::string(static_cast<size_t>(drawn), ' ') + CursorTo(cursor));
  door.serial.line->DecideCharset(charset, moved ? 0 : 1);
  std::string why;
  if (!moved) {
    why = "no second cursor-position reply within the probe's wait";
  } else {
    why = "a two-byte UTF-8 character moved the cursor " + std::to_string(columns) +
          (columns == 1 ? " column" : " columns");
  }
  door.host.sysop_note("LINTEL_CHARSET=auto: " + why + ": sending " +
                       std::string(platform::CharsetLabel(charset)));
}

// Without a whole first reply there is nothing to measure from: code page 437, and a reply
// that comes after all is taken out of the input.
void SettleCharsetWithoutReply(Door& door, std::string_view why) {
  door.serial.line->DecideCharset(platform::Charset::kCp437, 1);
  door.host.sysop_note("LINTEL_CHARSET=auto: " + std::string(why) + ": sending cp437");
}

bool CharsetOpen(const Door& door) {
  return door.serial.line && door.serial.line->charset() == platform::Charset::kAuto;
}

// Under nexaverse the game's line speaks the caller's character set as the probe left it,
// written where NEXAVERSE_CHARSET_FILE says. A failure costs the caller only the game's
// glyphs (the game gets code page 437), so it is the sysop's note, not the door's end.
void HandOnCharset(Door& door) {
  const platform::Environment& environment = door.files().environment();
  const auto setting = environment.find(std::string(platform::kCharsetFileSetting));
  if (setting == environment.end() || setting->second.empty()) return;
  platform::Charset charset =
      door.serial.line ? door.serial.line->charset() : platform::Charset::kCp437;
  if (charset == platform::Charset::kAuto) charset = platform::Charset::kCp437;
  try {
    door.files().ReplaceText(setting->second, {std::string(platform::CharsetLabel(charset))});
  } catch (const platform::RuntimeError& failure) {
    door.host.sysop_note(std::string(platform::kCharsetFileSetting) + ": " + failure.what() +
                         ": the game gets code page 437");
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
    // A dead line (a hang-up before the door, with the event not armed) is not waited on:
    // there is nobody to answer and nothing to decide.
    if (door.serial.carrier_lost) return;
    const int64_t deadline = door.clock().MonotonicMs() + platform::TicksToMs(kProbeWaitTicks);
    AwaitReply(door, deadline);
    const bool charset_open = CharsetOpen(door);
    const std::optional<CursorPosition> cursor =
        charset_open ? ReplyPosition(door.serial.received.view()) : std::nullopt;
    // Only the "[" is looked for; bytes before it are consumed. What had arrived when the
    // wait ended is looked through, once taken from the channel: a caller who keeps sending
    // must not keep the door reading here.
    if (SerialByteWaiting(door) != 0) {
      while (!door.serial.received.empty()) {
        if (SerialReadByte(door) == kAnswerMark) {
          door.call.AnsiEnabled = -1;
          SerialFlushInput(door);
          if (cursor && CharsetOpen(door)) {
            ProbeCharset(door, *cursor, deadline);
          } else if (CharsetOpen(door)) {
            SettleCharsetWithoutReply(door, "the cursor-position reply was not whole");
          }
          return;
        }
      }
    }
    if (CharsetOpen(door)) SettleCharsetWithoutReply(door, "no ANSI terminal answered");
  });
  HandOnCharset(door);
}

}  // namespace lintel
