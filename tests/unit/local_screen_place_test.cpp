// Where a door's local screen is shown: LINTEL_CONSOLE, standard output, or nowhere, before
// and after start-up has decided the call, with and without a supervisor (nexaverse) that
// owns standard output.
#include <gtest/gtest.h>

#include <string>

#include "lintel/call_record.h"
#include "lintel/door_main.h"

namespace {

using lintel::ScreenPlace;

TEST(LocalScreenPlace, ChosenByTheSettingsAndTheCall) {
  enum class Call { kUndecided, kRemote, kLocal };
  struct Case {
    const char* what;
    lintel::ScreenFacts facts;
    Call call;
    bool stdout_is_caller_line;
    ScreenPlace place;
  };
  constexpr lintel::ScreenFacts kPlain{}, kConsole{true, false, false},
      kLocalStart{false, true, false}, kSupervised{false, false, true},
      kSupervisedConsole{true, false, true};
  const Case cases[] = {
      {"undecided", kPlain, Call::kUndecided, false, ScreenPlace::kNowhere},
      {"a LOCAL start", kLocalStart, Call::kUndecided, false, ScreenPlace::kStandardOutput},
      {"LINTEL_CONSOLE", kConsole, Call::kRemote, true, ScreenPlace::kConsoleSetting},
      {"a remote call on another line", kPlain, Call::kRemote, false, ScreenPlace::kStandardOutput},
      {"a remote call on standard output", kPlain, Call::kRemote, true, ScreenPlace::kNowhere},
      {"a local call", kPlain, Call::kLocal, true, ScreenPlace::kStandardOutput},
      // nexaverse's standard output is the BBS's log or the caller's line.
      {"supervised, a socket caller", kSupervised, Call::kRemote, false, ScreenPlace::kNowhere},
      {"supervised, a caller on standard output", kSupervised, Call::kRemote, true,
       ScreenPlace::kNowhere},
      {"supervised, undecided", kSupervised, Call::kUndecided, false, ScreenPlace::kNowhere},
      {"supervised with LINTEL_CONSOLE", kSupervisedConsole, Call::kRemote, false,
       ScreenPlace::kConsoleSetting},
      // The local screen is then the caller's only screen.
      {"supervised, a local call", kSupervised, Call::kLocal, false, ScreenPlace::kStandardOutput},
  };
  for (const Case& c : cases) {
    lintel::CallRecord call;
    call.LocalMode = c.call == Call::kLocal ? 1 : 0;
    EXPECT_EQ(lintel::LocalScreenPlace(c.facts, c.call == Call::kUndecided ? nullptr : &call,
                                       c.stdout_is_caller_line),
              c.place)
        << c.what;
  }
}

}  // namespace
