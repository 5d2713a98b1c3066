// The schema layer on formats of the tests' own: one table reads a file and writes it back,
// the descriptor's trim and optional-tail rules, the compile-time checks of a table, and the
// conversions the formats share.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lintel/call_record.h"
#include "lintel/drop_files/schema.h"
#include "lintel/kit_text.h"

namespace {

using lintel::CallRecord;
using namespace lintel::schema;
using C = CallRecord;

// A made-up format, as a new one would be added: four lines, the last two optional.
constexpr LineRow kSampleRows[] = {
    {1, Text<&C::UserName>},
    {2, Number<&C::MinutesLeftAtStart, &C::MinutesLeft>},
    {3, Toggle<&C::LocalDisplay>},
    {4, Text<&C::UserAlias>, WhenEmpty::kSkipped},
};
constexpr TextFormat kSample{4, Trim::kBlanks, kSampleRows, Writeback::kEveryLine, {4, 4}};
static_assert(WellFormed(kSample));

TEST(DropFileSchema, OneTableReadsAndWritesBack) {
  CallRecord call;
  ApplyLines(kSample, call, {"  Jean Luc Picard ", "42", "Y", "Locutus"});
  EXPECT_EQ(call.UserName, "Jean Luc Picard");
  EXPECT_EQ(call.MinutesLeftAtStart, 42);
  EXPECT_EQ(call.LocalDisplay, -1);
  EXPECT_EQ(call.UserAlias, "Locutus");
  call.MinutesLeft = 40;
  EXPECT_EQ(FormatLines(kSample, call),
            (std::vector<std::string>{"Jean Luc Picard", "40", "Y", "Locutus"}));
}

TEST(DropFileSchema, ASkippedEmptyLineLeavesTheRecordAsItWas) {
  CallRecord call;
  call.UserAlias = "kept";
  // The three blanks are trimmed before the row asks whether its line is empty, so
  // WhenEmpty::kSkipped applies and the alias keeps its earlier value.
  ApplyLines(kSample, call, {"Picard", "1", "N", "   "});
  EXPECT_EQ(call.UserAlias, "kept");
  EXPECT_EQ(call.LocalDisplay, 0);
}

TEST(DropFileSchema, AShortFileReadsItsMissingLinesAsEmpty) {
  CallRecord call;
  call.MinutesLeftAtStart = 9;
  ApplyLines(kSample, call, {"Picard"});
  EXPECT_EQ(call.MinutesLeftAtStart, 0);
}

TEST(DropFileSchema, TheOptionalTailEndsTheFileAtItsFirstEmptyLine) {
  CallRecord call;
  call.UserName = "Picard";
  // Only the tail may be dropped: the zero minutes and the unset toggle still give "0" and "N".
  // Tail::kAllLines keeps the empty fourth line too.
  EXPECT_EQ(FormatLines(kSample, call), (std::vector<std::string>{"Picard", "0", "N"}));
  EXPECT_EQ(FormatLines(kSample, call, Tail::kAllLines),
            (std::vector<std::string>{"Picard", "0", "N", ""}));
}

// Read as it stands: only the codecs that trim do.
constexpr LineRow kUntrimmedRows[] = {
    {1, Text<&C::UserName>},
    {2, Trimmed<&C::UserAlias>},
    {3, Toggle<&C::ErrorCorrected, 1>},
};
constexpr TextFormat kUntrimmed{3, Trim::kNone, kUntrimmedRows, Writeback::kEveryLine};
static_assert(WellFormed(kUntrimmed));

TEST(DropFileSchema, AFormatReadAsItStandsKeepsTheBlanks) {
  CallRecord call;
  // Toggle finds the Y between its blanks even with Trim::kNone, and its second argument makes yes
  // 1 here in place of the -1 seen with kSample.
  ApplyLines(kUntrimmed, call, {" Picard ", " Locutus ", " Y "});
  EXPECT_EQ(call.UserName, " Picard ");
  EXPECT_EQ(call.UserAlias, "Locutus");
  EXPECT_EQ(call.ErrorCorrected, 1);
  // The alias was trimmed on reading, so its blanks are gone from the written line, while the
  // plain Text row returns its own unchanged.
  EXPECT_EQ(FormatLines(kUntrimmed, call), (std::vector<std::string>{" Picard ", "Locutus", "Y"}));
}

// The checks a table gets at compile time.
constexpr LineRow kOutOfOrder[] = {{2, Text<&C::UserName>}, {1, Text<&C::UserAlias>}};
static_assert(!WellFormed({2, Trim::kBlanks, kOutOfOrder}));
constexpr LineRow kSharedLine[] = {{1, Text<&C::UserName>}, {1, Text<&C::UserAlias>}};
static_assert(!WellFormed({2, Trim::kBlanks, kSharedLine}));
constexpr LineRow kPastTheEnd[] = {{3, Text<&C::UserName>}};
static_assert(!WellFormed({2, Trim::kBlanks, kPastTheEnd}));
// A format written back needs every line, or the lines after a gap would shift.
constexpr LineRow kGap[] = {{1, Text<&C::UserName>}, {3, Text<&C::UserAlias>}};
static_assert(WellFormed({3, Trim::kBlanks, kGap}));
static_assert(!WellFormed({3, Trim::kBlanks, kGap, Writeback::kEveryLine}));
constexpr LineRow kReadOnlyRow[] = {{1, {Text<&C::UserName>.read}}};
static_assert(!WellFormed({1, Trim::kBlanks, kReadOnlyRow, Writeback::kEveryLine}));

// A made-up record of eight bytes.
constexpr ByteRow kRecordRows[] = {
    {{0, 2}, record::Number<&C::TimesOn>},
    {{2, 4}, record::Number<&C::TotalUploads>},
    {{6, 2}, record::Text<&C::ExpertMode, Trim::kNone, Back::kReadOnly>},
};
// The last field starts at byte 6 and takes 2, so it ends exactly at 8; a record of 7 bytes cuts
// it off.
static_assert(RowsFit(kRecordRows, 8));
static_assert(!RowsFit(kRecordRows, 7));
constexpr ByteRow kOverlapping[] = {{{0, 2}, record::Number<&C::TimesOn>},
                                    {{1, 2}, record::Number<&C::TotalUploads>}};
// The first field covers bytes 0 and 1, and the second already starts at 1.
static_assert(!RowsFit(kOverlapping, 8));
constexpr ByteRow kUnordered[] = {{{2, 2}, record::Number<&C::TimesOn>},
                                  {{0, 2}, record::Number<&C::TotalUploads>}};
// These two fields do not overlap; their order alone is what fails the check.
static_assert(!RowsFit(kUnordered, 8));
constexpr lintel::bytes::Field kWritersOwn[] = {{7, 1}};
// Byte 7, claimed by the writer itself, lies inside the text field at bytes 6 and 7. That field
// counts as taken even though it is never stored.
static_assert(!RowsFit(kRecordRows, 8, kWritersOwn));
constexpr ByteRow kThreeByteNumber[] = {{{0, 3}, record::Number<&C::TotalUploads>}};
// A number of 2 or 4 bytes passes in the tables above; 3 bytes is no width the number codec
// accepts.
static_assert(!RowsFit(kThreeByteNumber, 8));

TEST(DropFileSchema, OneRecordTableLoadsAndStoresOnlyItsFields) {
  // Numbers are stored low byte first and signed: 0x34 0x12 loads as 0x1234, and four 0xFF bytes
  // as -1.
  std::array<uint8_t, 8> record = {0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 'N', 'X'};
  CallRecord call;
  LoadRecord(kRecordRows, call, record);
  EXPECT_EQ(call.TimesOn, 0x1234);
  EXPECT_EQ(call.TotalUploads, -1);
  EXPECT_EQ(call.ExpertMode, "NX");
  call.TimesOn = 1;
  call.ExpertMode = "YY";  // read only: not written back
  // Storing goes over the bytes that were loaded, so whatever no row writes stays: the last two
  // remain "NX" although the call now says "YY".
  StoreRecord(kRecordRows, call, record);
  EXPECT_EQ(record, (std::array<uint8_t, 8>{1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'N', 'X'}));
}

TEST(DropFileSchema, SkippedGroupsAreNeitherLoadedNorStored) {
  constexpr ByteRow kGrouped[] = {
      {{0, 2}, record::Number<&C::TimesOn>},
      {{2, 2}, record::Number<&C::ScreenLength>, 3},
  };
  static_assert(RowsFit(kGrouped, 4));
  const std::array<uint8_t, 4> record = {1, 0, 2, 0};
  CallRecord call;
  // Group(3) names the rows to leave out. The first row has no group, so it is loaded and stored
  // whatever is skipped.
  LoadRecord(kGrouped, call, record, Group(3));
  EXPECT_EQ(call.TimesOn, 1);
  EXPECT_EQ(call.ScreenLength, 0);
  call.TimesOn = 5;
  call.ScreenLength = 6;
  std::array<uint8_t, 4> stored = record;
  StoreRecord(kGrouped, call, stored, Group(3));
  EXPECT_EQ(stored, (std::array<uint8_t, 4>{5, 0, 2, 0}));
  StoreRecord(kGrouped, call, stored);
  EXPECT_EQ(stored, (std::array<uint8_t, 4>{5, 0, 6, 0}));
}
constexpr ByteRow kGroupTooLarge[] = {{{0, 2}, record::Number<&C::TimesOn>, 32}};
// The field fits easily in 8 bytes, so it is the group number 32 that is refused.
static_assert(!RowsFit(kGroupTooLarge, 8));

TEST(ReaderRules, SharedConversions) {
  EXPECT_EQ(lintel::TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(lintel::TrimBlanks("\ta\t"), "\ta\t");  // only blanks are trimmed
  EXPECT_EQ(lintel::TrimBlanks("   "), "");
  EXPECT_EQ(lintel::TrimLeadingBlanks("  a "), "a ");
  EXPECT_EQ(lintel::TrimTrailingBlanks("  a "), "  a");
  EXPECT_EQ(lintel::TrimTrailingBlanks("   "), "");
  EXPECT_EQ(LineOf({"1", "2"}, 2), "2");
  EXPECT_EQ(LineOf({"1", "2"}, 3), "");
  EXPECT_EQ(LineOf({"1", "2"}, 0), "");
  // Minutes since midnight: 23 * 60 + 59 = 1439. An empty time gives 0, the same as midnight.
  EXPECT_EQ(LogonMinuteOf("23:59"), 1439);
  EXPECT_EQ(LogonMinuteOf(""), 0);
}

}  // namespace
