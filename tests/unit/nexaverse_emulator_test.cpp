// The emulator's commands: DOSBox's settings and autoexec, the derived batch with its marks
// and dial, how far a batch got, the game's DOS arguments.
#include "nexaverse/emulator.h"
#include "tests/support/batch_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nexaverse::BatchProgress;
using nexaverse::Com1;
using nexaverse::GameSetup;

// The values here turn up again in the expected texts: port 4321 in the dial line, and Y: in front
// of the marks and the dial program.
GameSetup ModemSetup() {
  GameSetup setup;
  setup.com1 = Com1::kModem;
  setup.com1_port = 4321;
  setup.own_drive = 'Y';
  return setup;
}

// A refused batch is reported here and comes back as an empty list, so the caller's comparison
// fails as well instead of reading a result that is not there.
std::vector<std::string> Derived(const std::vector<std::string>& batch, const GameSetup& setup) {
  const auto derived = nexaverse::DerivedBatch(batch, setup);
  EXPECT_TRUE(derived) << derived.failure().text();
  return derived ? *derived : std::vector<std::string>{};
}

TEST(NexaverseEmulator, TheModemBatchMarksItsProgressAndDialsBeforeTheGame) {
  // Five lines are added to the batch: two marks, the dial, its errorlevel test and the label. The
  // first mark follows the last copy in and the second the last copy back. The dial comes after
  // the change of directory, right before the game. DOS takes "if errorlevel 1" as 1 or more, so a
  // failed dial skips the game but still runs the copies back.
  EXPECT_EQ(Derived(testing_support::kTwelveLineBatch, ModemSetup()),
            (std::vector<std::string>{
                "@echo off",
                "copy twgame.log D:\\TW\\UNIV2 /B",
                "copy twcorp.dat D:\\TW\\UNIV2 /B",
                "copy fedbount.dat D:\\TW\\UNIV2 /B",
                "echo x>Y:\\NEXAIN.FLG",
                "D:",
                "cd\\TW\\UNIV2",
                "Y:\\NEXADIAL.COM 127.0.0.1:4321",
                "if errorlevel 1 goto nexaback",
                "TW2002 %1 %2 %3 %4 %5 %6",
                ":nexaback",
                "copy twgame.log C:\\BBS\\TW /B",
                "copy twcorp.dat C:\\BBS\\TW /B",
                "copy fedbount.dat C:\\BBS\\TW /B",
                "echo x>Y:\\NEXAOUT.FLG",
                "C:",
                "cd\\BBS\\TW",
            }));
}

TEST(NexaverseEmulator, ADosShellKeepsTheVerificationAndTheNullmodemHasNoDial) {
  // The ten-line form (one drive), run by a real COMMAND.COM on the nullmodem.
  GameSetup setup;
  setup.own_drive = 'X';
  setup.dos_shell = "C:\\FDOS\\COMMAND.COM";
  // With com1 left at its default there is no dial, no errorlevel test and no label, and the
  // missing port is no reason to refuse. Six lines become eight, the two marks being the whole
  // difference. Since dos_shell is set, /V stays in both copy lines, in either letter case.
  EXPECT_EQ(Derived({"@echo off", "copy twgame.log C:\\TW\\UNIV2 /B /V", "cd\\TW\\UNIV2",
                     "tw2002 %1 %2", "COPY twgame.log C:\\BBS\\TW /b /v", "cd\\BBS\\TW"},
                    setup),
            (std::vector<std::string>{"@echo off", "copy twgame.log C:\\TW\\UNIV2 /B /V",
                                      "echo x>X:\\NEXAIN.FLG", "cd\\TW\\UNIV2", "tw2002 %1 %2",
                                      "COPY twgame.log C:\\BBS\\TW /b /v", "echo x>X:\\NEXAOUT.FLG",
                                      "cd\\BBS\\TW"}));
}

TEST(NexaverseEmulator, LinesAreFoundByWhatTheyAre) {
  GameSetup setup;
  setup.own_drive = 'Y';
  // No copy line on either side: the marks stand next to the game. Only the game line's
  // first word counts, and only COPY lines lose their /V.
  EXPECT_EQ(
      Derived({"REM TW2002 %1", "  TW2002.EXE %1 /V", "xcopy a b /V"}, setup),
      (std::vector<std::string>{"REM TW2002 %1", "echo x>Y:\\NEXAIN.FLG", "  TW2002.EXE %1 /V",
                                "echo x>Y:\\NEXAOUT.FLG", "xcopy a b /V"}));
  // A /V that is part of a longer switch stays.
  EXPECT_EQ(Derived({"copy a b /VERIFY", "TW2002"}, setup),
            (std::vector<std::string>{"copy a b /VERIFY", "echo x>Y:\\NEXAIN.FLG", "TW2002",
                                      "echo x>Y:\\NEXAOUT.FLG"}));
}

