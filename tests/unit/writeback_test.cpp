// Whole doors started from each drop-file format and ended through ExitDoor: what start-up
// takes from the file, what goes back (and what is left as the BBS wrote it), and how an
// absent file, bad input and a failed write-back end.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lintel/boxit.h"
#include "lintel/drop_files/drop_files.h"
#include "lintel/errors.h"
#include "lintel/lintel.h"
#include "tests/support/door_fixture.h"
#include "tests/support/door_sys_sample.h"
#include "tests/unit/core_samples.h"
#include "tests/unit/drop_file_samples.h"
#include "tests/unit/pcboard_fixture.h"

namespace {

using testing_support::DoorFixture;
using testing_support::DoorSysWith;
using testing_support::ReadBytes;
using testing_support::WriteBytes;
using testing_support::WriteLines;

// Expected values across these tests are worked out from this moment: logon minute 865 (14:25)
// plus 15 minutes used is 14:40, and twelve minutes spent ends at 14:52. Moving it breaks the
// PCBoard records and the USERS.SYS times.
const platform::LocalTime kStart{1993, 12, 20, 14, 40, 5};

// Builds the exact bytes expected after a write-back: the last line ends in CR LF too, so a
// missing or extra line end at the end of the file shows up as a difference.
std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Copies the whole range, NUL bytes included, so binary records can be joined, cut with substr and
// compared with what ReadBytes returns.
template <size_t n>
std::string Bytes(const std::array<uint8_t, n>& record) {
  return std::string(record.begin(), record.end());
}

// A door on a fresh directory (drive C:) whose CONFIG.CFG names `drop_file`.
class DropFileDoor : public ::testing::Test {
 protected:
  // Must come before MakeDoor("CONFIG.CFG"), since the door is started from the configuration this
  // writes.
  void Configure(const std::string& drop_file) { core_samples::WriteConfig(fixture, drop_file); }

  // Starts the door, spends `minutes` in it and ends it through ExitDoor.
  int StartSpendAndExit(int minutes) {
    // Makes a new door for each run, so a test can loop over cases; call() then refers to the
    // latest door's record.
    fixture.MakeDoor("CONFIG.CFG");
    // Run's result is the exit code the tests check: kExitOrderly, kExitReported for an error
    // logged to LINTEL.ERR, or kExitStopped. If StartDoor ends the door, the clock advance and
    // ExitDoor are not reached.
    return fixture.Run([&](lintel::Door& door) {
      lintel::StartDoor(door);
      fixture.clock.AdvanceMinutes(minutes);
      lintel::ExitDoor(door, "N");
    });
  }
  // For tests that look only at start-up: the body returns without calling ExitDoor, and a start
  // that succeeds still yields kExitOrderly.
  int Start() {
    fixture.MakeDoor("CONFIG.CFG");
    return fixture.Run([](lintel::Door& door) { lintel::StartDoor(door); });
  }
  // Returns the whole log, so a test that loops over cases removes LINTEL.ERR first; otherwise an
  // earlier case's line could satisfy a later search.
  std::string ErrorLog() { return ReadBytes(fixture.Path("LINTEL.ERR")); }
  // The LINTEL.ERR line of an error at a location.
  static std::string Logged(int number, int location) {
    return "ERROR #  " + std::to_string(number) + "  in Line " + std::to_string(location) + " ";
  }
  // Read after Run has returned, even after a failed start, so a test can see how far the call
  // record was filled in.
  const lintel::CallRecord& call() { return fixture.door().call; }

