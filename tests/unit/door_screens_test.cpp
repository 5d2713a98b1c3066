// The doors' screens as the caller receives them: the title screen both doors begin with (a
// clear before the box for a caller whose terminal answered the probe, the box and its words
// intact on a terminal without ANSI, its second ended by a hang-up) and nexaverse's busy
// screen, whose hold a hang-up ends too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "nexaverse/busy_door.h"
#include "nexin/entry_door.h"
#include "nexout/wormhole_door.h"
#include "platform/base/clock.h"
#include "platform/console/screen.h"
#include "tests/support/door_fixture.h"
#include "tests/support/scripted_random.h"
#include "tests/support/universe_tree.h"

namespace {

using namespace testing_support;

constexpr std::string_view kProbe = "\x1b[6n";
constexpr std::string_view kAnsiClear = "\x1b[1;37;40m\x1b[2J";

enum class Program { kNexin, kNexout };

std::string CrLfs(int count) {
  std::string line_ends;
  for (int i = 0; i < count; ++i) line_ends += "\r\n";
  return line_ends;
}

// One run of a door on a fresh tree; its caller answers the probe or not.
struct TitleRun {
  TitleRun(Program program, bool answers, const std::function<void(FakeLine&)>& caller = {})
      : tree(fixture.root(), 3) {
    tree.WriteConfig();
    tree.WriteDoorSys("James Kirk", "Kirk");
    tree.FillUniverses(20);
    tree.PlacePlayer(kKirkRecord, "Kirk", "Captain Kirk", {1001, 333, 1001});
    if (answers) fixture.line.AnswerProbe();
    if (caller) caller(fixture.line);
    fixture.MakeDoor(tree.config_dos);
    ScriptedRandom random({4});  // no wormhole
    exit_code = fixture.Run([&](lintel::Door& door) {
      if (program == Program::kNexin) {
        nexin::RunEntryDoor(door);
      } else {
        nexout::RunWormholeDoor(door, random);
      }
    });
    version = program == Program::kNexin ? nexin::kVersion : nexout::kVersion;
  }
  const std::string& sent() const { return fixture.line.sent(); }
  // From just after the probe's request to just before the clear that ends the title.
  std::string_view TitleBytes() const {
    const size_t probe = sent().find(kProbe);
    const size_t after_probe = probe == std::string::npos ? 0 : probe + kProbe.size();
    const size_t version_at = sent().find(version, after_probe);
    const size_t end = sent().find_first_of("\f\x1b", version_at);
    return std::string_view(sent()).substr(after_probe, end - after_probe);
  }