TEST(NexaverseEmulator, ABatchThatCannotBeMarkedIsRefusedWithAReason) {
  // Each of these two setups lacks one thing that ModemSetup gives, so the refusal can come from
  // nothing else.
  GameSetup no_drive = ModemSetup();
  no_drive.own_drive = 0;
  GameSetup no_port = ModemSetup();
  no_port.com1_port = 0;
  struct Case {
    std::vector<std::string> batch;
    GameSetup setup;
    // A piece of the failure text, not the whole of it, so the wording around it may change.
    std::string reason;
  };
  const Case cases[] = {
      {{"@echo off", "copy a C:\\TW /B", "cd\\TW"}, ModemSetup(), "no line starts the game"},
      {{}, ModemSetup(), "no line starts the game"},
      {{"TW2002 %1", "copy a b", "TW2002 %1"}, ModemSetup(), "two lines start the game"},
      {testing_support::kTwelveLineBatch, no_drive, "no drive of our own"},
      {testing_support::kTwelveLineBatch, no_port, "no port"},
  };
  for (const Case& c : cases) {
    const auto derived = nexaverse::DerivedBatch(c.batch, c.setup);
    ASSERT_FALSE(derived) << c.reason;
    EXPECT_NE(derived.failure().text().find(c.reason), std::string::npos)
        << derived.failure().text();
  }
}

TEST(NexaverseEmulator, TheDerivedBatchDropsOnlyTheCopyVerification) {
  const std::vector<std::string> batch = {
      "@echo off",     "copy twgame.log D:\\TW\\UNIV2 /B /V", "D:",
      "cd\\TW\\UNIV2", "TW2002 %1 %2 %3 %4 %5 %6 /V",         "COPY fedbount.dat C:\\BBS\\TW /b /v",
      "cd\\BBS\\TW"};
  // Called without a setup, DerivedBatch adds no marks and no dial: seven lines go in and seven
  // come out. The /V on the game line stays, because there it is an argument of the game.
  EXPECT_EQ(nexaverse::DerivedBatch(batch),
            (std::vector<std::string>{"@echo off", "copy twgame.log D:\\TW\\UNIV2 /B",
                                      "D:", "cd\\TW\\UNIV2", "TW2002 %1 %2 %3 %4 %5 %6 /V",
                                      "COPY fedbount.dat C:\\BBS\\TW /b", "cd\\BBS\\TW"}));
}

TEST(NexaverseEmulator, TheMarksTellWhereTheBatchGotTo) {
  struct Case {
    std::vector<std::string> names;
    BatchProgress progress;
  };
  // The names are a folder's listing, in which other files are ignored and letter case does not
  // matter. When both marks are there the later stage wins, whatever their order in the list.
  const Case cases[] = {
      {{}, BatchProgress::kNothing},
      {{"dosbox.conf", "NEXADIAL.COM"}, BatchProgress::kNothing},
      {{"NEXAIN.FLG"}, BatchProgress::kCopiedIn},
      {{"NEXAOUT.FLG", "nexain.flg"}, BatchProgress::kCopiedBack},
      {{"nexaout.flg"}, BatchProgress::kCopiedBack},  // the end reached is the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nexaverse::ProgressFromMarks(c.names), c.progress) << testing::PrintToString(c.names);
  }
}

TEST(NexaverseEmulator, OurOwnDriveIsTheHighestFreeLetterBelowZ) {
  // The search runs from Y down to C. Z is left out even when no drive uses it, as DOSBox keeps
  // that letter for itself.
  EXPECT_EQ(nexaverse::OwnDriveLetter({{'C', "/c"}, {'N', "/n"}}), 'Y');
  EXPECT_EQ(nexaverse::OwnDriveLetter({{'Y', "/y"}, {'Z', "/z"}}), 'X');
  std::map<char, std::string> full;
  // C to Y are all taken here, so there is no letter to give. Once C is freed below, the search
  // goes right down to it.
  for (char letter = 'C'; letter <= 'Y'; ++letter) full[letter] = "/d";
  EXPECT_EQ(nexaverse::OwnDriveLetter(full), std::nullopt);
  full.erase('C');
  EXPECT_EQ(nexaverse::OwnDriveLetter(full), 'C');
}

// The serial1= line of a DOSBox settings file: its kind and its name:value options.
struct SerialLine {
  std::string kind;
  std::map<std::string, std::string> options;
};

