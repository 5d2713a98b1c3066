/*
 * Picks the caller's character set from a setting or a small file, and wraps a Line so that code
 * page 437 output goes out as UTF-8 when that set is chosen. Output held from an Offer is sent
 * ahead of the next Send, which keeps the bytes in order. With the automatic choice, input passes
 * through TakeOutLateReplies into taken_, from which Take and Receive serve the door.
 * DecideCharset sets both the conversion and the number of late replies to remove; until then
 * bytes pass unchanged both ways.
 */
#include "platform/line/charset_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

#include "platform/base/ascii.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"
#include "platform/line/charset_stream.h"

namespace platform {

namespace {

struct CharsetName {
  std::string_view name;
  Charset charset;
};
constexpr CharsetName kCharsetNames[] = {
    {"cp437", Charset::kCp437},
    {"utf8", Charset::kUtf8},
    {"utf-8", Charset::kUtf8},
    {"auto", Charset::kAuto},
};

// A cursor-position reply: ESC "[" row ";" column "R".
constexpr char kEscape = '\x1b';
constexpr std::string_view kReplyStart = "\x1b[";
constexpr char kReplyEnd = 'R';
constexpr std::string_view kPositionRequest = "\x1b[6n";
// Longer than any row and column a terminal reports: not a reply.
constexpr size_t kLongestReply = 16;
// Input read early while the door only sends; beyond this it waits in the channel.
constexpr size_t kMostTakenEarly = 4096;

enum class ReplyMatch { kNone, kPartial, kWhole };

// How the text at `at` (an ESC) matches a cursor-position reply; `length` of a whole one.
ReplyMatch MatchReply(std::string_view text, size_t at, size_t& length) {
  const std::string_view rest = text.substr(at, kLongestReply);
  // ESC [ 12;40R ends at i = 7 and gives a length of 8; a lone ESC skips the loop and counts as
  // partial.
  for (size_t i = 1; i < rest.size(); ++i) {
    const char c = rest[i];
    if (i == 1) {
      if (c != kReplyStart[1]) return ReplyMatch::kNone;
    } else if (c == kReplyEnd) {
      length = i + 1;
      return ReplyMatch::kWhole;
    } else if (!std::isdigit(static_cast<unsigned char>(c)) && c != ';') {
      return ReplyMatch::kNone;
    }
  }
  // Fifteen bytes without the R may still become a reply, sixteen may not, so a long run of digits
  // is not held back without end.
  return rest.size() < kLongestReply ? ReplyMatch::kPartial : ReplyMatch::kNone;
}

void AppendUnchanged(std::string_view text, std::string& out) {
  out.append(text);
}

}  // namespace

ChosenCharset ChooseCharset(std::string_view setting) {
  if (setting.empty()) return {};
  for (const CharsetName& entry : kCharsetNames) {
    if (SameIgnoringCase(setting, entry.name)) return {entry.charset, {}};
  }
  return {Charset::kCp437, "LINTEL_CHARSET=" + std::string(setting) +
                               ": unknown character set (cp437, utf8 or auto), sending code "
                               "page 437"};
}

std::string_view CharsetLabel(Charset charset) {
  switch (charset) {
    case Charset::kUtf8:
      return "utf8";
    case Charset::kAuto:
      return "auto";
    case Charset::kCp437:
    default:
      return "cp437";
  }
}

ChosenCharset ReadCharsetChoice(const std::string& path) {
  // Only read from: its close loses nothing.
  const Result<UniqueFd> fd = Open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  // O_NOFOLLOW makes a symbolic link at this path end here with a notice, and O_NONBLOCK keeps a
  // FIFO from blocking the open.
  if (!fd) {
    if (fd.failure().os_errno == ENOENT) return {};
    return {Charset::kCp437, fd.failure().text() + ": code page 437"};
  }
  // One short line: more than this is not what a door writes.
  std::array<char, 64> text;
  const Result<size_t> count = Read(fd->get(), text.data(), text.size());
  if (!count)
    return {Charset::kCp437,
            Failure{"read " + path, count.failure().os_errno}.text() + ": code page 437"};
  std::string_view line(text.data(), *count);
  line = line.substr(0, line.find_first_of("\r\n"));
  // Auto is left out because the file holds a decision. The match is exact, so UTF8 in capitals
  // gives the notice.
  for (const Charset charset : {Charset::kUtf8, Charset::kCp437}) {
    if (line == CharsetLabel(charset)) return {charset, {}};
  }
  return {Charset::kCp437, path + ": no character set (\"utf8\" or \"cp437\"): code page 437"};
}

std::string Cp437TextToUtf8(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size() + text.size() / 2);
  AppendCp437AsUtf8(text, utf8);
  return utf8;
}

