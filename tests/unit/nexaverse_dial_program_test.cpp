// Where nexaverse finds its dial program: beside itself (the build tree), then in the share
// folder of its installation prefix.
#include "nexaverse/dial_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/door_fixture.h"

namespace {

using testing_support::TempDir;

TEST(NexaverseDialProgram, TheFoldersAreBesideTheProgramThenTheShareFolder) {
  EXPECT_EQ(nexaverse::DialProgramFolders("/usr/bin"),
            (std::vector<std::string>{"/usr/bin", "/usr/share/nexaverse"}));
  EXPECT_EQ(nexaverse::DialProgramFolders("/opt/bbs/bin"),
            (std::vector<std::string>{"/opt/bbs/bin", "/opt/bbs/share/nexaverse"}));
  EXPECT_TRUE(nexaverse::DialProgramFolders("").empty());
}

TEST(NexaverseDialProgram, TheFirstFolderThatHoldsItWins) {
  TempDir dir;
  const std::filesystem::path bin = dir.path() / "bin";
  const std::filesystem::path share = dir.path() / "share" / "nexaverse";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(share);
  const std::vector<std::string> folders = nexaverse::DialProgramFolders(bin.string());
  EXPECT_EQ(nexaverse::FindDialProgram(folders), std::nullopt);
  // A folder of that name is no program.
  std::filesystem::create_directories(bin / "NEXADIAL.COM");
  EXPECT_EQ(nexaverse::FindDialProgram(folders), std::nullopt);
  testing_support::WriteBytes(share / "NEXADIAL.COM", "\xC3");
  EXPECT_EQ(nexaverse::FindDialProgram(folders), (share / "NEXADIAL.COM").string());
  std::filesystem::remove(bin / "NEXADIAL.COM");
  testing_support::WriteBytes(bin / "NEXADIAL.COM", "\xC3");
  EXPECT_EQ(nexaverse::FindDialProgram(folders), (bin / "NEXADIAL.COM").string());
}

TEST(NexaverseDialProgram, TheBuildPutsItWhereNexaverseLooksFirst) {
  // The build assembles NEXADIAL.COM beside the programs, where nexaverse looks first.
  const std::optional<std::string> found = nexaverse::FindDialProgram(
      nexaverse::DialProgramFolders(std::filesystem::path(NEXAVERSE_BIN_DIR).string()));
  ASSERT_TRUE(found);
  EXPECT_GT(std::filesystem::file_size(*found), 0u);
}

}  // namespace
