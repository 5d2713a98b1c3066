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
    error.clear();
    return ResolveSettings(base + extra, environment, node(), error);
  }
  std::string node() const { return (dir.path() / "node").string(); }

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
      {"LINTEL_DRIVE_D=/no/such/folder\n", "LINTEL_DRIVE_D"},
      {"LINTEL_DRIVE_D=relative\n", "LINTEL_DRIVE_D"},
      {"LINTEL_DRIVE_N=/tmp\n", "LINTEL_DRIVE_N"},      // the node drive's letter
      {"LINTEL_DRIVE_E=/tmp\" /\n", "LINTEL_DRIVE_E"},  // a quote would end the mount path
      {"NEXAVERSE_CONFIG=\n", "NEXAVERSE_CONFIG"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Resolve(c.extra)) << c.extra;
    EXPECT_EQ(error.rfind(c.key, 0), 0u) << c.extra << " gave: " << error;
  }
}

TEST_F(NexaverseSettings, LinesThatAreNoPairAndAMissingNodeFolder) {
  EXPECT_FALSE(ResolveSettings(std::string("just words\n"), {}, node(), error));
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  EXPECT_FALSE(ResolveSettings(base, {}, (dir.path() / "gone").string(), error));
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
