// The one schema layer of the drop files. A text format is a table of rows {line, codec}
// and a descriptor (how many lines, the trim rule, whether it is written back); a binary
// record is a table of rows {offset and width, codec}. The same row reads the field and
// writes it back, so a format's reader and writer cannot drift apart, and every table checks
// its order and overlaps at compile time. The formats' registry (drop_files.h) names which
// table each drop file is read with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lintel/call_record.h"
#include "lintel/drop_files/byte_codec.h"
#include "lintel/kit_text.h"
#include "platform/base/numeric.h"

namespace lintel::schema {

// ---- The conversions several formats share ------------------------------------------------

// Line `number` (from 1); a line the file does not have (a short file) is empty.
const std::string& LineOf(const std::vector<std::string>& lines, size_t number);

// A yes/no line compares the whole (trimmed) line with the exact text; anything else is no.
inline int16_t YesNo(std::string_view line, std::string_view yes, int16_t yes_value) {
  return line == yes ? yes_value : int16_t{0};
}

// The minute of the day of an hh:mm text: its first two characters as hours, its last two
// as minutes (numeric values, so "9:05" and junk give what BASIC's VAL gives).
int16_t LogonMinuteOf(std::string_view hour_minute);

// ---- Text formats -------------------------------------------------------------------------

using ReadLine = void (*)(CallRecord&, const std::string&);
using WriteLine = std::string (*)(const CallRecord&);

// How one line fills the record and what goes back on it. `writes` is known at compile
// time without comparing function addresses, which the sanitizers' builds cannot.
struct LineCodec {
  constexpr LineCodec(ReadLine reads) : read(reads) {}
  constexpr LineCodec(ReadLine reads, WriteLine written)
      : read(reads), write(written), writes(true) {}
  ReadLine read;
  WriteLine write = nullptr;  // a row of a read-only format
  bool writes = false;
};

// An optional line the BBS left empty may leave the record as it was.
enum class WhenEmpty { kRead, kSkipped };

struct LineRow {
  int line;  // from 1
  LineCodec codec;
  WhenEmpty when_empty = WhenEmpty::kRead;
};

enum class Trim { kBlanks, kNone };  // kNone: the codecs trim where they need to
enum class Writeback { kNone, kEveryLine };

// Lines `first` to `last` may be missing from the file the BBS wrote: the write-back ends
// the file at the first of them that is empty, so that a short file goes back as short.
struct OptionalTail {
  int first = 0;  // 0: no optional tail
  int last = 0;
};

struct TextFormat {
  size_t line_count;  // the reader reads no more lines than this
  Trim trim;
  std::span<const LineRow> rows;
  Writeback writeback = Writeback::kNone;
  OptionalTail tail{};
};

// Rows in strictly ascending line order inside the file, so no two rows share a line; a
// format written back has a row with a writer for every line, so that no line shifts.
constexpr bool WellFormed(const TextFormat& format) {
  for (size_t i = 0; i < format.rows.size(); ++i) {
    const LineRow& row = format.rows[i];
    if (row.line < 1 || static_cast<size_t>(row.line) > format.line_count) return false;
    if (i > 0 && row.line <= format.rows[i - 1].line) return false;
    if (format.writeback == Writeback::kEveryLine && !row.codec.writes) return false;
  }
  if (format.writeback == Writeback::kEveryLine && format.rows.size() != format.line_count) {
    return false;
  }
  if (format.tail.first != 0) {
    if (format.tail.first > format.tail.last) return false;
    if (static_cast<size_t>(format.tail.last) > format.line_count) return false;
  }
  return true;
}

// Every row's codec on its line (a line the file lacks reads as empty).
void ApplyLines(const TextFormat& format, CallRecord& call, const std::vector<std::string>& lines);

enum class Tail { kAsRead, kAllLines };  // kAllLines ignores the optional-tail rule

// The lines the write-back writes: every row's writer in line order.
std::vector<std::string> FormatLines(const TextFormat& format, const CallRecord& call,
                                     Tail tail = Tail::kAsRead);

// The codecs the text tables are made of. A custom row may take one side of them
// (`Text<&CallRecord::X>.write`).

// The line as it stands (or trimmed, for a format read as it stands), written back as held.
template <auto Field>
inline constexpr LineCodec Text{
    [](CallRecord& call, const std::string& line) { call.*Field = line; },
    [](const CallRecord& call) -> std::string { return call.*Field; }};
template <auto Field>
inline constexpr LineCodec Trimmed{
    [](CallRecord& call, const std::string& line) { call.*Field = TrimBlanks(line); },
    Text<Field>.write};

// A numeric value saturating at the field, written back in plain decimal. Read into one
// field and written from another where the BBS wants the value as it is now (minutes left).
template <auto Field, auto WrittenField = Field>
inline constexpr LineCodec Number{
    [](CallRecord& call, const std::string& line) {
      if constexpr (sizeof(call.*Field) == sizeof(int16_t)) {
        call.*Field = platform::NumericValue16(line);
      } else {
        call.*Field = platform::NumericValue32(line);
      }
    },
    [](const CallRecord& call) { return std::to_string(call.*WrittenField); }};
// Written with one blank before a number that is not negative, as BASIC's PRINT # wrote it.
template <auto Field, auto WrittenField = Field>
inline constexpr LineCodec PrintedNumber{Number<Field>.read, [](const CallRecord& call) {
                                           return platform::StrNumber(call.*WrittenField);
                                         }};

// "Y" or anything else; the BBS-facing toggles hold -1 for yes, the kit's own flags 1.
template <auto Field, int16_t kYes = -1>
inline constexpr LineCodec Toggle{
    [](CallRecord& call, const std::string& line) {
      call.*Field = TrimBlanks(line) == "Y" ? kYes : int16_t{0};
    },
    [](const CallRecord& call) -> std::string { return call.*Field == kYes ? "Y" : "N"; }};

// A line the kit does not use, kept by its line number for the write-back.
template <auto Kept, size_t kLine>
inline constexpr LineCodec KeptText{
    [](CallRecord& call, const std::string& line) { (call.*Kept).Text[kLine] = line; },
    [](const CallRecord& call) { return (call.*Kept).Text[kLine]; }};
template <auto Kept, size_t kLine>
inline constexpr LineCodec KeptNumber{
    [](CallRecord& call, const std::string& line) {
      (call.*Kept).Number[kLine] = platform::NumericValue32(line);
    },
    [](const CallRecord& call) { return std::to_string((call.*Kept).Number[kLine]); }};

// ---- Binary records -----------------------------------------------------------------------

using LoadField = void (*)(CallRecord&, std::span<const uint8_t>, bytes::Field);
using StoreField = void (*)(const CallRecord&, std::span<uint8_t>, bytes::Field);

enum class Width { kAny, kNumber };  // kNumber: 1, 2 or 4 bytes

struct ByteCodec {
  LoadField load;              // nullptr: not read
  StoreField store = nullptr;  // nullptr: not written back
  Width width = Width::kAny;
};

// A record shared by several formats tags the rows some of them leave alone with a group
// (0 to 31); each format names the groups it skips.
using Groups = uint32_t;  // bit g: group g
constexpr Groups Group(uint8_t group) {
  return Groups{1} << group;
}

struct ByteRow {
  bytes::Field at;
  ByteCodec codec;
  uint8_t group = 0;
};

// Rows in ascending offset order, numbers 1, 2 or 4 bytes wide, groups that fit Groups;
// every row (and every field the record's writer sets itself) inside the record, none
// overlapping another.
constexpr bool RowsFit(std::span<const ByteRow> rows, size_t length,
                       std::span<const bytes::Field> others = {}) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0 && rows[i].at.offset <= rows[i - 1].at.offset) return false;
    if (rows[i].group >= 32) return false;  // a group is a bit of Groups
    const size_t width = rows[i].at.width;
    if (rows[i].codec.width == Width::kNumber && width != 1 && width != 2 && width != 4) {
      return false;
    }
  }
  const auto field = [&](size_t i) {
    return i < rows.size() ? rows[i].at : others[i - rows.size()];
  };
  const size_t count = rows.size() + others.size();
  for (size_t i = 0; i < count; ++i) {
    const bytes::Field a = field(i);
    if (a.width == 0 || a.offset + a.width > length) return false;
    for (size_t j = i + 1; j < count; ++j) {
      const bytes::Field b = field(j);
      if (a.offset < b.offset + b.width && b.offset < a.offset + a.width) return false;
    }
  }
  return true;
}