bool Utf8Line::Send(std::string_view bytes) {
  // What a relay left held goes first, in order.
  return output_.SendHeld(*line_) && line_->Send(Cp437TextToUtf8(bytes));
}

LineProgress Utf8Line::Offer(std::string_view bytes) {
  return output_.Offer(*line_, bytes, AppendCp437AsUtf8);
}

bool AutoCharsetLine::Send(std::string_view bytes) {
  // A new request is answered by whatever reply comes next, a late one included.
  if (bytes.find(kPositionRequest) != std::string_view::npos) late_replies_ = 0;
  if (late_replies_ > 0 && taken_.size() < kMostTakenEarly) {
    std::string fresh;
    if (!line_->Receive(fresh, 0)) return false;
    TakeOutLateReplies(std::move(fresh));
  }
  if (!output_.SendHeld(*line_)) return false;
  return line_->Send(charset_ == Charset::kUtf8 ? Cp437TextToUtf8(bytes) : std::string(bytes));
}

LineProgress AutoCharsetLine::Offer(std::string_view bytes) {
  if (bytes.find(kPositionRequest) != std::string_view::npos) late_replies_ = 0;
  return output_.Offer(*line_, bytes,
                       charset_ == Charset::kUtf8 ? AppendCp437AsUtf8 : AppendUnchanged);
}

LineProgress AutoCharsetLine::Take(std::string& into, size_t most) {
  LineProgress read;
  if (taken_.empty()) {
    std::string fresh;
    read = line_->Take(fresh, most);
    TakeOutLateReplies(std::move(fresh));
  }
  // held_ may add to what was read: with most at 4, a held ESC [ 1 and a fresh xabc make 7 bytes,
  // of which 4 go out and 3 wait.
  const size_t count = std::min(most, taken_.size());
  into.append(taken_, 0, count);
  taken_.erase(0, count);
  // The bytes are already in into when another state is reported.
  if (read.state != LineState::kUp) return read;
  return LineProgress::Taken(count);
}

bool AutoCharsetLine::Receive(std::string& into, int timeout_ms) {
  bool carrier = true;
  // Waiting input is handed over at once without a read, so a lost carrier shows only on a later
  // call.
  if (taken_.empty()) {
    std::string fresh;
    carrier = line_->Receive(fresh, timeout_ms);
    TakeOutLateReplies(std::move(fresh));
  }
  into += taken_;
  taken_.clear();
  return carrier;
}

// late_replies_ stays as it is, since replies still on their way must be taken out when they come.
void AutoCharsetLine::DiscardInput() {
  held_.clear();
  taken_.clear();
  line_->DiscardInput();
}

void AutoCharsetLine::DecideCharset(Charset charset, int late_replies) {
  charset_ = charset;
  late_replies_ = late_replies;
}

void AutoCharsetLine::TakeOutLateReplies(std::string fresh) {
  std::string text = std::move(held_) + fresh;
  held_.clear();
  size_t at = 0;
  while (at < text.size()) {
    size_t length = 0;
    const ReplyMatch match =
        late_replies_ > 0 && text[at] == kEscape ? MatchReply(text, at, length) : ReplyMatch::kNone;
    if (match == ReplyMatch::kWhole) {
      --late_replies_;
      at += length;
    } else if (match == ReplyMatch::kPartial) {
      // A typed Esc also waits here while replies are due, until a later byte shows that it starts
      // none.
      held_ = text.substr(at);
      return;
    } else {
      // Only this one byte is passed on, because a reply may begin right after it: in ESC ESC
      // [5;1R the first ESC is typed input and the rest is removed.
      taken_ += text[at];
      ++at;
    }
  }
}

}  // namespace platform
