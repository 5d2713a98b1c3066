// The test door started from DOOR32.SYS as today's BBS packages start a native door: the
// caller's socket handed down under the handle the file names (no LINTEL_COM1), or the
// caller on standard input and output.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/door_fixture.h"
#include "tests/support/pty_caller.h"
#include "tests/testdoor/testdoor_flow.h"

namespace {

using testing_support::CallerScript;
using testing_support::CallerWiring;
using testing_support::CallResult;
using testing_support::DoorFixture;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteLines;

const std::string kTestDoor = std::string(NEXAVERSE_BIN_DIR) + "/tests/testdoor";
const std::string kIac = "\xff";
const std::string kWillNaws = kIac + "\xfb\x1f";
const std::string kDontNaws = kIac + "\xfe\x1f";
constexpr char kConfig[] = "DOOR.CFG";

// As Synchronet writes it for a socket door; the pty caller hands its socket down as 3.
std::vector<std::string> Door32Sys(const std::string& comm_type, const std::string& handle) {
  return {comm_type, handle, "115200", "Synchronet 3.20a", "42", "James Kirk", "Kirk", "90",
          "57",      "1",    "2"};
}

class Door32EndToEnd : public ::testing::Test {
 protected:
  void Write(const std::vector<std::string>& door32) {
    WriteLines(dir_.path() / kConfig, {"C:\\BBS\\DOOR32.SYS", "Test BBS", "Sys", "Op"});
    WriteLines(dir_.path() / "BBS" / "DOOR32.SYS", door32);
    environment_["LINTEL_DRIVE_C"] = dir_.path().string();
  }
  CallResult Run(const CallerScript& script) {
    CallResult result = testing_support::RunCaller(kTestDoor, {kConfig}, environment_,
                                                   dir_.path().string(), script);
    EXPECT_FALSE(result.killed_at_deadline) << "stderr: " << result.err;
    EXPECT_TRUE(result.group_gone) << "a process was left behind";
    return result;
  }
  // What the flow sends a caller who answers the probe, in-process on the fake line.
  static std::string ExpectedBytes(const std::vector<std::string>& door32) {
    DoorFixture fixture;
    WriteLines(fixture.Path(kConfig), {"C:\\BBS\\DOOR32.SYS", "Test BBS", "Sys", "Op"});
    WriteLines(fixture.Path("BBS/DOOR32.SYS"), door32);
    fixture.line.AnswerProbe();
    fixture.MakeDoor(kConfig);
    EXPECT_EQ(fixture.Run([](lintel::Door& door) { testdoor::Flow(door, {}); }), 0);
    return fixture.line.sent();
  }

  TempDir dir_;
  std::map<std::string, std::string> environment_;
};

TEST_F(Door32EndToEnd, TheSocketHandleIsTheLineWithTelnetFraming) {
  const std::vector<std::string> door32 = Door32Sys("2", "3");
  Write(door32);
  const std::string before = ReadBytes(dir_.path() / "BBS" / "DOOR32.SYS");
  CallerScript script;
  script.wiring = CallerWiring::kSocket;
  script.line_setting = "";  // the drop file names the line
  script.probe_reply = kWillNaws + "\x1b[12;40R";
  const CallResult result = Run(script);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The telnet layer refused the caller's offer, and took it out of the input.
  const size_t refusal = result.received.find(kDontNaws);
  ASSERT_NE(refusal, std::string::npos) << result.err;
  std::string data = result.received;
  data.erase(refusal, kDontNaws.size());
  EXPECT_EQ(data, ExpectedBytes(door32));
  EXPECT_NE(result.err.find("handle 3 is an open socket: the caller's line is telnet:fd:3"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(ReadBytes(dir_.path() / "BBS" / "DOOR32.SYS"), before);  // never written back
}

// Mystic's way: handle 0, the caller on standard input and output.
TEST_F(Door32EndToEnd, HandleZeroIsTheCallerOnStandardInputAndOutput) {
  const std::vector<std::string> door32 = Door32Sys("2", "0");
  Write(door32);
  const std::string before = ReadBytes(dir_.path() / "BBS" / "DOOR32.SYS");
  CallerScript script;
  script.wiring = CallerWiring::kStdio;
  const CallResult result = Run(script);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.received, ExpectedBytes(door32));
  EXPECT_TRUE(result.terminal_restored);
  EXPECT_NE(result.err.find("the caller's line is stdio"), std::string::npos) << result.err;
  EXPECT_EQ(ReadBytes(dir_.path() / "BBS" / "DOOR32.SYS"), before);
}

// The note of which line was chosen is for the sysop: with standard error on the caller's
// line too, the caller never sees it.
TEST_F(Door32EndToEnd, TheLineChoiceNoteNeverReachesTheCaller) {
  const std::vector<std::string> door32 = Door32Sys("2", "-1");
  Write(door32);
  CallerScript script;
  script.wiring = CallerWiring::kStdio;
  script.stderr_on_line = true;
  const CallResult result = Run(script);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.received, ExpectedBytes(door32));
}

}  // namespace