  // One fixture serves a whole test, so files, clock, screen and counters carry over from one loop
  // pass to the next. Each test resets what it depends on or compares against a value taken before
  // the run.
  DoorFixture fixture{kStart};
};

// ---- The text formats written back --------------------------------------------------------

struct TextRoundTrip {
  // A label for failure messages only; several cases share one file name, so the name alone would
  // not tell them apart.
  const char* what;
  const char* file;
  // The sample before `changed` is applied. Line numbers in both maps count from 1, as With
  // expects.
  std::vector<std::string> lines;
  std::map<size_t, std::string> changed;   // lines that differ in the file read
  std::map<size_t, std::string> after_12;  // what comes back after 12 minutes
};

// After twelve minutes each format must show 48, which is the 60 minutes at start less 12. Lines
// not listed in the last column must come back exactly as read, including the variants' own
// changes.
std::vector<TextRoundTrip> TextRoundTrips() {
  using namespace drop_file_samples;
  std::vector<std::string> twelve_lines = Dorinfo();
  twelve_lines.resize(12);
  return {
      {"CALLINFO.BBS", "CALLINFO.BBS", Callinfo(), {}, {{5, "48"}, {9, "27"}}},
      {"CALLINFO.BBS local",
       "CALLINFO.BBS",
       Callinfo(),
       {{2, "5"}, {29, ""}},
       {{5, "48"}, {9, "27"}}},
      {"CALLINFO.BBS 14400", "CALLINFO.BBS", Callinfo(), {{2, "14400"}}, {{5, "48"}, {9, "27"}}},
      {"DORINFOx.DEF", "DORINFO3.DEF", Dorinfo(), {}, {{12, " 48"}}},
      {"DORINFOx.DEF COM0", "DORINFO3.DEF", Dorinfo(), {{4, "COM0"}}, {{12, " 48"}}},
      {"DORINFOx.DEF without a last line", "DORINFO3.DEF", twelve_lines, {}, {{12, " 48"}}},
      {"SFDOORS.DAT", "SFDOORS.DAT", Sfdoors(), {}, {{7, "48"}}},
      {"SFDOORS.DAT local", "SFDOORS.DAT", Sfdoors(), {{5, "0"}}, {{7, "48"}}},
      {"TRIBBS.SYS", "TRIBBS.SYS", Tribbs(), {}, {{7, "48"}}},
      {"TRIBBS.SYS local", "TRIBBS.SYS", Tribbs(), {{13, "0"}, {14, "0"}}, {{7, "48"}}},
  };
}

// Takes the lines by value, so the caller's copy stays as it was.
std::vector<std::string> With(std::vector<std::string> lines,
                              const std::map<size_t, std::string>& changes) {
  // Numbers count from 1. at() throws for 0 or a number past the end, so a wrong table entry fails
  // the test instead of quietly growing the file.
  for (const auto& [number, text] : changes) lines.at(number - 1) = text;
  return lines;
}

TEST_F(DropFileDoor, TextFormatsComeBackWholeWithTheMinutesSpent) {
  for (const TextRoundTrip& trip : TextRoundTrips()) {
    // Zero minutes checks that nothing at all changes; twelve checks that only the listed lines
    // do.
    for (int minutes : {0, 12}) {
      const std::vector<std::string> read = With(trip.lines, trip.changed);
      Configure(std::string("C:\\BBS\\") + trip.file);
      // Written again on each pass, because the previous pass's write-back has already changed the
      // file.
      WriteLines(fixture.Path(std::string("BBS/") + trip.file), read);
      // The pass before may have moved the clock on by twelve minutes; each pass has to start from
      // the same time.
      fixture.clock.Set(kStart);
      ASSERT_EQ(StartSpendAndExit(minutes), lintel::kExitOrderly) << trip.what << ErrorLog();
      const std::vector<std::string> expected = minutes == 0 ? read : With(read, trip.after_12);
      // Compares bytes, not lines, so line ends, blanks such as the one in " 48" and the number of
      // lines are checked too.
      EXPECT_EQ(ReadBytes(fixture.Path(std::string("BBS/") + trip.file)), CrLfLines(expected))
          << trip.what << " after " << minutes << " minutes";
    }
  }
}

// Unix BBSes end lines with a bare LF; the file is read alike and goes back with CR LF.
TEST_F(DropFileDoor, BareLineFeedsReadAlike) {
  Configure("C:\\CALLINFO.BBS");
  WriteLines(fixture.Path("CALLINFO.BBS"), drop_file_samples::Callinfo(), "\n");
  ASSERT_EQ(StartSpendAndExit(0), lintel::kExitOrderly) << ErrorLog();
  EXPECT_EQ(ReadBytes(fixture.Path("CALLINFO.BBS")), CrLfLines(drop_file_samples::Callinfo()));
}

// Binary bytes (NUL, Ctrl-Z, lone CRs) in any text format end the door in a defined way.
TEST_F(DropFileDoor, BinaryBytesInTextFormatsNeverCrash) {
  std::string bytes;
  // As 7 is odd, each run of 256 steps gives every byte value once, so the 4096 bytes hold each
  // value 16 times. They begin 3, 10, 17, and the first Ctrl-Z (26) is at index 113: 113 * 7 + 3 =
  // 794, and 794 - 768 = 26.
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7 + 3) & 255);
  // A reader that takes Ctrl-Z as the end of the file would see only the first 113 bytes of the
  // first variant. This copy lets it run on through the rest of the junk.
  std::string no_ctrl_z = bytes;
  for (char& c : no_ctrl_z) {
    if (c == 26) c = 'x';
  }
  for (const char* name :
       {"CALLINFO.BBS", "CHAIN.TXT", "DORINFO1.DEF", "SFDOORS.DAT", "TRIBBS.SYS", "GTUSER.BBS"}) {
    for (const std::string& junk : {bytes, no_ctrl_z}) {
      // The GTUSER.BBS check searches the log, so a line left by the variant before must not count
      // for this one.
      std::filesystem::remove(fixture.Path("LINTEL.ERR"));
      Configure(std::string("C:\\") + name);
      WriteBytes(fixture.Path(name), junk);
      const int code = StartSpendAndExit(1);
      // GTUSER.BBS has two accepted endings: an orderly one, or error 5 at location 45, the same
      // error a line with too few blanks gives. The other formats must start and end in order
      // whatever the bytes.
      if (std::string(name) == "GTUSER.BBS" && code == lintel::kExitReported) {
        EXPECT_NE(ErrorLog().find(Logged(5, 45)), std::string::npos) << ErrorLog();
      } else {
        EXPECT_EQ(code, lintel::kExitOrderly) << name << ErrorLog();
      }
    }
  }
}

