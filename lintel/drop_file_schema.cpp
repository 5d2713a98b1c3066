// The schema layer's one reading and one writing path, for text lines and record bytes.
#include "lintel/drop_file_schema.h"

#include <utility>

#include "lintel/errors.h"

namespace lintel::schema {

void ApplyLines(const TextFormat& format, CallRecord& call, const std::vector<std::string>& lines) {
  // Values are stored in the table's order, and a line without a row is ignored.
  for (const LineRow& row : format.rows) {
    const std::string& as_read = LineOf(lines, static_cast<size_t>(row.line));
    const std::string line = format.trim == Trim::kBlanks ? TrimBlanks(as_read) : as_read;
    // Tested after trimming, so under Trim::kBlanks a line of blanks counts as empty too and the
    // field keeps its earlier value.
    if (row.when_empty == WhenEmpty::kSkipped && line.empty()) continue;
    row.codec.read(call, line);
  }
}

std::vector<std::string> FormatLines(const TextFormat& format, const CallRecord& call, Tail tail) {
  std::vector<std::string> lines;
  lines.reserve(format.rows.size());
  for (const LineRow& row : format.rows) {
    // Called without a null test, so each row of a format that is written back needs a writer.
    std::string text = row.codec.write(call);
    const bool optional = row.line >= format.tail.first && row.line <= format.tail.last;
    if (tail == Tail::kAsRead && optional && text.empty()) break;
    lines.push_back(std::move(text));
  }
  return lines;
}

void ReadTextFormat(Door& door, DropFileKind type, int location, const TextFormat& format,
                    ApplyFn apply) {
  RunReader(door, type, location, [&] {
    apply(door.call, door.files().ReadLines(door.call.DropFilePath, format.line_count),
          door.clock().Now());
  });
}

void WriteTextFormat(Door& door, int location, const std::string& path, const TextFormat& format) {
  // The lines are complete before ReplaceText is called, so a failure while formatting leaves the
  // file untouched.
  Trapped(location, [&] { door.files().ReplaceText(path, FormatLines(format, door.call)); });
}

namespace {

bool Skipped(const ByteRow& row, DropFileKind type) {
  return type == kUsersSys && row.users_sys != UsersSys::kRead;
}

}  // namespace

void LoadRecord(std::span<const ByteRow> rows, CallRecord& call, std::span<const uint8_t> record,
                DropFileKind type) {
  for (const ByteRow& row : rows) {
    if (row.codec.load != nullptr && !Skipped(row, type)) row.codec.load(call, record, row.at);
  }
}

void StoreRecord(std::span<const ByteRow> rows, const CallRecord& call, std::span<uint8_t> record,
                 DropFileKind type) {
  for (const ByteRow& row : rows) {
    // Narrower than Skipped: a USERS.SYS row that is neither kRead nor kNeither is not loaded but
    // is still stored.
    const bool left_alone = type == kUsersSys && row.users_sys == UsersSys::kNeither;
    if (row.codec.store != nullptr && !left_alone) row.codec.store(call, record, row.at);
  }
}

}  // namespace lintel::schema