SerialLine SerialOf(const std::string& config) {
  // The newline in front ties the match to the start of a line, so a longer key that ends in
  // serial1 is not taken for it.
  const size_t at = config.find("\nserial1=");
  EXPECT_NE(at, std::string::npos);
  // The 9 is the length of the searched text, newline included. The search for the line's end
  // starts one further on, or it would find that same newline again.
  std::istringstream words(config.substr(at + 9, config.find('\n', at + 1) - at - 9));
  SerialLine line;
  words >> line.kind;
  for (std::string word; words >> word;) {
    const size_t colon = word.find(':');
    EXPECT_NE(colon, std::string::npos) << word;
    // The split is at the first colon, so a value may hold colons of its own. A repeated option
    // would keep its last value.
    line.options[word.substr(0, colon)] = word.substr(colon + 1);
  }
  return line;
}

TEST(NexaverseEmulator, Com1IsTheModemWithoutAListenerOrTheNullmodemToTheRelay) {
  GameSetup setup = ModemSetup();
  const SerialLine modem = SerialOf(nexaverse::DosboxConfig(setup));
  EXPECT_EQ(modem.kind, "modem");
  // No socket of DOSBox's own listens; the modem dials the relay itself.
  EXPECT_EQ(modem.options, (std::map<std::string, std::string>{{"listenport", "0"}}));

  setup.com1 = Com1::kNullModem;
  const SerialLine nullmodem = SerialOf(nexaverse::DosboxConfig(setup));
  // No dial is made in this mode, so the relay's address and port have to stand in the settings
  // themselves.
  EXPECT_EQ(nullmodem.kind, "nullmodem");
  EXPECT_EQ(nullmodem.options.at("server"), "127.0.0.1");
  EXPECT_EQ(nullmodem.options.at("port"), "4321");
  EXPECT_EQ(nullmodem.options.at("transparent"), "1");
  EXPECT_EQ(nullmodem.options.at("usedtr"), "1");
  EXPECT_FALSE(nullmodem.options.count("telnet"));
}

// At once or on the go-mark: every drive mounted and ours, the door directory made current
// and the batch run; waiting, every drive's listing read afresh once the mark is there.
TEST(NexaverseEmulator, TheDosboxAutoexecMountsEveryDriveAndOursAndRunsTheBatch) {
  // The mounts come in letter order with our own folder last. The quotes keep a folder with a
  // space, such as "node 2", in one piece.
  const std::string mounts =
      "[autoexec]\n@echo off\nmount c \"/srv/bbs\"\nmount n \"/srv/bbs/node 2\"\n"
      "mount y \"/tmp/nexaverse-call\"\n";
  // The door directory is split into a change of drive and a cd without the trailing backslash.
  // The batch is started with call because DOS would otherwise not come back to the exit line
  // after it.
  const std::string run = "C:\ncd \\BBS\\TW\ncall nexagame.bat 5 777\nexit\n";
  struct Case {
    nexaverse::BatchStart start;
    std::string autoexec;
  };
  // The second form adds its lines between the mounts and the run. If the go-mark is still not
  // there after the wait, DOSBox exits and the batch is not started.
  const Case cases[] = {
      {nexaverse::BatchStart::kAtOnce, mounts + run},
      {nexaverse::BatchStart::kOnGoMark, mounts +
                                             "Y:\\NEXADIAL.COM WAIT Y:\\NEXAGO.FLG\n"
                                             "C:\nrescan\nN:\nrescan\nY:\nrescan\n"
                                             "if not exist Y:\\NEXAGO.FLG exit\n" +
                                             run},
  };
  for (const Case& c : cases) {
    GameSetup setup = ModemSetup();
    setup.drives = {{'C', "/srv/bbs"}, {'N', "/srv/bbs/node 2"}};
    setup.door_directory = "C:\\BBS\\TW\\";
    setup.batch_name = nexaverse::kDerivedBatchName;
    setup.game_arguments = {"5", "777"};
    setup.own_folder = "/tmp/nexaverse-call";
    setup.batch_start = c.start;
    const std::string config = nexaverse::DosboxConfig(setup);
    // The text is compared from the section's heading to the end of the settings, so the autoexec
    // must be the last section and nothing may follow exit.
    EXPECT_EQ(config.substr(config.find("[autoexec]")), c.autoexec);
    EXPECT_NE(config.find("nosound=true\n"), std::string::npos);
    EXPECT_EQ(nexaverse::DosboxSetupProblem(setup), std::nullopt);
    // Set only after the settings were made, so the autoexec above shows the plain call. With a
    // DOS shell the same batch and arguments are handed to that shell with /C.
    setup.dos_shell = "C:\\FDOS\\COMMAND.COM";
    EXPECT_EQ(nexaverse::BatchCommand(setup), "C:\\FDOS\\COMMAND.COM /C nexagame.bat 5 777");
  }
}