// Read, never written back: the file stays as the BBS wrote it (with LF, which any change
// would bring to CR LF), no DOOR.SYS appears beside it and no write-back error is shown.
TEST_F(DropFileDoor, FormatsNotWrittenBackAreLeftUntouched) {
  // The DOOR32.SYS sample is spelled out here; the other two come from the shared samples.
  const std::map<std::string, std::vector<std::string>> files = {
      {"CHAIN.TXT", drop_file_samples::Chain()},
      {"GTUSER.BBS", drop_file_samples::Gtuser()},
      {"DOOR32.SYS", {"2", "0", "38400", "Mystic", "7", "J K", "JK", "10", "30", "1", "1"}}};
  for (const auto& [name, lines] : files) {
    // The last check of the pass is that no log exists, which means something only if none was
    // left from before.
    std::filesystem::remove(fixture.Path("LINTEL.ERR"));
    Configure("C:\\" + name);
    WriteLines(fixture.Path(name), lines, "\n");
    // Twelve minutes pass so that a write-back, if one happened, would have a new value to put in
    // the file.
    ASSERT_EQ(StartSpendAndExit(12), lintel::kExitOrderly) << name << ErrorLog();
    std::string lf;
    for (const std::string& line : lines) lf += line + "\n";
    EXPECT_EQ(ReadBytes(fixture.Path(name)), lf) << name;
    EXPECT_FALSE(std::filesystem::exists(fixture.Path("DOOR.SYS"))) << name;
    EXPECT_FALSE(core_samples::BannerShown(fixture.screen, lintel::EncodeAttribute(31, 4))) << name;
    EXPECT_FALSE(std::filesystem::exists(fixture.Path("LINTEL.ERR"))) << name;
  }
}

// ---- Every format starts the door with the caller the file gives ----------------------------

struct Started {
  const char* file;
  // Writes whatever the format needs, which may be several files: USERINFO.DAT needs a DOOR.SYS
  // beside it, and the PCBoard formats need PCBOARD.DAT and the users file.
  std::function<void(DoorFixture&)> write;
  std::string name;
  std::string first_name;
  int16_t port;
  std::string speed;
  // 1 for a local call, which must not open the line; 0 for a caller on the port.
  int16_t local;
  int16_t minutes;
  int32_t security;
  int16_t node;
  // Expected AnsiFromDropFile: -1 in all the cases but TRIBBS.SYS, which gives 0.
  int16_t colour;
};

void WriteText(DoorFixture& fixture, const std::string& name,
               const std::vector<std::string>& lines) {
  // The fixture's BBS folder is what the door sees as C:\BBS, the folder the configurations of
  // these cases name.
  WriteLines(fixture.Path("BBS/" + name), lines);
}

// PCBOARD.SYS, PCBOARD.DAT beside it and a users file of three records (the caller's is 2).
void WritePcboardFiles(DoorFixture& fixture,
                       std::array<uint8_t, 128> pcboard_sys = pcboard_fixture::PcboardSys()) {
  // The record can be passed in so that a test can start from other times; the default is the
  // plain sample.
  WriteBytes(fixture.Path("BBS/PCBOARD.SYS"), Bytes(pcboard_sys));
  // PCBOARD.DAT holds the path of the users file as the door sees it; C:\PCB\USERS is the
  // fixture's PCB/USERS written below.
  WriteLines(fixture.Path("BBS/PCBOARD.DAT"), pcboard_fixture::PcboardDatLines("C:\\PCB\\USERS"));
  // Fills the records on either side of the caller's. The file is 3 * 400 = 1200 bytes with the
  // caller at offset 400, so a write at the wrong place changes bytes a test can compare.
  auto other = pcboard_fixture::Pattern<400>();
  WriteBytes(fixture.Path("PCB/USERS"),
             Bytes(other) + Bytes(pcboard_fixture::UsersRecord()) + Bytes(other));
}

// The plain sample has security level -100, which the test of levels beyond the byte puts back on
// purpose. Tests that need an orderly write-back beside USERS.SYS use this record instead.
std::array<uint8_t, 258> UsersSysFit() {
  auto record = pcboard_fixture::UsersSys();
  pcboard_fixture::Put16(record, 145, 30);  // a security level the users file's byte can hold
  return record;
}

// The full set for a USERS.SYS start. Calling it again replaces all four files, which is how the
// loops undo the damage done by the case before.
void WriteUsersSysFiles(DoorFixture& fixture) {
  WritePcboardFiles(fixture);
  WriteBytes(fixture.Path("BBS/USERS.SYS"), Bytes(UsersSysFit()));
}