// The codecs the record tables are made of; a kReadOnly row is never written back.
enum class Back { kWritten, kReadOnly };

namespace record {

template <auto Member, Trim trim>
void LoadText(CallRecord& call, std::span<const uint8_t> r, bytes::Field at) {
  call.*Member =
      trim == Trim::kBlanks ? TrimBlanks(bytes::LoadText(r, at)) : bytes::LoadText(r, at);
}
template <auto Member>
void StoreText(const CallRecord& call, std::span<uint8_t> r, bytes::Field at) {
  bytes::StoreText(r, at, call.*Member);
}

// The row's width says how the number is held: a byte, or 16 or 32 bits little-endian.
// Stored as its low bits, as DOS stored a number in a narrower field.
template <auto Member>
void LoadNumber(CallRecord& call, std::span<const uint8_t> r, bytes::Field at) {
  using Type = std::remove_cvref_t<decltype(call.*Member)>;
  if (at.width == 1) {
    call.*Member = r[at.offset];
  } else if (at.width == 2) {
    call.*Member = bytes::LoadS16(r, at);
  } else {
    call.*Member = static_cast<Type>(bytes::LoadS32(r, at));
  }
}
template <auto Member>
void StoreNumber(const CallRecord& call, std::span<uint8_t> r, bytes::Field at) {
  if (at.width == 1) {
    r[at.offset] = static_cast<uint8_t>(call.*Member & 0xFF);
  } else if (at.width == 2) {
    bytes::StoreLow16(r, at, call.*Member);
  } else {
    bytes::StoreS32(r, at, call.*Member);
  }
}

template <StoreField store, Back back>
inline constexpr StoreField kStoreUnless = back == Back::kWritten ? store : nullptr;

// Blank-padded text, as it stands or without its blanks.
template <auto Member, Trim trim = Trim::kNone, Back back = Back::kWritten>
inline constexpr ByteCodec Text{LoadText<Member, trim>, kStoreUnless<StoreText<Member>, back>};
// Read into one field and written from another where the BBS wants the value as it is now.
template <auto Member, Back back = Back::kWritten, auto WrittenMember = Member>
inline constexpr ByteCodec Number{LoadNumber<Member>,
                                  kStoreUnless<StoreNumber<WrittenMember>, back>, Width::kNumber};

}  // namespace record

// Every row's loader in table order, but for the rows of the `skipped` groups.
void LoadRecord(std::span<const ByteRow> rows, CallRecord& call, std::span<const uint8_t> record,
                Groups skipped = 0);
// Every row's storer over the record as read, so that the bytes no row names go back as
// they were; the rows of the `skipped` groups are left as read too.
void StoreRecord(std::span<const ByteRow> rows, const CallRecord& call, std::span<uint8_t> record,
                 Groups skipped = 0);

}  // namespace lintel::schema