  DoorFixture fixture;
  UniverseTree tree;
  int exit_code = -1;
  std::string version;
};

// The clears before the probe went out as form feeds: the drop file does not say ANSI. A
// caller who answers has the screen cleared before the box, which otherwise would stand on
// the BBS's (or, for NEXOUT, the game's) last screen; one who does not gets no further form
// feed, and the box begins with line ends.
TEST(TitleScreen, AnAnsiCallersScreenIsClearedBeforeTheBox) {
  struct Case {
    const char* what;
    Program program;
    bool answers;
  };
  const Case cases[] = {
      {"nexin, ANSI", Program::kNexin, true},
      {"nexin, no ANSI", Program::kNexin, false},
      {"nexout, ANSI", Program::kNexout, true},
      {"nexout, no ANSI", Program::kNexout, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TitleRun run(c.program, c.answers);
    ASSERT_EQ(run.exit_code, 0);
    const std::string& sent = run.sent();
    const size_t probe = sent.find(kProbe);
    ASSERT_NE(probe, std::string::npos);
    EXPECT_EQ(sent.substr(0, probe).find("\x1b[2J"), std::string::npos) << "form feeds only";
    const std::string after = sent.substr(probe + kProbe.size());
    if (c.answers) {
      EXPECT_EQ(after.substr(0, kAnsiClear.size() + 7), std::string(kAnsiClear) + "\x1b[8;15f");
    } else {
      EXPECT_EQ(after.substr(0, 7 * 2 + 14), CrLfs(7) + std::string(14, ' '));
      EXPECT_EQ(run.TitleBytes().find_first_of("\f\x1b"), std::string_view::npos)
          << "no clear and no sequence before the box is done";
    }
  }
}

// What the caller's terminal shows: one that does not take a form feed as a clear (Debian's
// telnet in tmux) still has the BBS's last screen on it after the form feeds; the clear
// after the probe leaves nothing of it beside the box.
TEST(TitleScreen, TheBoxNeverStandsOnTheLastScreen) {
  const TitleRun run(Program::kNexin, true);
  platform::Screen caller;
  caller.SetOutputWindow(1, platform::Screen::kRows);
  for (int row = 1; row <= 23; ++row)
    caller.Write("The BBS's last screen, row " + std::to_string(row) + "\r\n");
  std::string played(run.sent().substr(0, run.sent().find(run.version)));
  std::erase(played, '\f');
  caller.Write(played);
  for (int row = 1; row <= 23; ++row) {
    if (row >= 8 && row <= 12) continue;
    EXPECT_EQ(caller.RowText(row).find_first_not_of(' '), std::string::npos) << "row " << row;
  }
  EXPECT_EQ(caller.At(8, 15).character, 0xC9);
}

// The characters of `count` cells from (row, column), as code page 437 bytes.
std::string Cells(const platform::Screen& screen, int row, int column, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>(screen.At(row, column + i).character);
  return text;
}

// The words of a screen's text: runs of printable ASCII other than blanks, split at the box
// characters and blanks.
std::vector<std::string> Words(const platform::Screen& screen) {
  std::vector<std::string> words;
  for (int row = 1; row <= platform::Screen::kRows; ++row) {
    std::string word;
    for (int column = 1; column <= platform::Screen::kColumns + 1; ++column) {
      const unsigned character =
          column <= platform::Screen::kColumns ? screen.At(row, column).character : ' ';
      if (character > ' ' && character < 127) {
        word += static_cast<char>(character);
      } else if (!word.empty()) {
        words.push_back(word);
        word.clear();
      }
    }
  }
  return words;
}

// A caller without ANSI: the box is sent as lines that stand where an ANSI caller sees them,
// and no two of its words run together. The title, meant for a row inside the box above,
// stays on the box's last line; the version goes on the next line, centred.
TEST(TitleScreen, WithoutAnsiTheBoxIsABoxOfLinesAndNoWordsRunTogether) {
  for (const Program program : {Program::kNexin, Program::kNexout}) {
    const TitleRun plain(program, false);
    const TitleRun ansi(program, true);
    SCOPED_TRACE(plain.version);
    platform::Screen shown;
    shown.SetOutputWindow(1, platform::Screen::kRows);
    shown.Write(plain.TitleBytes());
    platform::Screen expected;
    expected.SetOutputWindow(1, platform::Screen::kRows);
    expected.Write(ansi.TitleBytes());

    for (int row = 8; row <= 12; ++row) {
      const std::string box = Cells(shown, row, 15, 49);
      const std::string ansi_box = Cells(expected, row, 15, 49);
      // Inside the box the ANSI caller has the title over the fill; the plain one has fill.
      if (row == 9 || row == 10) {
        EXPECT_EQ(box.substr(0, 1) + box.substr(48), ansi_box.substr(0, 1) + ansi_box.substr(48));
        EXPECT_EQ(box.substr(1, 47), std::string(47, '\xdb')) << "row " << row;
      } else {
        EXPECT_EQ(box, ansi_box) << "row " << row;
      }
      EXPECT_EQ(Cells(shown, row, 1, 14), std::string(14, ' ')) << "row " << row;
    }
    std::vector<std::string> words = {"Nexaverse", "by", "Quarrow", "Nexaverse"};
    if (program == Program::kNexin) {
      words.push_back("V0.61");
    } else {
      words.insert(words.end(), {"Version", "0.61"});
    }
    EXPECT_EQ(Words(shown), words);
    EXPECT_EQ(Cells(shown, 12, 64, 9), "Nexaverse");
    const int version_at = static_cast<int>(80 - plain.version.size()) / 2;
    EXPECT_EQ(Cells(shown, 13, version_at, static_cast<int>(plain.version.size())), plain.version);
  }
}

// The title stands a second for a caller who is there. One who hangs up during it ends
// NEXIN through the carrier-lost path at once; NEXOUT, whose file work does not wait for
// the caller, goes on to it at once and then ends the same way, with no farewell held.
TEST(TitleScreen, AHangUpEndsTheTitlesSecondAtOnce) {
  for (const Program program : {Program::kNexin, Program::kNexout}) {
    const std::string version = program == Program::kNexin ? nexin::kVersion : nexout::kVersion;
    SCOPED_TRACE(version);
    const TitleRun whole(program, true);
    const TitleRun hung_up(program, true,
                           [&](FakeLine& line) { line.DropCarrierAfterSent(version, 300); });
    ASSERT_EQ(hung_up.exit_code, 0);
    // The probe's reply comes after 10 ms; then the title's second (and NEXOUT's farewell).
    const int64_t farewell_ms = program == Program::kNexout ? platform::TicksToMs(3 * 18) : 0;
    EXPECT_EQ(whole.fixture.clock.slept_ms(), 10 + platform::TicksToMs(18) + farewell_ms);
    EXPECT_EQ(hung_up.fixture.clock.slept_ms(), 10 + 300);
    int carrier_notes = 0;
    for (const std::string& note : hung_up.fixture.sysop_notes) {
      carrier_notes += note == "carrier lost" ? 1 : 0;
    }
    EXPECT_EQ(carrier_notes, 1);
    const std::string& sent = hung_up.sent();
    EXPECT_EQ(sent.substr(sent.size() - version.size() - 6), version + "\x1b[0m\r\n")
        << "nothing after the title";
    if (program == Program::kNexout) {
      EXPECT_EQ(GetPlayer(hung_up.tree.Players(1), kKirkRecord)->Sector(), 1001);
      EXPECT_EQ(SplitCrLf(ReadBytes(hung_up.tree.DoorFile("nexlog.dat"))).size(), 4u)
          << "the move made and logged";
    } else {
      EXPECT_FALSE(std::filesystem::exists(hung_up.tree.DoorFile("tw2002.bat")));
    }
    EXPECT_EQ(SplitCrLf(ReadBytes(hung_up.tree.Host(hung_up.tree.drop_dos))).size(), 52u)
        << "written back";
  }
}

// A caller who hangs up while told the game is busy (or closed) is not held for the rest of
// the three seconds; one who stays gets the kit's farewell after them.
TEST(BusyScreen, AHangUpEndsItsHoldAtOnce) {
  struct Case {
    const char* what;
    bool hangs_up;
    int64_t slept_ms;
    bool farewell;
  };
  const Case cases[] = {
      {"a caller who stays", false, platform::TicksToMs(3 * 18), true},
      {"a caller who hangs up", true, 400, false},
  };
  // The busy notice once the wait has run out (here at once), and the maintenance notice.
  nexaverse::GameWait no_wait;
  no_wait.try_take = [] { return false; };
  no_wait.signalled = [] { return false; };
  const struct Notice {
    std::string_view text;
    std::function<void(lintel::Door&)> door;
  } notices[] = {
      {nexaverse::kBusyText, [&](lintel::Door& door) { nexaverse::RunWaitingDoor(door, no_wait); }},
      {nexaverse::kMaintenanceText, nexaverse::RunMaintenanceDoor},
  };
  for (const Notice& notice : notices)
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(notice.text);
      DoorFixture fixture;
      UniverseTree tree(fixture.root(), 1);
      tree.WriteConfig();
      tree.WriteDoorSys("James Kirk", "Kirk");
      if (c.hangs_up) fixture.line.DropCarrierAfterSent(std::string(notice.text), 400);
      fixture.MakeDoor(tree.config_dos);
      EXPECT_EQ(fixture.Run(notice.door), 0);
      EXPECT_NE(fixture.line.sent().find(notice.text), std::string::npos);
      EXPECT_EQ(fixture.clock.slept_ms(), c.slept_ms);
      EXPECT_EQ(fixture.line.sent().find("Thank you for using") != std::string::npos, c.farewell);
      EXPECT_EQ(std::count(fixture.sysop_notes.begin(), fixture.sysop_notes.end(), "carrier lost"),
                c.hangs_up ? 1 : 0);
      EXPECT_EQ(SplitCrLf(ReadBytes(tree.Host(tree.drop_dos))).size(), 52u) << "written back";
    }
}

}  // namespace