TEST_F(DropFileDoor, EachFormatGivesTheCallersFacts) {
  using namespace drop_file_samples;
  // WriteUsersSysFiles can stand in the table as it is, but WritePcboardFiles needs a lambda: its
  // default argument is not applied when it is called through std::function.
  const Started cases[] = {
      {"PCBOARD.SYS", [](DoorFixture& f) { WritePcboardFiles(f); }, "JOHN DOE", "JOHN", 2, "14400",
       0, 60, 30, 3, -1},
      {"USERS.SYS", WriteUsersSysFiles, "JOHN Q DOE", "JOHN", 2, "14400", 0, 60, 30, 3, -1},
      {"DOOR.SYS",
       [](DoorFixture& f) {
         WriteText(f, "DOOR.SYS", DoorSysWith({{1, "COM2:"}}));
       },
       "JOHN DOE", "JOHN", 2, "2400", 0, 60, 100, 1, -1},
      {"USERINFO.DAT",
       [](DoorFixture& f) {
         WriteText(f, "DOOR.SYS", DoorSysWith({{1, "COM2:"}}));
         // Name, speed and minutes come from USERINFO.DAT (JANE ROE, LOCAL, 45 instead of 60),
         // while port 2, security 100 and node 1 are those of the DOOR.SYS case. The port stays 2
         // although the call is local.
         WriteText(f, "USERINFO.DAT", {"JANE ROE", "LOCAL", "", "", "Y", "03:00", "", "45"});
       },
       "JANE ROE", "JANE", 2, "LOCAL", 1, 45, 100, 1, -1},
      {"CALLINFO.BBS", [](DoorFixture& f) { WriteText(f, "CALLINFO.BBS", Callinfo()); }, "JOHN DOE",
       "JOHN", 2, "9600", 0, 60, 30, 3, -1},
      {"CHAIN.TXT", [](DoorFixture& f) { WriteText(f, "CHAIN.TXT", Chain()); }, "JOHN DOE", "JOHN",
       2, "14400", 0, 59, 30, 1, -1},
      {"DORINFO3.DEF", [](DoorFixture& f) { WriteText(f, "DORINFO3.DEF", Dorinfo()); }, "JOHN DOE",
       "JOHN", 2, "2400", 0, 60, 30, 3, -1},
      {"SFDOORS.DAT", [](DoorFixture& f) { WriteText(f, "SFDOORS.DAT", Sfdoors()); }, "JOHN DOE",
       "JOHN", 2, "2400", 0, 60, 30, 3, -1},
      // Port and node from configuration lines 5 and 6 ("door line 5" counts as none).
      {"GTUSER.BBS", [](DoorFixture& f) { WriteText(f, "GTUSER.BBS", Gtuser()); }, "JOHN DOE",
       "JOHN", 1, "14400", 0, 30, 57, 1, -1},
      {"TRIBBS.SYS", [](DoorFixture& f) { WriteText(f, "TRIBBS.SYS", Tribbs()); }, "JOHN DOE",
       "JOHN", 2, "14400", 0, 60, 30, 3, 0},
  };
  for (const Started& c : cases) {
    Configure(std::string("C:\\BBS\\") + c.file);
    c.write(fixture);
    // The counter runs on through all the cases, so only its growth during this start is compared.
    const int opens_before = fixture.line.opens();
    ASSERT_EQ(Start(), lintel::kExitOrderly) << c.file << ErrorLog();
    EXPECT_EQ(call().UserName, c.name) << c.file;
    EXPECT_EQ(call().UserFirstName, c.first_name) << c.file;
    EXPECT_EQ(call().ComPort, c.port) << c.file;
    EXPECT_EQ(call().ConnectSpeed, c.speed) << c.file;
    EXPECT_EQ(call().LocalMode, c.local) << c.file;
    // A local call must leave the line alone; any other must open it exactly once.
    EXPECT_EQ(fixture.line.opens() - opens_before, c.local == 1 ? 0 : 1) << c.file;
    EXPECT_EQ(call().MinutesLeftAtStart, c.minutes) << c.file;
    EXPECT_EQ(call().SecurityLevel, c.security) << c.file;
    EXPECT_EQ(call().NodeNumber, c.node) << c.file;
    EXPECT_EQ(call().AnsiFromDropFile, c.colour) << c.file;
  }
}

