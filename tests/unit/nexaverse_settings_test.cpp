// nexaverse's settings: the file and the environment, and one line naming the key of
// whatever is missing or wrong.
#include "nexaverse/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/door_fixture.h"

namespace {

using nexaverse::ResolveSettings;
using nexaverse::Settings;

class NexaverseSettings : public ::testing::Test {
 protected:
  NexaverseSettings() {
    std::filesystem::create_directories(dir.path() / "c");
    std::filesystem::create_directories(dir.path() / "node");
    base = "LINTEL_DRIVE_C=" + (dir.path() / "c").string() +
           "\nNEXAVERSE_CONFIG=C:\\BBS\\NEXA.CFG\nNEXAVERSE_EMULATOR_PATH=/bin/sh\n";
  }
  std::optional<Settings> Resolve(const std::string& extra,
                                  platform::Environment environment = {}) {
    return Kept(ResolveSettings(base + extra, environment, node()));
  }
  // The settings, or nothing with `error` the failure's text.
  std::optional<Settings> Kept(platform::Result<Settings> resolved) {
    error = resolved ? std::string() : resolved.failure().text();
    if (!resolved) return std::nullopt;
    return std::move(*resolved);
  }
  std::string node() const { return (dir.path() / "node").string(); }
  // A folder whose absolute path is `length` characters long.
  std::string FolderOfLength(size_t length, char fill = 'a') {
    std::string path = dir.path().string();
    while (path.size() < length) {
      const size_t left = length - path.size() - 1;
      // Components of at most 200 characters, none left of one character alone.
      const size_t piece = left > 200 ? (left - 200 < 2 ? 150 : 200) : left;
      path += "/" + std::string(piece, fill);
    }
    std::filesystem::create_directories(path);
    EXPECT_EQ(path.size(), length);
    return path;
  }

  testing_support::TempDir dir;
  std::string base;
  std::string error;
};

TEST_F(NexaverseSettings, DefaultsAndTheNodeDrive) {
  const std::optional<Settings> settings = Resolve("# a comment\n\nLINTEL_COM1=telnet:stdio\n");
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->node_drive, 'N');
  EXPECT_EQ(settings->drives.at('N'), node());
  EXPECT_EQ(settings->environment.at("LINTEL_DRIVE_N"), node());
  EXPECT_EQ(settings->emulator, nexaverse::Emulator::kDosbox);
  EXPECT_EQ(settings->log, "syslog");
  EXPECT_EQ(settings->busy_wait_seconds, 30);
  // Settings of the kit pass through to the doors.
  EXPECT_EQ(settings->environment.at("LINTEL_COM1"), "telnet:stdio");
  EXPECT_EQ(settings->com1, nexaverse::Com1::kModem);
  EXPECT_EQ(settings->own_drive, 'Y');
}

TEST_F(NexaverseSettings, TheNullmodemAndOurOwnDriveBelowTheTakenLetters) {
  const std::string c = (dir.path() / "c").string();
  const std::optional<Settings> settings =
      Resolve("NEXAVERSE_COM1=nullmodem\nLINTEL_DRIVE_Y=" + c + "\nLINTEL_DRIVE_X=" + c + "\n");
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->com1, nexaverse::Com1::kNullModem);
  EXPECT_EQ(settings->own_drive, 'W');
  // Every letter from C to Y taken leaves DOSBox none for ours.
  std::string every;
  for (char letter = 'C'; letter <= 'Y'; ++letter) {
    if (letter != 'N') every += std::string("LINTEL_DRIVE_") + letter + "=" + c + "\n";
  }
  EXPECT_FALSE(Resolve(every));
  EXPECT_EQ(error.rfind("LINTEL_DRIVE_Y=", 0), 0u) << error;
  // DOSEMU2 mounts nothing of ours.
  const std::optional<Settings> dosemu = Resolve("NEXAVERSE_EMULATOR=dosemu\n");
  ASSERT_TRUE(dosemu) << error;
  EXPECT_EQ(dosemu->own_drive, 0);
}