// The emulator's command line, argument by what it is for: DOSBox on its settings file,
// DOSEMU2 with COM1 on the relayed pseudo-terminal and the launcher in the door directory;
// the sysop's options last, where they can change what came before.
TEST(NexaverseEmulator, TheEmulatorsCommandLine) {
  nexaverse::Settings settings;
  settings.emulator_path = "/usr/bin/dosbox";
  settings.emulator_options = {"-lang", "x"};
  GameSetup setup;
  setup.door_directory = "C:\\BBS\\TW\\";
  setup.com1_device = "/dev/pts/7";
  EXPECT_EQ(nexaverse::EmulatorCommand(settings, setup, "/tmp/call/dosbox.conf"),
            (std::vector<std::string>{"/usr/bin/dosbox", "-conf", "/tmp/call/dosbox.conf",
                                      "-noconsole", "-exit", "-lang", "x"}));

  settings.emulator = nexaverse::Emulator::kDosemu;
  settings.emulator_path = "dosemu";
  settings.emulator_options = {"-o", "/tmp/debug"};
  const std::vector<std::string> command = nexaverse::EmulatorCommand(settings, setup, "");
  // The program and the sysop's two options make three. With fewer, end() - 2 below would take in
  // the program name or reach before the start.
  ASSERT_GE(command.size(), 3u);
  EXPECT_EQ(command.front(), "dosemu");
  EXPECT_EQ(std::vector<std::string>(command.end() - 2, command.end()), settings.emulator_options);
  std::map<std::string, std::string> valued;  // -I and -E with what follows each
  std::vector<std::string> flags;
  // The loop skips the program name and stops before the sysop's two options. With nine arguments,
  // for example, it looks at indexes 1 to 6.
  for (size_t i = 1; i + 2 < command.size(); ++i) {
    if (command[i] == "-I" || command[i] == "-E") {
      // The value must also lie before the sysop's options, or one of those would be taken for it.
      ASSERT_TRUE(i + 3 < command.size()) << command[i] << " takes a value";
      EXPECT_FALSE(valued.count(command[i])) << command[i] << " twice";
      valued[command[i]] = command[i + 1];
      ++i;
    } else {
      flags.push_back(command[i]);
    }
  }
  // Its dumb terminal (the screen goes to our log), quiet.
  std::sort(flags.begin(), flags.end());
  // The flags were sorted because their order does not matter. An unexpected extra one would fail
  // the comparison.
  EXPECT_EQ(flags, (std::vector<std::string>{"-dumb", "-quiet"}));
  // The one serial line, COM1, on the pseudo-terminal.
  std::istringstream serial(valued["-I"]);
  std::vector<std::string> words;
  for (std::string word; serial >> word;) words.push_back(word);
  EXPECT_EQ(words,
            (std::vector<std::string>{"serial", "{", "com", "1", "device", "/dev/pts/7", "}"}));
  // The door directory already ends in a backslash, so the launcher's name is joined straight on.
  // A missing -E would give an empty string here and fail.
  EXPECT_EQ(valued["-E"], std::string("C:\\BBS\\TW\\") + nexaverse::kLauncherName);
}

