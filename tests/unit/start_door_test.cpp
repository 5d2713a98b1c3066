/*
 * Follows a door from its command line through start-up to its end: parsing the tail, reading the
 * configuration, choosing the drop file reader, opening the line and writing DOOR.SYS back. A test
 * first puts its files in the fixture's directory, then calls MakeDoor with the command tail, sets
 * host or call fields, and passes the steps to Run, which returns the exit code. The fixture's
 * screen, clock, line and ports record what happened, so waits are checked without real sleeping.
 * The clock starts at 03:20:05 on 12-20-1993, and the expected times and log lines depend on it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "lintel/boxit.h"
#include "lintel/command_line.h"
#include "lintel/config_file.h"
#include "lintel/display.h"
#include "lintel/drop_files/drop_files.h"
#include "lintel/lintel.h"
#include "tests/support/door_fixture.h"
#include "tests/support/door_sys_sample.h"
#include "tests/unit/core_samples.h"

namespace {

using testing_support::DoorFixture;
using testing_support::DoorSysWith;
using testing_support::ReadBytes;
using testing_support::SampleDoorSys;
using testing_support::SplitCrLf;
using testing_support::WriteLines;
namespace drop_files = lintel::drop_files;

TEST(ParseCommandLine, EachTestLooksAnywhereInTheLine) {
  // An empty irq means that the line holds no mark for one, while 0 means there was a mark but no
  // usable digit beside it. The first word gives config_name in upper case, even when that word is
  // LOCAL.
  struct Case {
    const char* tail;
    std::optional<int16_t> irq;
    // The path with FDOORS in it is enough to turn this on, because the test looks in the whole
    // line, the file's path included.
    bool fossil;
    bool local;
    const char* config_name;
  };
  const Case cases[] = {
      {"CONFIG.CFG /5", 5, false, false, "CONFIG.CFG"},
      {"CONFIG.CFG /", 0, false, false, "CONFIG.CFG"},
      {"CONFIG.CFG *", 0, false, false, "CONFIG.CFG"},  // the "C" in front counts: 0
      {"CONFIG.CFG * %IRQ%", 7, false, false, "CONFIG.CFG"},
      {"CONFIG.CFG / %irq%", 7, false, false, "CONFIG.CFG"},
      {"CONFIG.CFG /12", 1, false, false, "CONFIG.CFG"},  // one character only
      {"C:\\FDOORS\\CONFIG.CFG", std::nullopt, true, false, "C:\\FDOORS\\CONFIG.CFG"},
      {"   nexa.cfg local", std::nullopt, false, true, "NEXA.CFG"},
      {"LOCAL", std::nullopt, false, true, "LOCAL"},
      {"", std::nullopt, false, false, ""},
      {"   ", std::nullopt, false, false, ""},
  };
  // Only the cases with %IRQ% in them, in either case of letters, take this 7.
  const platform::Environment environment{{"IRQ", "7"}};
  for (const Case& c : cases) {
    const lintel::CommandLine line = lintel::ParseCommandLine(c.tail, environment);
    EXPECT_EQ(line.irq, c.irq) << c.tail;
    EXPECT_EQ(line.fossil, c.fossil) << c.tail;
    EXPECT_EQ(line.local, c.local) << c.tail;
    EXPECT_EQ(line.config_name, c.config_name) << c.tail;
  }
}

TEST(ParseCommandLine, AnIrqTakenFromAnUnsetVariableIsZero) {
  // The variable's mark wins over "/5" even when the variable is unset: the result is 0, not a
  // fall back to 5.
  EXPECT_EQ(lintel::ParseCommandLine("CONFIG.CFG /5 %IRQ%", {}).irq, 0);
}

TEST(LocalStartConfigName, OnlyALocalStartThatNamesAFile) {
  const auto name = [](const char* tail) {
    return lintel::LocalStartConfigName(lintel::ParseCommandLine(tail, {}));
  };
  EXPECT_EQ(name("nexa.cfg LOCAL"), "NEXA.CFG");
  EXPECT_EQ(name("LOCAL"), std::nullopt);
  // The first word is LOCAL itself, so the start is local but no file is named; the IRQ mark
  // behind it changes nothing.
  EXPECT_EQ(name("  LOCAL /5"), std::nullopt);
  EXPECT_EQ(name("NEXA.CFG"), std::nullopt);
}

TEST(ExpandDropFilePath, TrimsUpperCasesAndExpandsTheFirstTokens) {
  struct Case {
    const char* line;
    const char* path;
  };
  // The line is upper-cased before the values go in, so "pcb\node1" keeps its small letters. Each
  // token is replaced once: the second %PCBDIR% of the third case stays as text. %PCBDAT% is not a
  // known token and stays too.
  const Case cases[] = {
      {"c:\\%pcbdir%\\door.sys", "C:\\pcb\\node1\\DOOR.SYS"},
      {"  %PCBDRIVE%\\%PCBDIR%\\pcboard.sys  ", "d:\\pcb\\node1\\PCBOARD.SYS"},
      {"%pcbdir%\\%pcbdir%\\door.sys", "pcb\\node1\\%PCBDIR%\\DOOR.SYS"},
      {"c:\\bbs\\door.sys", "C:\\BBS\\DOOR.SYS"},
      {"%PCBDAT%\\door.sys", "%PCBDAT%\\DOOR.SYS"},
  };
  const platform::Environment environment{{"PCBDIR", "pcb\\node1"}, {"PCBDRIVE", "d:"}};
  for (const Case& c : cases) {
    EXPECT_EQ(lintel::ExpandDropFilePath(c.line, environment), c.path) << c.line;
  }
  // A known token whose variable is unset becomes nothing, which leaves the two backslashes around
  // it side by side.
  EXPECT_EQ(lintel::ExpandDropFilePath("c:\\%pcbdir%\\door.sys", {}), "C:\\\\DOOR.SYS");
}

// Notes whether a text ever appeared on the local screen.
struct SeenText final : platform::ScreenSink {
  explicit SeenText(std::string wanted_text) : wanted(std::move(wanted_text)) {}
  // The loop runs only while the text has not been seen, so a later screen without it cannot set
  // the flag back to false. The text has to lie within one row, and rows count from 1.
  void Show(const platform::Screen& screen) override {
    for (int row = 1; row <= platform::Screen::kRows && !seen; ++row) {
      seen = screen.RowText(row).find(wanted) != std::string::npos;
    }
  }
  std::string wanted;
  bool seen = false;
};

// Start-up runs the flow's first step and hands the door back for inspection.
class StartDoorTest : public ::testing::Test {
 protected:
  // Runs start-up for one command tail and returns the exit code. If StartDoor ends the program
  // instead of returning, started stays false, which is how the tests tell a stopped start from a
  // finished one.
  int Start(const std::string& tail) {
    fixture.MakeDoor(tail);
    // The hook goes in after MakeDoor, which makes the door it belongs to, and before Run, during
    // which start-up calls it.
    fixture.door().host.call_decided = [this](const lintel::CallRecord& call) {
      decided.push_back(call.LocalMode);
    };
    return fixture.Run([this](lintel::Door& door) {
      lintel::StartDoor(door);
      started = true;
    });
  }
  // The path is relative to the fixture's directory and uses forward slashes, unlike the DOS paths
  // in the configuration.
  void WriteDoorSys(const std::string& relative,
                    const std::vector<std::string>& lines = SampleDoorSys()) {
    WriteLines(fixture.Path(relative), lines);
  }
  lintel::CallRecord& call() { return fixture.door().call; }
  std::string ErrorLog() { return ReadBytes(fixture.Path("LINTEL.ERR")); }

  DoorFixture fixture;
  bool started = false;
  // Holds one LocalMode for each time the hook ran, so comparing with a single-element vector also
  // checks that it ran exactly once.
  std::vector<int16_t> decided;
};

TEST_F(StartDoorTest, ALocalStartOpensNoFileAndNoLine) {
  // The configuration and the drop file both exist, so the values below show that a local start
  // leaves them unread and does not merely fail to find them.
  core_samples::WriteConfig(fixture, "C:\\DOOR.SYS", "NEXA.CFG");
  WriteDoorSys("DOOR.SYS");
  EXPECT_EQ(Start("nexa.cfg local"), lintel::kExitOrderly);
  ASSERT_TRUE(started);
  const lintel::CallRecord& c = call();
  EXPECT_EQ(c.UserName, "SysOp");
  EXPECT_EQ(c.UserFirstName, "SysOp");
  EXPECT_EQ(c.MinutesLeftAtStart, 999);
  EXPECT_EQ(c.TimesOn, 1);
  EXPECT_EQ(c.BbsName, "Local");
  EXPECT_EQ(c.ComPort, 1);
  EXPECT_EQ(c.NodeNumber, 1);
  EXPECT_EQ(c.LocalDisplay, -1);
  EXPECT_EQ(c.LogonTimeText, "03:20");
  // 03:20 is 3 * 60 + 20 = 200 minutes after midnight.
  EXPECT_EQ(c.LogonMinute, 200);
  EXPECT_EQ(c.DoorStartMinute, 200);
  EXPECT_EQ(c.LastCallDate, "122093");
  EXPECT_EQ(c.ConnectSpeed, "LOCAL");
  EXPECT_EQ(c.PortSpeed, "LOCAL");
  // These flags use -1 for yes, while LocalMode uses 1, so code that tests them must not mix the
  // two.
  EXPECT_EQ(c.AnsiEnabled, -1);
  EXPECT_EQ(c.AnsiFromDropFile, -1);
  EXPECT_EQ(c.LocalMode, 1);
  EXPECT_EQ(c.DropFileType, drop_files::kNoDropFile);
  EXPECT_EQ(c.TextCrLf, "\r\n");
  EXPECT_EQ(c.TextEsc, "\x1b");
  // The file stays closed although the command line named it; OpenConfigForLocalStart opens it
  // later for an application that wants its own lines.
  EXPECT_FALSE(fixture.door().config_file);
  EXPECT_FALSE(fixture.door().serial.event_armed);
  EXPECT_EQ(fixture.line.opens(), 0);
  EXPECT_EQ(decided, std::vector<int16_t>{1});
}

TEST_F(StartDoorTest, LocalAloneIsALocalStartWithNoConfiguration) {
  // The word LOCAL also ends up as the configuration name, but it must not be opened as a file.
  EXPECT_EQ(Start("LOCAL"), lintel::kExitOrderly);
  EXPECT_TRUE(started);
  EXPECT_EQ(call().LocalMode, 1);
  EXPECT_FALSE(fixture.door().config_file);
}

TEST_F(StartDoorTest, AnEmptyCommandLineStopsAtTheBanner) {
  EXPECT_EQ(Start("   "), lintel::kExitStopped);
  EXPECT_FALSE(started);
  // Positions from find count from 0, so 19 is screen column 20.
  EXPECT_EQ(fixture.screen.RowText(20).find("No Configuration file has been specified!"), 19u);
  EXPECT_TRUE(core_samples::BannerShown(fixture.screen, 207));
  EXPECT_EQ(fixture.screen.beeps(), 1);
  // 54 ticks are 3 * 18, about three seconds.
  EXPECT_EQ(fixture.clock.slept_ms(), platform::TicksToMs(54));
  ASSERT_EQ(fixture.sysop_notes.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(fixture.Path("LINTEL.ERR")));
  // The hook has not run: start-up stopped before it was settled whether the call is local.
  EXPECT_TRUE(decided.empty());
}

TEST_F(StartDoorTest, AnOldDosStopsThroughExitDoor) {
  core_samples::WriteConfig(fixture, "C:\\DOOR.SYS");
  fixture.MakeDoor("CONFIG.CFG");
  // The version has to be set between MakeDoor and Run, because start-up checks it.
  fixture.door().host.dos_major = 2;
  fixture.door().host.dos_minor = 11;
  // ExitDoor's own screen replaces the message, so the sink watches it go by.
  auto sink = std::make_unique<SeenText>("This program requires the use of DOS 3.x and above!!");
  // Moving the unique_ptr hands over ownership but leaves the object where it is, so this
  // reference holds for as long as the screen keeps the sink.
  const bool& seen = sink->seen;
  fixture.screen.AttachSink(std::move(sink));
  EXPECT_EQ(fixture.Run([](lintel::Door& door) { lintel::StartDoor(door); }), lintel::kExitOrderly);
  EXPECT_TRUE(seen);
  ASSERT_FALSE(fixture.sysop_notes.empty());
  EXPECT_NE(fixture.sysop_notes[0].find("DOS 3.x"), std::string::npos);
  EXPECT_EQ(fixture.screen.RowText(20).find("Error writing System File!!"), 19u);
  EXPECT_EQ(fixture.screen.beeps(), 3);  // two for the message, one for ExitDoor's screen
  // The message stays for 54 ticks and ExitDoor's system-file screen for 72, which is 4 * 18.
  EXPECT_EQ(fixture.clock.slept_ms(), platform::TicksToMs(54) + platform::TicksToMs(72));
  // The version check comes before the configuration is opened, so no drop file type is known and
  // ExitDoor has nothing to write back. That is why its screen reports an error.
  EXPECT_FALSE(fixture.door().config_file);
  EXPECT_EQ(fixture.door().call.DropFileType, drop_files::kNoDropFile);
  EXPECT_EQ(fixture.line.opens(), 0);
}

TEST_F(StartDoorTest, AMissingConfigurationIsError53AtLocation10) {
  // StartDoor throws here; Run turns the error into the log line and this exit code. 53 is BASIC's
  // number for a file that is not found.
  EXPECT_EQ(Start("CONFIG.CFG"), lintel::kExitReported);
  EXPECT_EQ(ErrorLog(), "Lintel: ERROR #  53  in Line 10  ON 12-20-1993 AT 03:20:05\r\n");
}

TEST_F(StartDoorTest, AShortConfigurationIsError62AtLocation10) {
  // Start-up needs four lines: the drop file's path, the BBS name and the sysop's two names. With
  // three, the fourth read passes the end of the file, which is BASIC's error 62.
  WriteLines(fixture.Path("CONFIG.CFG"), {"C:\\DOOR.SYS", "BBS", "Sam"});
  EXPECT_EQ(Start("CONFIG.CFG"), lintel::kExitReported);
  EXPECT_EQ(ErrorLog(), "Lintel: ERROR #  62  in Line 10  ON 12-20-1993 AT 03:20:05\r\n");
}

TEST_F(StartDoorTest, ARemoteStartReadsTheKitLinesAndOpensTheLine) {
  core_samples::WriteConfig(fixture, "c:\\bbs\\door.sys");
  // The directory is written in small letters while the expanded path says BBS, so the drop file
  // has to be found whatever the case of its letters.
  WriteDoorSys("bbs/DOOR.SYS");
  EXPECT_EQ(Start("config.cfg /5"), lintel::kExitOrderly);
  ASSERT_TRUE(started);
  const lintel::CallRecord& c = call();
  EXPECT_EQ(c.DropFilePath, "C:\\BBS\\DOOR.SYS");
  EXPECT_EQ(c.BbsName, "The Test BBS");
  EXPECT_EQ(c.SysopName, "Sam Sysop");
  EXPECT_EQ(c.DropFileType, drop_files::kDoorSys);
  EXPECT_EQ(c.UserFirstName, "JOHN");
  // This comes from the "/5" on the command line.
  EXPECT_EQ(c.IrqNumber, 5);
  EXPECT_EQ(c.LocalMode, 0);
  EXPECT_EQ(fixture.ports.last_port, 1);
  EXPECT_EQ(fixture.ports.last_settings.flow_control, 3);
  EXPECT_EQ(fixture.ports.last_settings.speed, 0);
  EXPECT_EQ(fixture.line.opens(), 1);
  EXPECT_TRUE(fixture.door().serial.event_armed);
  EXPECT_EQ(decided, std::vector<int16_t>{0});
  // The application reads on from line 5.
  EXPECT_EQ(lintel::ReadConfigLine(fixture.door()), "door line 5");
  EXPECT_EQ(lintel::ReadConfigLine(fixture.door()), "door line 6");
}

// Line 1 is trimmed, upper-cased and expanded; the end of the path it gives chooses the
// format (XDOOR.SYS is read as DOOR.SYS, DOOR32.SYS is not).
TEST_F(StartDoorTest, TheConfiguredPathChoosesTheFormat) {
  // Each case pairs a configured line with the file it must lead to. The user's name shows which
  // reader ran, because the two formats keep it on different lines.
  struct Case {
    const char* line1;
    const char* pcbdir;  // nullptr: unset
    const char* written;
    std::vector<std::string> lines;
    const char* path;
    int16_t type;
    const char* name;
  };
  const std::vector<std::string> door32 = {"2",  "0", "38400", "Mystic", "1", "A B",
                                           "AB", "1", "9",     "1",      "1"};
  const Case cases[] = {
      {"c:\\%pcbdir%\\door.sys", "pcb\\node1", "pcb/node1/DOOR.SYS", SampleDoorSys(),
       "C:\\pcb\\node1\\DOOR.SYS", drop_files::kDoorSys, "JOHN DOE"},
      {"C:\\BBS\\XDOOR.SYS", nullptr, "BBS/XDOOR.SYS", SampleDoorSys(), "C:\\BBS\\XDOOR.SYS",
       drop_files::kDoorSys, "JOHN DOE"},
      {"c:\\bbs\\node1\\door32.sys", nullptr, "BBS/NODE1/DOOR32.SYS", door32,
       "C:\\BBS\\NODE1\\DOOR32.SYS", drop_files::kDoor32Sys, "A B"},
  };
  for (const Case& c : cases) {
    // Each case gets a fixture of its own, so no variable, file or door carries over from the one
    // before.
    DoorFixture one;
    if (c.pcbdir != nullptr) one.SetEnv("PCBDIR", c.pcbdir);
    core_samples::WriteConfig(one, c.line1);
    WriteLines(one.Path(c.written), c.lines);
    one.MakeDoor("CONFIG.CFG");
    EXPECT_EQ(one.Run([](lintel::Door& door) { lintel::StartDoor(door); }), lintel::kExitOrderly)
        << c.line1 << ReadBytes(one.Path("LINTEL.ERR"));
    EXPECT_EQ(one.door().call.DropFilePath, c.path) << c.line1;
    EXPECT_EQ(one.door().call.DropFileType, c.type) << c.line1;
    EXPECT_EQ(one.door().call.UserName, c.name) << c.line1;
  }
}

// Neither the screen nor the line: the name lists the formats on the local screen, and
// start-up ends at once.
TEST_F(StartDoorTest, AnUnknownDropFileNameStops) {
  core_samples::WriteConfig(fixture, "C:\\BBS\\EXITINFO.BBS");
  EXPECT_EQ(Start("CONFIG.CFG"), lintel::kExitStopped);
  EXPECT_FALSE(started);
  EXPECT_EQ(fixture.line.opens(), 0);
  // Cuts the padding from a screen row. On a blank row find_last_not_of returns npos, and npos + 1
  // wraps to 0, so the result is an empty string.
  const auto row = [&](int number) {
    std::string text = fixture.screen.RowText(number);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(2), "Configuration error!  You must specify the path to one of the following:");
  EXPECT_EQ(row(3), "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,");
  EXPECT_EQ(row(4), "DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or TRIBBS.SYS");
  EXPECT_EQ(fixture.screen.beeps(), 1);
  EXPECT_EQ(fixture.clock.slept_ms(), platform::TicksToMs(3 * 18));
  // The sysop's log gets the message once, but no error file is written: this is an orderly stop
  // and not a runtime error.
  ASSERT_EQ(fixture.sysop_notes.size(), 1u);
  EXPECT_NE(fixture.sysop_notes[0].find("Configuration error"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(fixture.Path("LINTEL.ERR")));
}

// An absent drop file: the system-file screen for four seconds, then error 53 at its
// reader's location (writeback_test.cpp has every format's).
TEST_F(StartDoorTest, AnAbsentDropFileShowsTheSystemFileScreen) {
  core_samples::WriteConfig(fixture, "C:\\BBS\\DOOR.SYS");
  lintel::Door& door = fixture.MakeDoor("CONFIG.CFG");
  try {
    // StartDoor is called directly and not through Run, so that the exception itself can be caught
    // and its number and location checked.
    lintel::StartDoor(door);
    // Without this the test would pass unnoticed if StartDoor returned normally.
    ADD_FAILURE() << "started without its drop file";
  } catch (const lintel::RuntimeError& failure) {
    EXPECT_EQ(failure.number(), 53);
    EXPECT_EQ(failure.location(), std::optional<int>(30));
  }
  const platform::Screen& screen = fixture.screen;
  EXPECT_EQ(screen.RowText(19).substr(19, 27), "Error reading System File!!");
  // At counts columns from 1, so column 20 is the character at offset 19 in the check above.
  EXPECT_EQ(screen.At(19, 20).attribute, 0x0C);
  EXPECT_EQ(screen.beeps(), 1);
  EXPECT_EQ(fixture.clock.slept_ms(), platform::TicksToMs(4 * 18));
}

// COM0: makes the call local: no line, no carrier watch; the application's lines follow.
TEST_F(StartDoorTest, PortCom0MakesTheCallLocal) {
  // The spaces around the path must be trimmed before the file can be found. The fifth line
  // belongs to the application.
  WriteLines(fixture.Path("CONFIG.CFG"), {" c:\\bbs\\door.sys ", "My BBS", "Sys", "Op", "own"});
  WriteDoorSys("BBS/DOOR.SYS", DoorSysWith({{1, "COM0:"}}));
  std::string own_line;
  fixture.MakeDoor("CONFIG.CFG");
  fixture.door().host.call_decided = [this](const lintel::CallRecord& call) {
    decided.push_back(call.LocalMode);
  };
  // Start is not used here because the body has to read one more line after start-up.
  EXPECT_EQ(fixture.Run([&](lintel::Door& door) {
    lintel::StartDoor(door);
    own_line = lintel::ReadConfigLine(door);
  }),
            lintel::kExitOrderly);
  EXPECT_EQ(call().DropFileType, drop_files::kDoorSys);
  // Unlike a start with LOCAL, the drop file has been read, so the caller's own name is kept even
  // though the call turns local.
  EXPECT_EQ(call().UserName, "JOHN DOE");
  EXPECT_EQ(call().LocalMode, 1);
  EXPECT_EQ(fixture.line.opens(), 0);
  EXPECT_FALSE(fixture.door().serial.event_armed);
  EXPECT_EQ(decided, std::vector<int16_t>{1});
  EXPECT_EQ(own_line, "own");
}

TEST_F(StartDoorTest, FossilOpensThroughTheDriver) {
  // The letters FD in the file name are what ask for the FOSSIL driver; the tail holds nothing
  // else.
  core_samples::WriteConfig(fixture, "C:\\DOOR.SYS", "FD.CFG");
  WriteDoorSys("DOOR.SYS");
  EXPECT_EQ(Start("FD.CFG"), lintel::kExitOrderly);
  EXPECT_EQ(call().UseFossil, 1);
  EXPECT_EQ(call().FossilStatus, lintel::kFossilAnswer);
  EXPECT_TRUE(fixture.door().serial.event_armed);
}

TEST_F(StartDoorTest, NoFossilDriverEndsThroughTheFarewell) {
  core_samples::WriteConfig(fixture, "C:\\DOOR.SYS", "FD.CFG");
  WriteDoorSys("DOOR.SYS");
  // Makes the port's open fail, which a FOSSIL start checks for and a direct one does not.
  fixture.ports.fail = true;
  // The exit code is the orderly one because the end goes through ExitDoor; only started shows
  // that StartDoor did not return.
  EXPECT_EQ(Start("FD.CFG"), lintel::kExitOrderly);
  EXPECT_FALSE(started);
  EXPECT_EQ(call().FossilStatus, 0);
  EXPECT_NE(fixture.screen.RowText(10).find("Fossil driver not initialized!"), std::string::npos);
  // A lower bound, since the farewell may add waits of its own to the 90 ticks of the message.
  EXPECT_GE(fixture.clock.slept_ms(), platform::TicksToMs(90));
  // ExitDoor wrote the drop file back.
  const auto lines = SplitCrLf(ReadBytes(fixture.Path("DOOR.SYS")));
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[18], "60");
}

TEST_F(StartDoorTest, AFailedDirectOpenIsNotChecked) {
  core_samples::WriteConfig(fixture, "C:\\DOOR.SYS");
  WriteDoorSys("DOOR.SYS");
  fixture.ports.fail = true;
  EXPECT_EQ(Start("CONFIG.CFG"), lintel::kExitOrderly);
  // The same failure that ends a FOSSIL start goes unnoticed here, and the call carries on as a
  // remote one.
  EXPECT_TRUE(started);
  EXPECT_EQ(call().LocalMode, 0);
}

TEST_F(StartDoorTest, OpenConfigForLocalStartSkipsTheKitLines) {
  core_samples::WriteConfig(fixture, "C:\\DOOR.SYS", "NEXA.CFG");
  Start("NEXA.CFG LOCAL");
  lintel::Door& door = fixture.door();
  // The start left the file closed. This call opens it and moves past the first four lines, so a
  // local start reads on from the same place as a remote one.
  lintel::OpenConfigForLocalStart(door);
  EXPECT_EQ(lintel::ReadConfigLine(door), "door line 5");
  lintel::OpenConfigForLocalStart(door);  // already open: stays where it is
  EXPECT_EQ(lintel::ReadConfigLine(door), "door line 6");
  // The sample configuration has six lines, so the next read is past its end.
  EXPECT_THROW(lintel::ReadConfigLine(door), lintel::RuntimeError);
}

TEST_F(StartDoorTest, LocalAloneLeavesTheApplicationWithError52) {
  const int exit_code = [&] {
    fixture.MakeDoor("LOCAL");
    return fixture.Run([](lintel::Door& door) {
      lintel::StartDoor(door);
      // LOCAL alone names no file, so there is nothing to read from, and reading without an open
      // file gives error 52.
      lintel::OpenConfigForLocalStart(door);
      lintel::ReadConfigLine(door);
    });
  }();
  EXPECT_EQ(exit_code, lintel::kExitReported);
  EXPECT_EQ(ErrorLog(), "Lintel: ERROR #  52  in Line 0  ON 12-20-1993 AT 03:20:05\r\n");
}

// A whole door: started from a configuration naming its drop file, it shows text to the
// caller and the sysop and ends through ExitDoor, writing DOOR.SYS back with the minutes
// left. USERINFO.DAT is read on top of the DOOR.SYS beside it, which is what goes back.
TEST(WholeDoor, ShowsTextAndWritesTheDoorSysBack) {
  // The 32-line case makes sure that a short DOOR.SYS goes back at its own length. The minutes are
  // the starting value less the nine that pass: 60 - 9 = 51, or 45 - 9 = 36 when USERINFO.DAT
  // supplies the 45.
  struct Case {
    const char* drop_file;
    size_t door_sys_lines;
    const char* minutes_left;
  };
  for (const Case& c : {Case{"C:\\BBS\\DOOR.SYS", 52, "51"}, Case{"C:\\BBS\\DOOR.SYS", 32, "51"},
                        Case{"C:\\BBS\\USERINFO.DAT", 52, "36"}}) {
    DoorFixture fixture;
    core_samples::WriteConfig(fixture, c.drop_file);
    auto door_sys = SampleDoorSys();
    // Shortens the sample to its first 32 lines in the second case and leaves it whole in the
    // others.
    door_sys.resize(c.door_sys_lines);
    WriteLines(fixture.Path("BBS/DOOR.SYS"), door_sys);
    // Its alias on line 15 keeps DOOR.SYS at its length (an empty one would end it at 35).
    WriteLines(fixture.Path("BBS/USERINFO.DAT"),
               {"JANE ROE", "2400", "", "", "N", "03:00", "", "45", "", "", "", "", "", "", "JR"});
    // The answer must be waiting before DetectAnsi sends its probe, or the caller would be taken
    // for one without ANSI.
    fixture.line.AnswerProbe();
    fixture.MakeDoor("CONFIG.CFG");
    const int exit_code = fixture.Run([&](lintel::Door& door) {
      door.call.DoorTitle = "Test Door";
      lintel::StartDoor(door);
      lintel::DetectAnsi(door);
      lintel::DisplayText(
          door, "Hello from the door",
          lintel::TextSettings{.foreground = 14, .row = 5, .column = 1, .line_after = 1});
      // The minutes pass between start-up and ExitDoor, which works out what is left when it
      // writes the file.
      fixture.clock.AdvanceMinutes(9);
      lintel::ExitDoor(door, "n");
    });
    EXPECT_EQ(exit_code, lintel::kExitOrderly) << c.drop_file;
    EXPECT_EQ(fixture.door().call.AnsiEnabled, -1) << c.drop_file;
    // The cursor moves to row 5, column 1 before the colours are set. Foreground 14 is 8 + 6: the
    // 8 gives the bold 1 and the 6 is yellow, which is 33 in ANSI's order; 40 is the black
    // background.
    EXPECT_NE(fixture.line.sent().find("\x1b[5;1f\x1b[1;33;40mHello from the door"),
              std::string::npos)
        << c.drop_file;
    EXPECT_EQ(fixture.screen.RowText(5).find("Hello from the door"), 0u) << c.drop_file;
    const auto written = SplitCrLf(ReadBytes(fixture.Path("BBS/DOOR.SYS")));
    ASSERT_EQ(written.size(), c.door_sys_lines) << c.drop_file;
    EXPECT_EQ(written[18], c.minutes_left) << c.drop_file;
    EXPECT_EQ(fixture.line.closes(), 1) << c.drop_file;
    EXPECT_FALSE(std::filesystem::exists(fixture.Path("LINTEL.ERR"))) << c.drop_file;
  }
}

// A caller whose terminal does not answer the probe: after the probe itself, not one escape
// byte reaches it, the box comes as its bare characters and the farewell is indented as if
// centred; the sysop still sees every text where it belongs.
TEST(WholeDoor, ACallerWithoutAnsiGetsPlainTextOnly) {
  DoorFixture fixture;
  core_samples::WriteConfig(fixture, "C:\\BBS\\DOOR.SYS");
  WriteLines(fixture.Path("BBS/DOOR.SYS"), SampleDoorSys());
  // AnswerProbe is not called in this test, so DetectAnsi gets no reply from the line.
  fixture.MakeDoor("CONFIG.CFG");
  const int exit_code = fixture.Run([&](lintel::Door& door) {
    door.call.DoorTitle = "Nexaverse";
    lintel::StartDoor(door);
    lintel::DetectAnsi(door);
    lintel::DrawBox(door, {8, 15, 12, 63, 2, 9, 0, 7, 7, 219, 0, "Nexaverse 0.61", 12, 0});
    lintel::DisplayText(
        door, "Hello from the door",
        lintel::TextSettings{
            .foreground = 14, .row = 14, .column = 1, .line_after = 1, .centre = 1});
    lintel::ExitDoor(door, "y");
  });
  EXPECT_EQ(exit_code, lintel::kExitOrderly);
  const std::string& sent = fixture.line.sent();
  // The probe is a space followed by the ANSI request for the cursor's position.
  const std::string probe = " \x1b[6n";
  ASSERT_EQ(sent.substr(0, probe.size()), probe);
  // The search starts behind the probe, whose own escape byte would otherwise be found.
  EXPECT_EQ(sent.find('\x1b', probe.size()), std::string::npos);
  // The indents centre the texts on 80 columns: the thanks are 29 characters long, so half of the
  // remaining 51 gives 25 spaces, and the 39 of the last sentence leave 41, which gives 20.
  const std::string farewell = "Hello from the door\r\n\r\n" + std::string(25, ' ') +
                               "Thank you for using Nexaverse\r\n\r\n" + std::string(20, ' ') +
                               "Please wait while The Test BBS reloads. \r\n";
  // Only the end of the output is compared, because the characters of the box come before it.
  EXPECT_EQ(sent.substr(sent.size() - farewell.size()), farewell);
  EXPECT_EQ(fixture.screen.RowText(14).find("Hello from the door"), 29u);
  EXPECT_EQ(fixture.screen.RowText(16).find("Thank you for using Nexaverse"), 25u);
}

TEST(ReadConfigLine, PastTheEndIsError62) {
  DoorFixture fixture;
  core_samples::WriteConfig(fixture, "C:\\DOOR.SYS");
  lintel::Door& door = fixture.MakeDoor("CONFIG.CFG");
  try {
    // MakeDoor does not open the configuration, so this first read meets the case with no file,
    // which is error 52 and not 62.
    lintel::ReadConfigLine(door);
    ADD_FAILURE() << "no error without an open file";
  } catch (const lintel::RuntimeError& failure) {
    EXPECT_EQ(failure.number(), 52);
  }
  // Opened directly and without start-up, the file stands at its first line, so all six lines can
  // be read before the end is reached.
  door.config_file = door.files().OpenText("CONFIG.CFG");
  for (int line = 0; line < 6; ++line) lintel::ReadConfigLine(door);
  try {
    lintel::ReadConfigLine(door);
    ADD_FAILURE() << "no error past the end";
  } catch (const lintel::RuntimeError& failure) {
    EXPECT_EQ(failure.number(), 62);
  }
  lintel::CloseConfigFile(door);
  // Closing also empties the door's file, which puts it back in the state that gives error 52.
  EXPECT_FALSE(door.config_file);
}

}  // namespace
