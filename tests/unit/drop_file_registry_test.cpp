// The registry of drop-file formats: a format added as one entry of a table of the test's
// own, read and written back through the two entry points; the kit's formats chosen by the
// end of the drop file's path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lintel/call_record.h"
#include "lintel/drop_files/drop_files.h"
#include "lintel/drop_files/schema.h"
#include "tests/support/door_fixture.h"
#include "tests/unit/drop_file_samples.h"

namespace {

using lintel::CallRecord;
using namespace lintel::drop_files;
using namespace lintel::schema;
using C = CallRecord;
using testing_support::ReadBytes;
using testing_support::WriteLines;

// ---- A new format, as one entry -----------------------------------------------------------

// PHASER.DAT, made up: the caller's name, the minutes left and the local display; it carries
// no node, which its rule after the lines gives.
constexpr LineRow kPhaserRows[] = {
    {1, Text<&C::UserName>},
    {2, Number<&C::MinutesLeftAtStart, &C::MinutesLeft>},
    {3, Toggle<&C::LocalDisplay>},
};
constexpr TextFormat kPhaserLines{3, Trim::kBlanks, kPhaserRows, Writeback::kEveryLine};
constexpr Format kPhaserFormats[] = {
    {.name = {"PHASER.DAT"},
     .type = 42,
     .location = 4242,
     .lines = &kPhaserLines,
     .after = [](CallRecord& call, const Lines&, const Sources&) { call.NodeNumber = 7; },
     .write_location = 4243},
};
static_assert(WellFormed(kPhaserFormats));

TEST(DropFileRegistry, ANewFormatIsOneEntryReadAndWrittenBack) {
  drop_file_samples::DropFileFolder folder;
  WriteLines(folder.Path("BBS/PHASER.DAT"), {" Jean Luc Picard ", "42", "Y"}, "\n");
  CallRecord call;
  ASSERT_EQ(folder.Read(call, "C:\\BBS\\PHASER.DAT", kPhaserFormats).stop, Stop::kNone);
  EXPECT_EQ(call.DropFileType, 42);
  EXPECT_EQ(call.UserName, "Jean Luc Picard");
  EXPECT_EQ(call.MinutesLeftAtStart, 42);
  EXPECT_EQ(call.LocalDisplay, -1);
  EXPECT_EQ(call.NodeNumber, 7);

  call.MinutesLeft = 40;
  folder.Write(call, kPhaserFormats);
  EXPECT_EQ(ReadBytes(folder.Path("BBS/PHASER.DAT")), "Jean Luc Picard\r\n40\r\nY\r\n");
  // The kit's own table does not know it, and leaves it alone.
  EXPECT_EQ(FormatOf("C:\\BBS\\PHASER.DAT"), nullptr);
  folder.Write(call);
  EXPECT_EQ(ReadBytes(folder.Path("BBS/PHASER.DAT")), "Jean Luc Picard\r\n40\r\nY\r\n");
}

TEST(DropFileRegistry, ANewFormatsFailuresCarryItsLocations) {
  drop_file_samples::DropFileFolder folder;
  CallRecord call;
  const ReadResult absent = folder.Read(call, "C:\\BBS\\PHASER.DAT", kPhaserFormats);
  EXPECT_EQ(absent.stop, Stop::kAbsent);
  EXPECT_EQ(absent.path, "C:\\BBS\\PHASER.DAT");
  EXPECT_EQ(absent.location, 4242);
  EXPECT_EQ(call.DropFileType, 42);
  const lintel::RuntimeError failure = AbsentFailure(absent);
  EXPECT_EQ(failure.number(), 53);
  EXPECT_EQ(failure.location(), 4242);

  std::filesystem::create_directories(folder.Path("BBS/PHASER.DAT"));  // a folder in its place
  try {
    folder.Write(call, kPhaserFormats);
    ADD_FAILURE() << "written over a folder";
  } catch (const lintel::RuntimeError& written) {
    EXPECT_EQ(written.number(), 75);
    EXPECT_EQ(written.location(), 4243);
  }
}

// What a table gets checked for at compile time.
constexpr Format kNoTable[] = {{.name = {"A.DAT"}, .type = 1, .location = 1}};
static_assert(!WellFormed(kNoTable));
constexpr Format kTwice[] = {
    {.name = {"A.DAT"}, .type = 1, .location = 1, .lines = &kPhaserLines, .write_location = 2},
    {.name = {"B.DAT"}, .type = 1, .location = 1, .lines = &kPhaserLines, .write_location = 2}};
static_assert(!WellFormed(kTwice));
constexpr Format kNoWriteLocation[] = {
    {.name = {"A.DAT"}, .type = 1, .location = 1, .lines = &kPhaserLines}};
static_assert(!WellFormed(kNoWriteLocation));
constexpr Format kOnTopOfNothing[] = {{.name = {"A.DAT"},
                                       .type = 1,
                                       .location = 1,
                                       .lines = &kPhaserLines,
                                       .write_location = 2,
                                       .on_top_of = "B.DAT"}};
static_assert(!WellFormed(kOnTopOfNothing));
constexpr Format kOnTopOfByItsMiddle[] = {
    {.name = {"A.DAT", Match::kLast12Contain},
     .type = 1,
     .location = 1,
     .lines = &kPhaserLines,
     .write_location = 2,
     .on_top_of = "B.DAT"},
    {.name = {"B.DAT"}, .type = 2, .location = 1, .lines = &kPhaserLines, .write_location = 2}};
static_assert(!WellFormed(kOnTopOfByItsMiddle));
static_assert(WellFormed(std::span(kOnTopOfByItsMiddle).subspan(1)));

// ---- The kit's formats, chosen by the end of the path -------------------------------------

TEST(DropFileRegistry, TheEndOfThePathChoosesTheFormat) {
  struct Case {
    const char* path;
    int16_t type;  // kNoDropFile: no format
  };
  const Case cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", kPcboardSys},
      {"C:\\PCB\\USERS.SYS", kUsersSys},
      {"C:\\BBS\\DOOR.SYS", kDoorSys},
      {"C:\\BBS\\XDOOR.SYS", kDoorSys},
      {"C:\\BBS\\CALLINFO.BBS", kCallinfoBbs},
      {"C:\\BBS\\CHAIN.TXT", kChainTxt},
      {"C:\\BBS\\DORINFO1.DEF", kDorinfoDef},
      {"C:\\BBS\\DORINFO.DEF", kDorinfoDef},
      {"C:\\BBS\\DORINFOA.DEF", kDorinfoDef},
      {"C:\\BBS\\SFDOORS.DAT", kSfdoorsDat},
      {"C:\\BBS\\USERINFO.DAT", kUserinfoDat},
      {"C:\\BBS\\GTUSER.BBS", kGtuserBbs},
      {"C:\\TRIBBS.SYS", kTribbsSys},
      {"C:\\BBS\\NODE1\\DOOR32.SYS", kDoor32Sys},  // not DOOR.SYS
      {"C:\\BBS\\DOOR.TXT", kNoDropFile},
      {"C:\\BBS\\EXITINFO.BBS", kNoDropFile},
      {"C:\\BBS\\door.sys", kNoDropFile},  // the configured path is upper case
      {"", kNoDropFile},
  };
  for (const Case& c : cases) {
    const Format* format = FormatOf(c.path);
    EXPECT_EQ(format == nullptr ? int16_t{kNoDropFile} : format->type, c.type) << c.path;
    if (c.type == kNoDropFile) {
      drop_file_samples::DropFileFolder folder;
      CallRecord call;
      EXPECT_EQ(folder.Read(call, c.path).stop, Stop::kUnknownName) << c.path;
      EXPECT_EQ(call.DropFileType, kNoDropFile) << c.path;
    }
  }
}

}  // namespace
