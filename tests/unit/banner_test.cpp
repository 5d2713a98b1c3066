/*
 * Checks how DrawBanner lays large lettering over a screen that already holds something, and that
 * its font tells the visible ASCII characters apart. The fixture covers the screen with dots in
 * one attribute and keeps a dump; a test then draws and reads back characters, attributes or a new
 * dump. A glyph is eight rows by eight columns and its unset points leave the dots alone, so stray
 * writes and missing ones both show.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lintel/banner_font.h"
#include "lintel/boxit.h"
#include "tests/support/door_fixture.h"

namespace {

using platform::Cell;
using platform::Screen;

constexpr uint8_t kUnderneath = 0x1E;

class Banner : public testing::Test {
 protected:
  // Runs before SetUp makes the door, so the dump holds the dots alone and door() is for test
  // bodies only.
  Banner() {
    // Something to lie over: dots, each cell's attribute told apart from the banner's.
    for (int row = 1; row <= Screen::kRows; ++row) {
      for (int column = 1; column <= Screen::kColumns; ++column) {
        fixture_.screen.Put(row, column, {'.', kUnderneath});
      }
    }
    before_ = fixture_.screen.Dump();
  }

  lintel::Door& door() { return fixture_.door(); }
  Screen& screen() { return fixture_.screen; }

  // Rows `first` to `last`, columns `left` to `right`, as text.
  std::vector<std::string> Area(int first, int last, int left, int right) {
    std::vector<std::string> rows;
    for (int row = first; row <= last; ++row) {
      std::string text;
      for (int column = left; column <= right; ++column) {
        text += static_cast<char>(screen().At(row, column).character);
      }
      rows.push_back(text);
    }
    return rows;
  }

  testing_support::DoorFixture fixture_;
  std::string before_;

 private:
  void SetUp() override { fixture_.MakeDoor(""); }
};

TEST_F(Banner, ErrorInLargeLettersCoversItsRectangleOnly) {
  // 31 is blink (16) plus foreground 15: 0x80, background 4 as 0x40 and 0x0F combine to 0xCF.
  const uint8_t attribute = lintel::EncodeAttribute(31, 4);
  ASSERT_EQ(attribute, 0xCF);
  lintel::DrawBanner(door(), "ERROR!", "#", 8, 20, attribute);

  const std::vector<std::string> expected = {
      "#######.######..######...#####..######.....##...",
      "##......##...##.##...##.##...##.##...##....##...",
      "##......##...##.##...##.##...##.##...##....##...",
      "######..######..######..##...##.######.....##...",
      "##......##.##...##.##...##...##.##.##......##...",
      "##......##..##..##..##..##...##.##..##..........",
      "#######.##...##.##...##..#####..##...##....##...",
      "................................................",
  };
  // Six glyphs of eight columns from column 20 end at 20 + 48 - 1 = 67.
  EXPECT_EQ(Area(8, 15, 20, 67), expected);
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const Cell cell = screen().At(row, column);
      const bool inside = row >= 8 && row <= 15 && column >= 20 && column <= 67;
      if (inside && cell.character == '#') {
        EXPECT_EQ(cell.attribute, 0xCF) << row << "," << column;
      } else {
        EXPECT_EQ(cell, (Cell{'.', kUnderneath})) << row << "," << column;
      }
    }
  }
}

TEST_F(Banner, AnEmptyFillTextDrawsSolidBlocks) {
  lintel::DrawBanner(door(), "I", "", 1, 1, 0x07);
  // RowText gives UTF-8: a dot, four blocks of three bytes and three dots make 16 bytes for eight
  // columns.
  EXPECT_EQ(screen().RowText(1).substr(0, 16), ".████...");
  EXPECT_EQ(screen().At(1, 2), (Cell{219, 0x07}));
}

TEST_F(Banner, OnlyTheFirstCharacterOfTheFillTextIsUsed) {
  lintel::DrawBanner(door(), "I", "*+", 1, 1, 0x07);
  EXPECT_EQ(Area(1, 1, 1, 8)[0], ".****...");
}

TEST_F(Banner, AnEmptyTextDrawsNothing) {
  lintel::DrawBanner(door(), "", "#", 8, 20, 0xCF);
  EXPECT_EQ(screen().Dump(), before_);
}

TEST_F(Banner, CellsBeyondTheScreenAreLeftOutAndNothingWraps) {
  // Rows 21 to 28 and columns 73 to 88: only rows 21-25, columns 73-80 exist.
  lintel::DrawBanner(door(), "HH", "#", 21, 73, 0x0F);
  EXPECT_EQ(Area(21, 25, 73, 80),
            (std::vector<std::string>{"##...##.", "##...##.", "##...##.", "#######.", "##...##."}));
  // With the two other areas this covers all 25 by 80 cells, so a wrapped row or a scroll would
  // show.
  EXPECT_EQ(Area(1, 25, 1, 72), std::vector<std::string>(25, std::string(72, '.')));
  EXPECT_EQ(Area(1, 20, 73, 80), std::vector<std::string>(20, std::string(8, '.')));
}

TEST_F(Banner, ATextFarRightOfTheScreenDrawsNothing) {
  // The first text would span columns 200 to 8199, the second rows -20 to -13.
  lintel::DrawBanner(door(), std::string(1000, 'W'), "#", 1, 200, 0x0F);
  lintel::DrawBanner(door(), "W", "#", -20, 1, 0x0F);
  EXPECT_EQ(screen().Dump(), before_);
}

TEST(BannerFont, EveryPrintableCharacterHasItsOwnGlyphAndTheRestAreBlank) {
  std::set<lintel::BannerGlyph> seen;
  const lintel::BannerGlyph blank{};
  for (int character = 0; character < 256; ++character) {
    const lintel::BannerGlyph& glyph = lintel::BannerGlyphOf(static_cast<uint8_t>(character));
    // Codes 33 to 126 need 94 different glyphs; a refused insert means two characters share one.
    if (character > ' ' && character < 127) {
      EXPECT_NE(glyph, blank) << character;
      EXPECT_TRUE(seen.insert(glyph).second) << "glyph of " << character << " drawn twice";
    } else {
      EXPECT_EQ(glyph, blank) << character;
    }
  }
}

}  // namespace
