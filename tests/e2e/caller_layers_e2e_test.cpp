// nexout for a caller on a raw telnet socket and for a caller with a UTF-8 terminal: the
// same screens as a plain caller gets, in the caller's protocol and character set.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/line/charset_line.h"
#include "tests/support/door_fixture.h"
#include "tests/support/pty_caller.h"
#include "tests/support/universe_tree.h"

namespace {

using namespace testing_support;

const std::string kNexout = std::string(NEXAVERSE_BIN_DIR) + "/nexout";
constexpr int kRecord = 17;
constexpr const char* kWormholeSeed = "73";  // a wormhole to universe 3, sector 383
// The player's name holds a byte 255 (code page 437's no-break space), which a telnet
// line must double.
const std::string kPlayerName =
    "Captain\xff"
    "Kirk";

const std::string kIac = "\xff";
const std::string kWillNaws = kIac + "\xfb\x1f";
const std::string kDoTerminalType = kIac + "\xfd\x18";
const std::string kDontNaws = kIac + "\xfe\x1f";
const std::string kWontTerminalType = kIac + "\xfc\x18";

// A telnet caller's view of what arrived: doubled 255s undone, negotiations taken out.
std::string TelnetData(const std::string& received) {
  std::string data;
  for (size_t i = 0; i < received.size(); ++i) {
    if (received[i] != kIac[0] || i + 1 >= received.size()) {
      data += received[i];
    } else if (received[i + 1] == kIac[0]) {
      data += kIac;
      ++i;
    } else {
      i += 2;  // WILL, WONT, DO or DONT and the option
    }
  }
  return data;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// One nexout run on a fresh tree: the player in universe 2, a wormhole by seed.
class OneCall {
 public:
  OneCall() : tree_(dir_.path(), 3) {
    tree_.WriteConfig();
    tree_.WriteDoorSys("James Kirk", "Kirk");
    tree_.FillUniverses(20);
    tree_.PlacePlayer(kRecord, "Kirk", kPlayerName, {1001, 333, 1001});
    environment_["LINTEL_DRIVE_C"] = dir_.path().string();
    environment_["NEXAVERSE_SEED"] = kWormholeSeed;
  }

  CallResult Run(CallerScript script, const std::map<std::string, std::string>& settings = {}) {
    std::map<std::string, std::string> environment = environment_;
    environment.insert(settings.begin(), settings.end());
    CallResult result =
        RunCaller(kNexout, {tree_.config_dos}, environment, dir_.path().string(), script);
    EXPECT_FALSE(result.killed_at_deadline) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(GetPlayer(tree_.Players(3), kRecord)->Sector(), 383);
    return result;
  }

 private:
  TempDir dir_;
  UniverseTree tree_;
  std::map<std::string, std::string> environment_;
};

CallerScript SocketCaller() {
  CallerScript script;
  script.wiring = CallerWiring::kSocket;
  return script;
}

TEST(CallerLayersEndToEnd, ATelnetSocketCallerGetsThePlainCallersScreens) {
  const CallResult plain = OneCall().Run(SocketCaller());
  ASSERT_NE(plain.received.find("Stardock " + kPlayerName), std::string::npos);

  CallerScript telnet = SocketCaller();
  // The socket stays descriptor 3; the channel form says it carries telnet.
  telnet.line_setting = "NEXAVERSE_TEST_PLAIN_LINE";
  telnet.probe_reply = kWillNaws + kDoTerminalType + "\x1b[12;" + kIac + "\xfa\x1f" +
                       std::string("\0\x50\0\x19", 4) + kIac + "\xf0" + "40R" + kWillNaws;
  const CallResult result = OneCall().Run(telnet, {{"LINTEL_COM1", "telnet:fd:3"}});

  EXPECT_NE(result.received.find("Stardock Captain\xff\xff"
                                 "Kirk"),
            std::string::npos);
  EXPECT_EQ(Count(result.received, kDontNaws), 1u);
  EXPECT_EQ(Count(result.received, kWontTerminalType), 1u);
  // The probe found its reply among the negotiations: the same ANSI screens, byte for byte.
  EXPECT_EQ(TelnetData(result.received), plain.received);
}

TEST(CallerLayersEndToEnd, AUtf8CallerGetsTheGlyphsOfThePlainCallersScreens) {
  const CallResult plain = OneCall().Run(CallerScript{});
  ASSERT_NE(plain.received.find('\xcd'), std::string::npos) << "the title box's double line";
  const CallResult utf8 = OneCall().Run(CallerScript{}, {{"LINTEL_CHARSET", "utf8"}});
  EXPECT_EQ(utf8.received, platform::Cp437TextToUtf8(plain.received));
  EXPECT_NE(utf8.received.find("\xe2\x95\x90"), std::string::npos);  // ═
  EXPECT_EQ(utf8.received.find('\xcd'), std::string::npos);
}

}  // namespace