// Whatever drives the settings take, the autoexec that waits for the go-mark fits: 22 drives
// of folders as long as the reserve leaves room for, our own folder at its limit, and the
// longest door directory, DOS shell and arguments.
TEST(NexaverseEmulator, TheAutoexecsReserveHoldsTheWaitForTheGoMark) {
  GameSetup setup = ModemSetup();
  setup.batch_start = nexaverse::BatchStart::kOnGoMark;
  setup.own_folder = "/" + std::string(nexaverse::kDosboxFolderLimit - 1, 'o');
  // C to X makes 22 drives, which leaves Y for our own.
  const size_t drives = 'X' - 'C' + 1;
  const size_t room =
      (nexaverse::kDosboxAutoexecLimit - nexaverse::kDosboxAutoexecReserve) / drives;
  size_t mounts = nexaverse::kDosboxAutoexecReserve;
  for (char letter = 'C'; letter <= 'X'; ++letter) {
    // A mount line such as mount c "/x" with its newline is 11 characters longer than its folder.
    // The folder here is 1 + (room - 12) = room - 11 characters, so one line takes up its whole
    // share, room characters.
    setup.drives[letter] = "/" + std::string(room - 12, letter);
    mounts += nexaverse::DosboxMountLine(letter, setup.drives[letter]).size();
  }
  // The division above rounds down, so the shares and the reserve together cannot pass the limit.
  // If this fails, the test's own sums are off, not the autoexec.
  ASSERT_LE(mounts, nexaverse::kDosboxAutoexecLimit);  // as the settings check counts
  // The fixed parts are counted in: "C:\" and the closing backslash make four characters, so the
  // directory has exactly kDosPathLimit. The shell below has no closing backslash and subtracts
  // three.
  setup.door_directory = "C:\\" + std::string(nexaverse::kDosPathLimit - 4, 'D') + "\\";
  setup.dos_shell = "C:\\" + std::string(nexaverse::kDosPathLimit - 3, 'S');
  setup.batch_name = nexaverse::kDerivedBatchName;
  setup.game_arguments = {std::string(113, 'a')};
  // The argument has to pass the check for game arguments first, or the test would try a setup
  // that is refused anyway. The last test of this file shows 120 characters refused.
  ASSERT_EQ(nexaverse::CheckGameArguments(setup.game_arguments), std::nullopt);
  // The reserve has to carry all that is not a drive's mount line. The rescans alone take 23
  // drives, ours included, times the 10 characters of "C:", "rescan" and two newlines, which is
  // 230.
  EXPECT_EQ(nexaverse::DosboxSetupProblem(setup), std::nullopt);
}

TEST(NexaverseEmulator, FoldersDosboxCannotMountAreNamed) {
  const std::string longest(nexaverse::kDosboxFolderLimit, 'a');
  // The slash replaces one letter, so this folder is exactly at the limit. The next line shows
  // that a trailing slash beyond it is not counted.
  EXPECT_EQ(nexaverse::MountProblem("/" + longest.substr(1)), std::nullopt);
  EXPECT_EQ(nexaverse::MountProblem("/" + longest.substr(1) + "/"), std::nullopt);
  struct Case {
    std::string folder;
    std::string reason;
  };
  // The first folder is one character over the limit, and the others are short with one bad
  // character each. A quote, for one, would end the quoted folder in the mount line too early.
  const Case cases[] = {
      {"/" + longest, "238 characters"},
      {"/srv/100%", "%"},
      {"/srv/a\"b", "quote"},
      {"/srv/a\tb", "control character"},
  };
  for (const Case& c : cases) {
    const auto problem = nexaverse::MountProblem(c.folder);
    ASSERT_TRUE(problem) << c.folder;
    EXPECT_NE(problem->find(c.reason), std::string::npos) << *problem;
  }
}

TEST(NexaverseEmulator, ASetupDosboxWouldNotRunWholeIsNamed) {
  GameSetup setup = ModemSetup();
  setup.door_directory = "C:\\BBS\\";
  // Five characters over the limit, with no other drives set, so the folder is the one thing to
  // complain about.
  setup.own_folder = "/tmp/" + std::string(nexaverse::kDosboxFolderLimit, 'x');
  ASSERT_TRUE(nexaverse::DosboxSetupProblem(setup));
  EXPECT_NE(nexaverse::DosboxSetupProblem(setup)->find("our own folder"), std::string::npos);
  setup.own_folder = "/tmp/call";
  // Eighteen drives at the folder limit fill more than the autoexec holds.
  for (char letter = 'C'; letter < 'C' + 18; ++letter)
    setup.drives[letter] = "/" + std::string(nexaverse::kDosboxFolderLimit - 1, letter);
  // Our own folder is short again and each drive's folder is within the limit by itself. It is the
  // sum of the mount lines that is refused, and the message must name the size they have to fit.
  const auto problem = nexaverse::DosboxSetupProblem(setup);
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("4093"), std::string::npos) << *problem;
}

TEST(NexaverseEmulator, ArgumentsThatWouldChangeTheDosCommandAreRefused) {
  EXPECT_FALSE(nexaverse::CheckGameArguments({"5", "777", "-P", "C:\\TW"}));
  // In a DOS command > and | redirect, % starts a variable, and a newline ends the line. The last
  // entry has only harmless letters and is refused for its length.
  for (const std::string& bad : std::vector<std::string>{"a>b", "a|b", "%PATH%", "two\nlines",
                                                         "q\"", std::string(120, 'x')}) {
    // The bad argument comes second, so a check that stopped after the first would miss it. A
    // result that holds a value means refused.
    EXPECT_TRUE(nexaverse::CheckGameArguments({"5", bad})) << bad;
  }
}

}  // namespace
