// The emulator's commands: DOSBox's settings and autoexec, the derived batch, the game's DOS
// arguments.
#include "nexaverse/emulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(NexaverseEmulator, TheDerivedBatchDropsOnlyTheCopyVerification) {
  const std::vector<std::string> batch = {
      "@echo off",     "copy twgame.log D:\\TW\\UNIV2 /B /V", "D:",
      "cd\\TW\\UNIV2", "TW2002 %1 %2 %3 %4 %5 %6 /V",         "COPY fedbount.dat C:\\BBS\\TW /b /v",
      "cd\\BBS\\TW"};
  EXPECT_EQ(nexaverse::DerivedBatch(batch),
            (std::vector<std::string>{"@echo off", "copy twgame.log D:\\TW\\UNIV2 /B",
                                      "D:", "cd\\TW\\UNIV2", "TW2002 %1 %2 %3 %4 %5 %6 /V",
                                      "COPY fedbount.dat C:\\BBS\\TW /b", "cd\\BBS\\TW"}));
}

TEST(NexaverseEmulator, TheDosboxAutoexecMountsEveryDriveAndRunsTheBatchInTheDoorDirectory) {
  nexaverse::GameSetup setup;
  setup.drives = {{'C', "/srv/bbs"}, {'N', "/srv/bbs/node 2"}};
  setup.door_directory = "C:\\BBS\\TW\\";
  setup.batch_name = nexaverse::kDerivedBatchName;
  setup.game_arguments = {"5", "777"};
  setup.com1_port = 4321;
  const std::string config = nexaverse::DosboxConfig(setup);
  const std::string autoexec = config.substr(config.find("[autoexec]"));
  EXPECT_EQ(autoexec,
            "[autoexec]\n@echo off\nmount c \"/srv/bbs\"\nmount n \"/srv/bbs/node 2\"\nC:\n"
            "cd \\BBS\\TW\ncall nexagame.bat 5 777\nexit\n");
  EXPECT_NE(config.find(
                "serial1=nullmodem server:127.0.0.1 port:4321 transparent:1 usedtr:1 txdelay:1\n"),
            std::string::npos);
  EXPECT_NE(config.find("nosound=true\n"), std::string::npos);
  setup.dos_shell = "C:\\FDOS\\COMMAND.COM";
  setup.batch_name = "tw2002.bat";
  EXPECT_EQ(nexaverse::BatchCommand(setup), "C:\\FDOS\\COMMAND.COM /C tw2002.bat 5 777");
}

TEST(NexaverseEmulator, ArgumentsThatWouldChangeTheDosCommandAreRefused) {
  EXPECT_FALSE(nexaverse::CheckGameArguments({"5", "777", "-P", "C:\\TW"}));
  for (const std::string& bad : std::vector<std::string>{"a>b", "a|b", "%PATH%", "two\nlines",
                                                         "q\"", std::string(120, 'x')}) {
    EXPECT_TRUE(nexaverse::CheckGameArguments({"5", bad})) << bad;
  }
}

}  // namespace