TEST_F(NexaverseSettings, FoldersAreHeldToWhatDosboxTakes) {
  // The longest folder DOSBox mounts is taken; one more character aborted it.
  const std::string longest = FolderOfLength(238);
  ASSERT_TRUE(Resolve("LINTEL_DRIVE_D=" + longest + "\n")) << error;
  const std::string too_long = FolderOfLength(239, 'b');
  EXPECT_FALSE(Resolve("LINTEL_DRIVE_D=" + too_long + "\n"));
  EXPECT_EQ(error.rfind("LINTEL_DRIVE_D=", 0), 0u) << error;
  EXPECT_NE(error.find("238"), std::string::npos) << error;
  // DOSEMU2 mounts no folder: only the doors use it.
  EXPECT_TRUE(Resolve("NEXAVERSE_EMULATOR=dosemu\nLINTEL_DRIVE_D=" + too_long + "\n")) << error;
  // DOSBox's autoexec would read a % as the start of a variable.
  std::filesystem::create_directories(dir.path() / "100%");
  EXPECT_FALSE(Resolve("LINTEL_DRIVE_D=" + (dir.path() / "100%").string() + "\n"));
  EXPECT_EQ(error.rfind("LINTEL_DRIVE_D=", 0), 0u) << error;
  // The node directory is mounted too.
  EXPECT_FALSE(Kept(ResolveSettings(base, {}, too_long)));
  EXPECT_EQ(error.rfind("the node directory", 0), 0u) << error;
  EXPECT_NE(error.find("238"), std::string::npos) << error;
  // Every mount goes into DOSBox's autoexec: fourteen folders at the limit are too many.
  std::string drives;
  for (const char letter : std::string("DEFGHIJKLMOPQR"))  // N is the node's
    drives += std::string("LINTEL_DRIVE_") + letter + "=" + longest + "\n";
  EXPECT_FALSE(Resolve(drives));
  EXPECT_EQ(error.rfind("LINTEL_DRIVE_", 0), 0u) << error;
  EXPECT_NE(error.find("4093"), std::string::npos) << error;
}

TEST_F(NexaverseSettings, TheEnvironmentWins) {
  const std::optional<Settings> settings =
      Resolve("NEXAVERSE_BUSY_WAIT=10\nNEXAVERSE_NODE_DRIVE=m\n", {{"NEXAVERSE_BUSY_WAIT", "2"}});
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->busy_wait_seconds, 2);
  EXPECT_EQ(settings->node_drive, 'M');
  EXPECT_EQ(settings->drives.count('N'), 0u);
}

