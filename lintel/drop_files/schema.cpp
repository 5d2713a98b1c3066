// The schema layer's one reading and one writing path, for text lines and record bytes, and
// the conversions the formats share.
#include "lintel/drop_files/schema.h"

#include <utility>

namespace lintel::schema {

const std::string& LineOf(const std::vector<std::string>& lines, size_t number) {
  // Static, because the function returns a reference that must outlive the call.
  static const std::string kAbsent;
  // Testing for zero first keeps number - 1 from wrapping round.
  return number >= 1 && number <= lines.size() ? lines[number - 1] : kAbsent;
}

int16_t LogonMinuteOf(std::string_view hour_minute) {
  const std::string_view hours = hour_minute.substr(0, 2);
  // A text of two characters or fewer serves as both parts: "12" gives 12 * 60 + 12 = 732, while
  // "9:05" gives 545.
  const std::string_view minutes =
      hour_minute.size() > 2 ? hour_minute.substr(hour_minute.size() - 2) : hour_minute;
  return static_cast<int16_t>(platform::NumericValue16(hours) * 60 +
                              platform::NumericValue16(minutes));
}

void ApplyLines(const TextFormat& format, CallRecord& call, const std::vector<std::string>& lines) {
  for (const LineRow& row : format.rows) {
    const std::string& as_read = LineOf(lines, static_cast<size_t>(row.line));
    const std::string line = format.trim == Trim::kBlanks ? TrimBlanks(as_read) : as_read;
    // Tested after the trim, so under Trim::kBlanks a line of blanks is skipped like a missing
    // one.
    if (row.when_empty == WhenEmpty::kSkipped && line.empty()) continue;
    row.codec.read(call, line);
  }
}

std::vector<std::string> FormatLines(const TextFormat& format, const CallRecord& call, Tail tail) {
  std::vector<std::string> lines;
  lines.reserve(format.rows.size());
  for (const LineRow& row : format.rows) {
    std::string text = row.codec.write(call);
    const bool optional = row.line >= format.tail.first && row.line <= format.tail.last;
    if (tail == Tail::kAsRead && optional && text.empty()) break;
    lines.push_back(std::move(text));
  }
  return lines;
}

void LoadRecord(std::span<const ByteRow> rows, CallRecord& call, std::span<const uint8_t> record,
                Groups skipped) {
  for (const ByteRow& row : rows) {
    // An untagged row is group 0, so bit 0 in the mask would skip it too; a mask of 6 skips groups
    // 1 and 2.
    if (row.codec.load != nullptr && (Group(row.group) & skipped) == 0) {
      row.codec.load(call, record, row.at);
    }
  }
}

void StoreRecord(std::span<const ByteRow> rows, const CallRecord& call, std::span<uint8_t> record,
                 Groups skipped) {
  for (const ByteRow& row : rows) {
    // A storer may compare with the bytes already there, so the record must arrive holding what
    // was read.
    if (row.codec.store != nullptr && (Group(row.group) & skipped) == 0) {
      row.codec.store(call, record, row.at);
    }
  }
}

}  // namespace lintel::schema