// Lines 5 and 6 give the port and the node when the file has them, a value below 1 giving
// 1; the door's own lines follow them.
TEST_F(DropFileDoor, GtuserBbsTakesPortAndNodeFromTheConfiguration) {
  struct Case {
    std::vector<std::string> extra;
    int16_t port;
    int16_t node;
    std::optional<std::string> next;  // the door's first own line
  };
  // Blanks around a number are accepted (" 4 " gives 4), while text that is no number gives 1, as
  // 0 and -4 do. Both lines are used up even when their values are not usable, so nothing is left
  // to read.
  const Case cases[] = {
      {{}, 1, 1, std::nullopt},          {{"3"}, 3, 1, std::nullopt},
      {{"3", "4"}, 3, 4, std::nullopt},  {{"2", "5", "C:\\DOOR"}, 2, 5, "C:\\DOOR"},
      {{"0", "-4"}, 1, 1, std::nullopt}, {{" 4 ", "junk"}, 4, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<std::string> config{"C:\\GTUSER.BBS", "BBS", "Sam", "Sysop"};
    config.insert(config.end(), c.extra.begin(), c.extra.end());
    WriteLines(fixture.Path("CONFIG.CFG"), config);
    WriteLines(fixture.Path("GTUSER.BBS"), drop_file_samples::Gtuser());
    fixture.MakeDoor("CONFIG.CFG");
    std::optional<std::string> next;
    ASSERT_EQ(fixture.Run([&](lintel::Door& door) {
      lintel::StartDoor(door);
      // Read inside the run, straight after start-up, to show where the configuration was left:
      // with "2", "5" and "C:\DOOR" the next line is "C:\DOOR", and with nothing left it is
      // nullopt.
      next = door.config_file->ReadLine();
    }),
              lintel::kExitOrderly)
        << ErrorLog();
    EXPECT_EQ(call().ComPort, c.port);
    EXPECT_EQ(call().NodeNumber, c.node);
    EXPECT_EQ(next, c.next);
  }
}

TEST_F(DropFileDoor, GtuserBbsWithTooFewBlanksIsError5At45) {
  Configure("C:\\GTUSER.BBS");
  // This line has 7 blanks; the one that starts a door in the midnight test below has 10.
  WriteLines(fixture.Path("GTUSER.BBS"), {"5 JOHN DOE 12 2400 ANSI 12/01/93 90"});
  EXPECT_EQ(Start(), lintel::kExitReported);
  EXPECT_NE(ErrorLog().find(Logged(5, 45)), std::string::npos) << ErrorLog();
}

// The design's mend: a logon before midnight does not give the caller a day of time.
TEST_F(DropFileDoor, GtuserBbsElapsedTimeCrossesMidnight) {
  // Ten past midnight, with a logon at 23:50 in the file. Plain subtraction gives 10 - 1430 =
  // -1420 minutes used, which would raise the 60 allowed to 1480; counted across midnight it is
  // 20.
  fixture.clock.Set({1993, 12, 21, 0, 10, 0});
  Configure("C:\\GTUSER.BBS");
  WriteLines(fixture.Path("GTUSER.BBS"), {"5 JOHN DOE 12 2400 ANSI 12/01/93 90 60 xx 23:50"});
  ASSERT_EQ(Start(), lintel::kExitOrderly) << ErrorLog();
  EXPECT_EQ(call().MinutesLeftAtStart, 40);  // 60 allowed, 20 used
}

// Each format's reader stops at its own location; USERINFO.DAT needs its DOOR.SYS first.
TEST_F(DropFileDoor, AnAbsentDropFileStopsWithItsLocation) {
  struct Case {
    const char* what;
    std::string drop_file;
    std::vector<std::string> present;  // written first, as DOOR.SYS lines
    int location;
    int16_t type;  // the format that was being read
  };
  // Used by the last case only, where DOOR.SYS can be read and USERINFO.DAT is the file that is
  // absent, so the location moves from 30 to 75.
  const std::vector<std::string> door_sys = DoorSysWith({{1, "COM2:"}});
  const Case cases[] = {
      {"CALLINFO.BBS", "C:\\NONE\\CALLINFO.BBS", {}, 20, lintel::drop_files::kCallinfoBbs},
      {"CHAIN.TXT", "C:\\NONE\\CHAIN.TXT", {}, 130, lintel::drop_files::kChainTxt},
      {"DORINFO1.DEF", "C:\\NONE\\DORINFO1.DEF", {}, 40, lintel::drop_files::kDorinfoDef},
      {"SFDOORS.DAT", "C:\\NONE\\SFDOORS.DAT", {}, 120, lintel::drop_files::kSfdoorsDat},
      {"GTUSER.BBS", "C:\\NONE\\GTUSER.BBS", {}, 45, lintel::drop_files::kGtuserBbs},
      {"TRIBBS.SYS", "C:\\NONE\\TRIBBS.SYS", {}, 73, lintel::drop_files::kTribbsSys},
      {"PCBOARD.SYS", "C:\\NONE\\PCBOARD.SYS", {}, 50, lintel::drop_files::kPcboardSys},
      {"DOOR32.SYS", "C:\\NONE\\DOOR32.SYS", {}, 140, lintel::drop_files::kDoor32Sys},
      {"DOOR.SYS", "C:\\NONE\\DOOR.SYS", {}, 30, lintel::drop_files::kDoorSys},
      // An unmapped drive counts as absent; a folder in the file's place cannot be read.
      {"DOOR.SYS on an unmapped drive", "Q:\\DOOR.SYS", {}, 30, lintel::drop_files::kDoorSys},
      {"a folder for DOOR.SYS", "C:\\FOLDER\\DOOR.SYS", {}, 30, lintel::drop_files::kDoorSys},
      {"USERINFO.DAT without its DOOR.SYS",
       "C:\\NONE\\USERINFO.DAT",
       {},
       30,
       lintel::drop_files::kDoorSys},
      {"USERINFO.DAT alone", "C:\\BBS\\USERINFO.DAT", door_sys, 75,
       lintel::drop_files::kUserinfoDat},
  };
  // A folder with the drop file's own name: the path exists but cannot be read as a file, and it
  // must end just as an absent file does.
  std::filesystem::create_directories(fixture.Path("FOLDER/DOOR.SYS"));
  for (const Case& c : cases) {
    std::filesystem::remove(fixture.Path("LINTEL.ERR"));
    Configure(c.drop_file);
    if (!c.present.empty()) WriteLines(fixture.Path("BBS/DOOR.SYS"), c.present);
    EXPECT_EQ(Start(), lintel::kExitReported) << c.what;
    // The error is 53, file not found, in every case; only the location tells which reader
    // stopped.
    EXPECT_NE(ErrorLog().find(Logged(53, c.location)), std::string::npos)
        << c.what << ": " << ErrorLog();
    // The type is set even though the start failed. For USERINFO.DAT without its DOOR.SYS it is
    // the DOOR.SYS type, since that file is read first.
    EXPECT_EQ(call().DropFileType, c.type) << c.what;
  }
}

// ---- PCBoard ---------------------------------------------------------------------------------

class PcboardDoor : public DropFileDoor {
 protected:
  // These three read the file anew on each call, so a copy taken before a run can be compared with
  // the bytes after it.
  std::string PcboardSys() { return ReadBytes(fixture.Path("BBS/PCBOARD.SYS")); }
  std::string Users() { return ReadBytes(fixture.Path("PCB/USERS")); }
  std::string UsersSys() { return ReadBytes(fixture.Path("BBS/USERS.SYS")); }
  // The fixture's PCBOARD.SYS with a logon at 14:25 and 15 minutes used, as PCBoard would
  // have it at 14:40.
  static std::array<uint8_t, 128> PcboardSysAt1440() {
    auto record = pcboard_fixture::PcboardSys();
    // 865 is 14 * 60 + 25, the logon at 14:25; the 15 minutes used then agree with a start at
    // 14:40, so a door that spends no time gives the record back unchanged.
    pcboard_fixture::Put16(record, 52, 865);
    pcboard_fixture::Put16(record, 54, 15);
    return record;
  }
};

// PCBOARD.SYS comes back whole but for the minutes; beside USERS.SYS, that file gets its
// update mark and the time, and the caller's record of the users file its values.
TEST_F(PcboardDoor, TheRecordsComeBackWithTheMinutesSpent) {
  for (const char* drop_file : {"PCBOARD.SYS", "USERS.SYS"}) {
    const bool users_sys = std::string(drop_file) == "USERS.SYS";
    for (int minutes : {0, 12}) {
      SCOPED_TRACE(std::string(drop_file) + " after " + std::to_string(minutes) + " minutes");
      fixture.clock.Set(kStart);
      Configure(std::string("C:\\BBS\\") + drop_file);
      WritePcboardFiles(fixture, PcboardSysAt1440());
      if (users_sys) WriteBytes(fixture.Path("BBS/USERS.SYS"), Bytes(UsersSysFit()));
      const std::string users = Users();
      ASSERT_EQ(StartSpendAndExit(minutes), lintel::kExitOrderly) << ErrorLog();

      auto pcboard_sys = PcboardSysAt1440();
      if (minutes == 12) {
        // 60 minutes at start less 12 leaves 48; below, the 15 minutes used grow by the same 12 to
        // 27.
        pcboard_fixture::Put16(pcboard_sys, 109, 48);
        pcboard_fixture::Put16(pcboard_sys, 54, 27);
      }
      EXPECT_EQ(PcboardSys(), Bytes(pcboard_sys));
      // A run that changes none of the caller's values leaves the users file the same byte for
      // byte. A value changed during the call does reach it, as the test of failed steps shows.
      if (!users_sys) {
        EXPECT_EQ(Users(), users);
        continue;
      }
      auto users_sys_record = UsersSysFit();
      users_sys_record[39] = 1;
      // The time of the exit, padded with a blank to the field's six characters: 14:40 at once,
      // 14:52 after twelve minutes.
      pcboard_fixture::PutText(users_sys_record, 134, 6, minutes == 0 ? "14:40 " : "14:52 ");
      EXPECT_EQ(UsersSys(), Bytes(users_sys_record));

      // The caller's record takes USERS.SYS's values; the other nodes' records stay as they were.
      const std::string after = Users();
      // Still three records of 400 bytes: the caller's was replaced in place, with nothing
      // appended or cut off.
      ASSERT_EQ(after.size(), 1200u);
      EXPECT_EQ(after.substr(0, 400), users.substr(0, 400));
      EXPECT_EQ(after.substr(800), users.substr(800));
      // Offsets count from the caller's record at 400. The city is padded with blanks to its 24
      // characters, 11 letters and 13 blanks.
      EXPECT_EQ(after.substr(400 + 25, 24), "SHELBYVILLE" + std::string(13, ' '));
      EXPECT_EQ(after.substr(400 + 87, 6), "930115");
      EXPECT_EQ(static_cast<uint8_t>(after[400 + 110]), 23);
    }
  }
}

TEST_F(PcboardDoor, PcbdatNamesTheFileWhenSet) {
  Configure("C:\\BBS\\PCBOARD.SYS");
  WritePcboardFiles(fixture);
  // With the file gone from beside PCBOARD.SYS, only the environment variable can lead to it;
  // otherwise the start would end in error 53 at location 60.
  std::filesystem::rename(fixture.Path("BBS/PCBOARD.DAT"), fixture.Path("PCBOARD.CFG"));
  fixture.SetEnv("PCBDAT", "C:\\PCBOARD.CFG");
  ASSERT_EQ(Start(), lintel::kExitOrderly) << ErrorLog();
  EXPECT_EQ(call().PcbUsersPath, "C:\\PCB\\USERS");
}

// Bad input ends with its error at the step's location.
TEST_F(PcboardDoor, BadInputEndsWithItsErrorAndLocation) {
  struct Case {
    const char* what;
    const char* drop_file;
    std::function<void(DoorFixture&)> spoil;
    int number;
    int location;
  };
  // Points PCBOARD.SYS at another user record. The three-record file makes the limits visible: 0
  // and -1 are refused as record numbers (63), while 4 is a possible number whose read runs past
  // the end (62).
  const auto set_record = [](int16_t number) {
    // Captures the number by value, because the returned function runs long after set_record has
    // returned.
    return [number](DoorFixture& f) {
      auto record = pcboard_fixture::PcboardSys();
      pcboard_fixture::Put16(record, 23, number);
      WriteBytes(f.Path("BBS/PCBOARD.SYS"), Bytes(record));
    };
  };
  const Case cases[] = {
      {"truncated PCBOARD.SYS", "PCBOARD.SYS",
       [](DoorFixture& f) {
         WriteBytes(f.Path("BBS/PCBOARD.SYS"), Bytes(pcboard_fixture::PcboardSys()).substr(0, 100));
       },
       62, 50},
      {"absent PCBOARD.DAT", "PCBOARD.SYS",
       [](DoorFixture& f) { std::filesystem::remove(f.Path("BBS/PCBOARD.DAT")); }, 53, 60},
      {"short PCBOARD.DAT", "PCBOARD.SYS",
       [](DoorFixture& f) {
         auto lines = pcboard_fixture::PcboardDatLines("C:\\PCB\\USERS");
         lines.resize(118);
         WriteLines(f.Path("BBS/PCBOARD.DAT"), lines);
       },
       62, 60},
      {"absent users file", "PCBOARD.SYS",
       [](DoorFixture& f) { std::filesystem::remove(f.Path("PCB/USERS")); }, 53, 70},
      {"user record 0", "PCBOARD.SYS", set_record(0), 63, 70},
      {"user record -1", "PCBOARD.SYS", set_record(-1), 63, 70},
      {"user record beyond the file", "PCBOARD.SYS", set_record(4), 62, 70},
      {"type 2: short PCBOARD.DAT", "USERS.SYS",
       [](DoorFixture& f) { WriteLines(f.Path("BBS/PCBOARD.DAT"), {"one line"}); }, 62, 60},
      {"type 2: user record 0", "USERS.SYS", set_record(0), 63, 100},
      {"type 2: absent USERS.SYS", "USERS.SYS",
       [](DoorFixture& f) { std::filesystem::remove(f.Path("BBS/USERS.SYS")); }, 53, 110},
      {"type 2: truncated USERS.SYS", "USERS.SYS",
       [](DoorFixture& f) {
         // One byte short of the 258-byte record, so even the smallest cut must be noticed.
         WriteBytes(f.Path("BBS/USERS.SYS"), Bytes(UsersSysFit()).substr(0, 257));
       },
       62, 110},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(fixture.Path("LINTEL.ERR"));
    Configure(std::string("C:\\BBS\\") + c.drop_file);
    // Puts the whole set back before each case is spoiled, so only that case's damage is present.
    // The spoiling must come after this call.
    WriteUsersSysFiles(fixture);
    c.spoil(fixture);
    EXPECT_EQ(Start(), lintel::kExitReported) << c.what;
    EXPECT_NE(ErrorLog().find(Logged(c.number, c.location)), std::string::npos)
        << c.what << ": " << ErrorLog();
  }
}

TEST_F(PcboardDoor, Type2WithoutAWholePcboardSysStops) {
  // The empty string stands for no file at all; the other is one byte short of the 128-byte
  // record. Both must end alike.
  for (const std::string& bytes :
       {std::string(), Bytes(pcboard_fixture::PcboardSys()).substr(0, 127)}) {
    Configure("C:\\BBS\\USERS.SYS");
    WriteUsersSysFiles(fixture);
    if (bytes.empty()) {
      std::filesystem::remove(fixture.Path("BBS/PCBOARD.SYS"));
    } else {
      WriteBytes(fixture.Path("BBS/PCBOARD.SYS"), bytes);
    }
    // Beeps and slept time add up over both passes, so they are noted here and only the increase
    // is checked.
    const int beeps = fixture.screen.beeps();
    const int64_t slept = fixture.clock.slept_ms();
    // Unlike a PCBOARD.SYS start, where a short file is error 62 in the log, this ending is a
    // message on the screen and a note to the sysop, with nothing in LINTEL.ERR.
    EXPECT_EQ(Start(), lintel::kExitStopped);
    EXPECT_NE(fixture.screen.Dump().find("Error reading PCBOARD.SYS"), std::string::npos);
    EXPECT_GT(fixture.screen.beeps(), beeps);
    EXPECT_GE(fixture.clock.slept_ms() - slept, 3900);
    EXPECT_EQ(ErrorLog(), "");
    ASSERT_FALSE(fixture.sysop_notes.empty());
    EXPECT_NE(fixture.sysop_notes.back().find("Error reading PCBOARD.SYS"), std::string::npos);
  }
}

TEST_F(PcboardDoor, AnEmptyConnectSpeedEndsQuietlyWithNothingWrittenBack) {
  for (const char* drop_file : {"PCBOARD.SYS", "USERS.SYS"}) {
    Configure(std::string("C:\\BBS\\") + drop_file);
    WriteUsersSysFiles(fixture);
    auto record = pcboard_fixture::PcboardSys();
    // Clears the five-character connect speed; the rest of the record stays good, so this alone
    // causes the stop.
    pcboard_fixture::PutText(record, 18, 5, "");
    WriteBytes(fixture.Path("BBS/PCBOARD.SYS"), Bytes(record));
    const std::string users = Users();
    // The start itself ends the door, so the five minutes and ExitDoor are not reached and both
    // files must keep their bytes.
    EXPECT_EQ(StartSpendAndExit(5), lintel::kExitStopped) << drop_file;
    EXPECT_EQ(PcboardSys(), Bytes(record)) << drop_file;
    EXPECT_EQ(Users(), users) << drop_file;
    EXPECT_EQ(ErrorLog(), "") << drop_file;
    // Neither the log nor the screen reports an error, in contrast to an unreadable PCBOARD.SYS.
    EXPECT_EQ(fixture.screen.Dump().find("Error"), std::string::npos) << drop_file;
  }
}

TEST_F(PcboardDoor, ASecurityLevelBeyondItsByteIsError5AtTheWriteBack) {
  struct Case {
    const char* drop_file;
    int location;
  };
  for (const Case& c : {Case{"PCBOARD.SYS", 9920}, Case{"USERS.SYS", 9923}}) {
    std::filesystem::remove(fixture.Path("LINTEL.ERR"));
    Configure(std::string("C:\\BBS\\") + c.drop_file);
    WriteUsersSysFiles(fixture);
    WriteBytes(fixture.Path("BBS/USERS.SYS"), Bytes(pcboard_fixture::UsersSys()));  // -100
    const std::string pcboard_sys = PcboardSys();
    const std::string users = Users();
    fixture.MakeDoor("CONFIG.CFG");
    EXPECT_EQ(fixture.Run([](lintel::Door& door) {
      lintel::StartDoor(door);
      // Changed after start-up, so the failure belongs to the write-back: 300 does not fit in one
      // byte, which ends at 255.
      door.call.SecurityLevel = 300;
      lintel::ExitDoor(door, "N");
    }),
              lintel::kExitReported);
    EXPECT_NE(ErrorLog().find(Logged(5, c.location)), std::string::npos) << ErrorLog();
    // Neither file has changed, so the level must be checked before the first record is written.
    EXPECT_EQ(Users(), users) << c.drop_file;
    EXPECT_EQ(PcboardSys(), pcboard_sys) << c.drop_file;
  }
}

// A write-back step that fails reports its own location; the records written before it
// stay written.
TEST_F(PcboardDoor, AFailedStepKeepsTheRecordsWrittenBeforeIt) {
  struct Case {
    const char* drop_file;
    const char* spoiled;  // replaced by a folder once the door has read it
    int location;
  };
  // In all three cases the users file is written before the step that fails, so moving that write
  // later would break the check on the city.
  for (const Case& c :
       {Case{"PCBOARD.SYS", "BBS/PCBOARD.SYS", 9921}, Case{"USERS.SYS", "BBS/PCBOARD.SYS", 180},
        Case{"USERS.SYS", "BBS/USERS.SYS", 9930}}) {
    std::filesystem::remove(fixture.Path("LINTEL.ERR"));
    Configure(std::string("C:\\BBS\\") + c.drop_file);
    WriteUsersSysFiles(fixture);
    const std::string users = Users();
    fixture.MakeDoor("CONFIG.CFG");
    EXPECT_EQ(fixture.Run([&](lintel::Door& door) {
      lintel::StartDoor(door);
      // A city none of the files held before, so finding it in the users file proves this run
      // wrote the record.
      door.call.UserCity = "OGDENVILLE";
      // Done after StartDoor, which still has to read the file. A folder under the same name then
      // makes the write fail.
      std::filesystem::remove(fixture.Path(c.spoiled));
      std::filesystem::create_directory(fixture.Path(c.spoiled));
      lintel::ExitDoor(door, "N");
    }),
              lintel::kExitReported);
    EXPECT_NE(ErrorLog().find(" in Line " + std::to_string(c.location) + " "), std::string::npos)
        << c.spoiled << ": " << ErrorLog();
    EXPECT_EQ(Users().substr(400 + 25, 10), "OGDENVILLE") << c.spoiled;
    // The folder has to go, or the next case could not write its file under that name.
    std::filesystem::remove(fixture.Path(c.spoiled));
  }
}

// A text write-back that fails reports its writer's location: USERINFO.DAT's is its
// DOOR.SYS's.
TEST_F(DropFileDoor, AFailedTextWriteBackReportsItsWritersLocation) {
  // The two ways to make the write fail give different errors: a folder under the file's name is
  // 75, a path access error, and a missing parent folder is 76, path not found.
  enum class Spoil { kFolderInItsPlace, kFolderGone };
  struct Case {
    std::string drop_file;  // read from C:\\NODE
    // Differs from drop_file only for USERINFO.DAT, whose minutes go back to the DOOR.SYS beside
    // it; the one-line USERINFO.DAT is enough for the start to succeed.
    std::string written;    // the file the write-back writes
    std::vector<std::string> lines;
    Spoil spoil;
    int number;
    int location;
  };
  const std::vector<std::string> door_sys = DoorSysWith({{1, "COM2:"}});
  const Case cases[] = {
      {"CALLINFO.BBS", "CALLINFO.BBS", drop_file_samples::Callinfo(), Spoil::kFolderInItsPlace, 75,
       9917},
      {"DORINFO3.DEF", "DORINFO3.DEF", drop_file_samples::Dorinfo(), Spoil::kFolderInItsPlace, 75,
       9920},
      {"SFDOORS.DAT", "SFDOORS.DAT", drop_file_samples::Sfdoors(), Spoil::kFolderInItsPlace, 75,
       9922},
      {"TRIBBS.SYS", "TRIBBS.SYS", drop_file_samples::Tribbs(), Spoil::kFolderInItsPlace, 75, 9950},
      {"DOOR.SYS", "DOOR.SYS", door_sys, Spoil::kFolderInItsPlace, 75, 9919},
      {"DOOR.SYS", "DOOR.SYS", door_sys, Spoil::kFolderGone, 76, 9919},
      {"USERINFO.DAT", "DOOR.SYS", {"JANE ROE"}, Spoil::kFolderInItsPlace, 75, 9919},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(fixture.Path("LINTEL.ERR"));
    // Clears the folder that the case before left in a file's place, so the files below can be
    // written again.
    std::filesystem::remove_all(fixture.Path("NODE"));
    Configure("C:\\NODE\\" + c.drop_file);
    // Written for every case because USERINFO.DAT needs it; for a DOOR.SYS case the next line
    // writes the same content over it.
    WriteLines(fixture.Path("NODE/DOOR.SYS"), door_sys);
    WriteLines(fixture.Path("NODE/" + c.drop_file), c.lines);
    fixture.MakeDoor("CONFIG.CFG");
    EXPECT_EQ(fixture.Run([&](lintel::Door& door) {
      lintel::StartDoor(door);
      // The damage comes between start-up and exit: earlier, it would stop the start at a reader's
      // location instead of the writer's.
      if (c.spoil == Spoil::kFolderGone) {
        std::filesystem::remove_all(fixture.Path("NODE"));
      } else {
        std::filesystem::remove(fixture.Path("NODE/" + c.written));
        std::filesystem::create_directory(fixture.Path("NODE/" + c.written));
      }
      lintel::ExitDoor(door, "N");
    }),
              lintel::kExitReported)
        << c.drop_file;
    EXPECT_NE(ErrorLog().find(Logged(c.number, c.location)), std::string::npos)
        << c.drop_file << ": " << ErrorLog();
  }
}

}  // namespace
