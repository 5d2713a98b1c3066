/*
 * Feeds strings of caller bytes to PlayCallerScreens and compares the screens its callback
 * receives. Screens() turns each one into text rows prefixed with their row number, so an
 * expectation pins both position and content. That form drops colour, so the coloured blank screen
 * is checked through the returned count instead.
 */
#include "tools/recording/caller_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each screen handed over, as its non-blank rows.
std::vector<std::vector<std::string>> Screens(const std::string& bytes) {
  std::vector<std::vector<std::string>> screens;
  recording::PlayCallerScreens(bytes, [&](const platform::Screen& screen) {
    std::vector<std::string> rows;
    for (int row = 1; row <= platform::Screen::kRows; ++row) {
      std::string text = screen.RowText(row);
      // For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0: the whole text
      // is erased and the row is left out.
      text.erase(text.find_last_not_of(' ') + 1);
      if (!text.empty()) rows.push_back(std::to_string(row) + ":" + text);
    }
    screens.push_back(rows);
  });
  return screens;
}

TEST(CallerScreens, EveryScreenJustBeforeItsClearThenTheLast) {
  EXPECT_EQ(
      Screens("\x1b[2J\x1b[9;36HTitle\x1b[2J\x1b[7;1HBye\x1b[2J"),
      (std::vector<std::vector<std::string>>{{"9:" + std::string(35, ' ') + "Title"}, {"7:Bye"}}));
}

TEST(CallerScreens, AFormFeedClearsForCallersWithoutAnsi) {
  EXPECT_EQ(Screens("\fone\r\n\ftwo"),
            (std::vector<std::vector<std::string>>{{"1:one"}, {"1:two"}}));
}

TEST(CallerScreens, AColouredBlankScreenCountsAndAnEmptyOneDoesNot) {
  int shown = recording::PlayCallerScreens("\x1b[47m\x1b[2J", [](const platform::Screen&) {});
  EXPECT_EQ(shown, 1);
  shown = recording::PlayCallerScreens("\x1b[2J\x1b[2J", [](const platform::Screen&) {});
  EXPECT_EQ(shown, 0);
}

TEST(CallerScreens, TheCallersScreenScrollsOverAll25Rows) {
  std::string bytes = "\x1b[2J";
  for (int line = 1; line <= 25; ++line) bytes += "line " + std::to_string(line) + "\r\n";
  const auto screens = Screens(bytes);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].front(), "1:line 2");
  EXPECT_EQ(screens[0].back(), "24:line 25");
}

}  // namespace