TEST_F(NexaverseSettings, EachWrongSettingStopsNamingItsKey) {
  struct Case {
    std::string extra;
    std::string key;
  };
  const Case cases[] = {
      {"NEXAVERSE_EMULATOR=qemu\n", "NEXAVERSE_EMULATOR"},
      {"NEXAVERSE_EMULATOR_PATH=/no/such/dosbox\n", "NEXAVERSE_EMULATOR_PATH"},
      {"NEXAVERSE_BUSY_WAIT=soon\n", "NEXAVERSE_BUSY_WAIT"},
      {"NEXAVERSE_BUSY_WAIT=-1\n", "NEXAVERSE_BUSY_WAIT"},
      {"NEXAVERSE_NODE_DRIVE=NN\n", "NEXAVERSE_NODE_DRIVE"},
      {"NEXAVERSE_LOG=relative.log\n", "NEXAVERSE_LOG"},
      {"NEXAVERSE_DOS_SHELL=COMMAND.COM\n", "NEXAVERSE_DOS_SHELL"},
      {"NEXAVERSE_DOS_SHELL=C:\\FDOS\\COMMAND.COM\n", "NEXAVERSE_DOS_SHELL"},    // no such file
      {"NEXAVERSE_DOS_SHELL=E:\\COMMAND.COM\n", "NEXAVERSE_DOS_SHELL"},          // unmapped drive
      {"NEXAVERSE_EMULATOR_OPTONS=-fullscreen\n", "NEXAVERSE_EMULATOR_OPTONS"},  // a typo
      {"NEXAVERSE_NODE_ROUNDS=5\n", "NEXAVERSE_NODE_ROUNDS"},  // once a test's knob, no setting
      {"LINTEL_DRIVE_D=/no/such/folder\n", "LINTEL_DRIVE_D"},
      {"LINTEL_DRIVE_D=relative\n", "LINTEL_DRIVE_D"},
      {"LINTEL_DRIVE_N=/tmp\n", "LINTEL_DRIVE_N"},      // the node drive's letter
      {"LINTEL_DRIVE_E=/tmp\" /\n", "LINTEL_DRIVE_E"},  // a quote would end the mount path
      {"NEXAVERSE_CONFIG=\n", "NEXAVERSE_CONFIG"},
      {"NEXAVERSE_COM1=serial\n", "NEXAVERSE_COM1"},
      {"NEXAVERSE_COM1=MODEM\n", "NEXAVERSE_COM1"},
      {"NEXAVERSE_DOS_SHELL=C:\\" + std::string(70, 'D') + "\\COMMAND.COM\n",
       "NEXAVERSE_DOS_SHELL"},  // longer than DOS takes
      {"NEXAVERSE_DOS_SHELL=C:\\%X%\\COMMAND.COM\n", "NEXAVERSE_DOS_SHELL"},  // a variable
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Resolve(c.extra)) << c.extra;
    EXPECT_EQ(error.rfind(c.key, 0), 0u) << c.extra << " gave: " << error;
  }
}

TEST_F(NexaverseSettings, LinesThatAreNoPairAndAMissingNodeFolder) {
  EXPECT_FALSE(Kept(ResolveSettings(std::string("just words\n"), {}, node())));
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  EXPECT_FALSE(Kept(ResolveSettings(base, {}, (dir.path() / "gone").string())));
  EXPECT_NE(error.find("node directory"), std::string::npos) << error;
}

}  // namespace

namespace {

// The log's setting is found before anything is checked, so a wrong line elsewhere is logged.
TEST(NexaverseLogSetting, FoundAloneWhateverElseIsWrong) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    platform::Environment environment;
    std::string found;
  };
  const Case cases[] = {
      {"no file, no environment", std::nullopt, {}, "syslog"},
      {"the file's, after a line that is no pair",
       "just words\nNEXAVERSE_BUSY_WAIT=soon\n  NEXAVERSE_LOG = /var/log/nexa.log \n",
       {},
       "/var/log/nexa.log"},
      {"the file's last line wins", "NEXAVERSE_LOG=/a.log\nNEXAVERSE_LOG=/b.log\n", {}, "/b.log"},
      {"a comment is no setting", "#NEXAVERSE_LOG=/a.log\n", {}, "syslog"},
      {"the environment wins",
       "NEXAVERSE_LOG=/a.log\n",
       {{"NEXAVERSE_LOG", "/env.log"}},
       "/env.log"},
      {"an empty one in the environment is the default",
       "NEXAVERSE_LOG=/a.log\n",
       {{"NEXAVERSE_LOG", ""}},
       "syslog"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nexaverse::FindLogSetting(c.file, c.environment), c.found) << c.what;
}

TEST(NexaverseLogSetting, OnlySyslogOrAnAbsolutePathCanBeUsed) {
  EXPECT_EQ(nexaverse::LogSettingError("syslog"), std::nullopt);
  EXPECT_EQ(nexaverse::LogSettingError("/var/log/nexaverse.log"), std::nullopt);
  EXPECT_EQ(nexaverse::LogSettingError("sylog"),
            "NEXAVERSE_LOG=sylog: not syslog or an absolute file name");
  EXPECT_EQ(nexaverse::LogSettingError("logs/nexaverse.log"),
            "NEXAVERSE_LOG=logs/nexaverse.log: not syslog or an absolute file name");
}

}  // namespace
