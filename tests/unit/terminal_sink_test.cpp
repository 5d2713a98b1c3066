/*
 * Checks what reaches a sysop's terminal by replaying the renderer's bytes on a small terminal
 * model and comparing the result with the Screen they were made from. A renderer sends only the
 * difference from its previous frame, so one TerminalModel must be fed the frames of one renderer
 * in order, from the first on. The sink tests send the same bytes through a recording sink, a
 * pipe, a read-only descriptor, a file and a FIFO, and also look at what the sink writes when its
 * screen goes away. The last tests cover the dump of a screen to a file.
 */
#include "platform/console/terminal_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/cp437.h"
#include "platform/console/screen_dump.h"
#include "tests/support/door_fixture.h"

namespace {

using platform::Cell;
using platform::Screen;
using platform::TerminalRenderer;

// A terminal that knows only what the renderer may send: UTF-8 glyphs with the deferred
// wrap of current terminals, cursor moves (H, C, D), the whole-screen clear, SGR 0, 5,
// 30-37, 40-47, 90-97, cursor visibility, BEL, CR and LF. Anything else is a failure.
class TerminalModel {
 public:
  // Starts as blanks in light grey on black, the same attribute that SGR 0 gives in Rendition.
  TerminalModel() {
    for (auto& line : cells_) line.fill({" ", 0x07});
  }

  // Position, colours and a pending wrap last from one call to the next, but a half escape
  // sequence does not: one cut off at the end of the bytes is a failure.
  void Feed(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      const auto lead = static_cast<uint8_t>(bytes[at]);
      if (lead == 0x1b) {
        at = Sequence(bytes, at + 1);
      } else if (lead == '\a') {
        ++bells;
        ++at;
      } else if (lead == '\r') {
        // A carriage return cancels the pending wrap. Otherwise the next glyph would drop to the
        // following row instead of starting this one again.
        column = 1;
        pending_wrap_ = false;
        ++at;
      } else if (lead == '\n') {
        if (row < Screen::kRows) ++row;
        ++at;
      } else if (lead < 0x20 || lead == 0x7f) {
        ADD_FAILURE() << "control byte " << static_cast<int>(lead);
        ++at;
      } else {
        // The lead byte gives the length of a UTF-8 glyph: 0x41 stands alone, 0xC3 starts two
        // bytes and 0xE2, which begins the box-drawing glyphs, three.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        Glyph(std::string(bytes.substr(at, length)));
        at += length;
      }
    }
  }

  // Whether the terminal now shows what the model holds.
  testing::AssertionResult Shows(const Screen& screen) const {
    for (int r = 1; r <= Screen::kRows; ++r) {
      for (int c = 1; c <= Screen::kColumns; ++c) {
        const Cell cell = screen.At(r, c);
        const auto& [glyph, attribute] = cells_[r - 1][c - 1];
        // Colours are compared for blanks too, so a space left with the wrong background fails.
        if (glyph != platform::Cp437ToUtf8(cell.character) || attribute != cell.attribute) {
          return testing::AssertionFailure()
                 << "cell " << r << "," << c << " shows '" << glyph << "' " << int{attribute}
                 << ", the model has " << int{cell.character} << " " << int{cell.attribute};
        }
      }
    }
    // A pending wrap counts as a wrong cursor: the column still reads 80, but the next glyph would
    // land one row lower. A frame that ends by drawing in column 80 therefore has to place the
    // cursor afterwards.
    if (row != screen.cursor_row() || column != screen.cursor_column() || pending_wrap_) {
      return testing::AssertionFailure() << "cursor at " << row << "," << column;
    }
    if (visible != screen.cursor_visible()) return testing::AssertionFailure() << "visibility";
    return testing::AssertionSuccess();
  }

  // Row and column count from 1, as in the H sequence and Screen::At; cells_ is indexed one lower.
  int row = 1;
  int column = 1;
  bool visible = true;
  int bells = 0;
  // Every cell a glyph was drawn in, as (row, column).
  std::set<std::pair<int, int>> written;

 private:
  // A glyph in column 80 leaves the cursor there and only marks the wrap; the next glyph carries
  // it out. So cell 25,80 can be drawn without scrolling, but one more glyph straight after it is
  // a failure.
  void Glyph(std::string glyph) {
    if (pending_wrap_) {
      pending_wrap_ = false;
      column = 1;
      if (row == Screen::kRows) ADD_FAILURE() << "the terminal would scroll";
      if (row < Screen::kRows) ++row;
    }
    cells_[row - 1][column - 1] = {std::move(glyph), Attribute()};
    // Noted even when the glyph is the one already there, so that a needless redraw can be
    // detected.
    written.insert({row, column});
    if (column == Screen::kColumns) {
      pending_wrap_ = true;
    } else {
      ++column;
    }
  }

  // Takes the index just after ESC and returns the index just after the final byte, or the place
  // where a broken sequence stopped, so that Feed can go on.
  size_t Sequence(std::string_view bytes, size_t at) {
    if (at >= bytes.size() || bytes[at] != '[') {
      ADD_FAILURE() << "ESC without [";
      return at;
    }
    ++at;
    const bool private_marker = at < bytes.size() && bytes[at] == '?';
    if (private_marker) ++at;
    // -1 marks a parameter that was not given. For "12;40" the first entry goes from -1 to 1 to
    // 12, the semicolon adds a new -1, and that becomes 4 and then 40.
    std::vector<int> numbers(1, -1);
    while (at < bytes.size() && (std::isdigit(bytes[at]) || bytes[at] == ';')) {
      if (bytes[at] == ';') {
        numbers.push_back(-1);
      } else {
        numbers.back() = std::max(numbers.back(), 0) * 10 + (bytes[at] - '0');
      }
      ++at;
    }
    if (at >= bytes.size()) {
      ADD_FAILURE() << "sequence cut off";
      return at;
    }
    const char final_byte = bytes[at];
    // A missing or zero parameter means 1 for H, C and D, so "\x1b[H" goes to 1,1. The m sequence
    // reads the list directly, since its default is 0.
    auto number = [&](size_t index) {
      return index < numbers.size() && numbers[index] > 0 ? numbers[index] : 1;
    };
    // A complete sequence ends the wrap, even a mere colour change. The cursor then stays on
    // column 80 and the next glyph overwrites that cell.
    pending_wrap_ = false;
    if (private_marker) {
      if (numbers[0] != 25 || (final_byte != 'h' && final_byte != 'l')) {
        ADD_FAILURE() << "private sequence " << final_byte;
      }
      visible = final_byte == 'h';
    } else if (final_byte == 'H') {
      row = std::min(number(0), Screen::kRows);
      column = std::min(number(1), Screen::kColumns);
    } else if (final_byte == 'C') {
      column = std::min(column + number(0), Screen::kColumns);
    } else if (final_byte == 'D') {
      column = std::max(column - number(0), 1);
    } else if (final_byte == 'J' && numbers[0] == 2) {
      // The clear paints with the current colours and leaves the cursor where it is. A renderer
      // that clears while a blue background is set gets blue blanks.
      for (auto& line : cells_) line.fill({" ", Attribute()});
    } else if (final_byte == 'm') {
      for (int value : numbers) Rendition(std::max(value, 0));
    } else {
      ADD_FAILURE() << "sequence " << final_byte;
    }
    return at + 1;
  }

  void Rendition(int value) {
    // SGR counts red as 1 and blue as 4, the PC attribute the other way round, so the table swaps
    // them: 31 gives 4 and 34 gives 1, while green stays 2.
    static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (value == 0) {
      foreground_ = 7;
      background_ = 0;
      bright_ = blink_ = false;
    } else if (value == 5) {
      blink_ = true;
    } else if (value >= 30 && value <= 37) {
      foreground_ = kPc[value - 30];
      bright_ = false;
    } else if (value >= 90 && value <= 97) {
      foreground_ = kPc[value - 90];
      bright_ = true;
    } else if (value >= 40 && value <= 47) {
      background_ = kPc[value - 40];
    } else {
      ADD_FAILURE() << "SGR " << value;
    }
  }

  uint8_t Attribute() const {
    // Bits 0-2 hold the foreground, bit 3 bright, bits 4-6 the background and bit 7 blink. SGR 93
    // with 44 gives 6 | 8 | 1 << 4 = 0x1E, bright yellow on blue.
    return static_cast<uint8_t>(foreground_ | (bright_ ? 8 : 0) | background_ << 4 |
                                (blink_ ? 0x80 : 0));
  }

  std::array<std::array<std::pair<std::string, uint8_t>, Screen::kColumns>, Screen::kRows> cells_;
  bool pending_wrap_ = false;
  int foreground_ = 7;
  int background_ = 0;
  bool bright_ = false;
  bool blink_ = false;
};

// A screen with colours, glyphs of every range, the last cell used and the cursor hidden.
void Paint(Screen& screen) {
  screen.Write("\x1b[1;33;44mBright yellow on blue\r\n\x1b[0;5;31mblinking red\x1b[0m plain");
  // The codes 01, 03 and 7F have glyphs in code page 437. They must reach the terminal as UTF-8,
  // because the model rejects the raw control bytes.
  screen.Write("\x1b[5;10H\xC9\xCD\xCD\xBB\x1b[6;10H\xBA\xDB\xDB\xBA\x01\x03\x7f\xE1");
  screen.Put(25, 80, {'#', 0xCF});
  screen.Put(24, 1, {219, 0x70});
  screen.Locate(12, 40);
  screen.ShowCursor(false);
}

TEST(TerminalRenderer, TheFirstFrameShowsTheWholeModel) {
  Screen screen;
  Paint(screen);
  TerminalRenderer renderer;
  TerminalModel terminal;
  terminal.Feed(renderer.Frame(screen));
  EXPECT_TRUE(terminal.Shows(screen));
}

TEST(TerminalRenderer, AnUnchangedModelSendsNothing) {
  Screen screen;
  Paint(screen);
  TerminalRenderer renderer;
  // The first frame is thrown away; the call is needed only so that the renderer remembers the
  // screen as shown.
  renderer.Frame(screen);
  EXPECT_EQ(renderer.Frame(screen), "");
}

TEST(TerminalRenderer, OneChangedCellSendsLittle) {
  Screen screen;
  Paint(screen);
  TerminalRenderer renderer;
  TerminalModel terminal;
  terminal.Feed(renderer.Frame(screen));
  screen.Put(12, 41, {'x', 0x07});
  const std::string change = renderer.Frame(screen);
  // The changed cell is right beside the cursor, which Paint left at 12,40. 24 bytes leave room
  // for a short move, a colour, the glyph and the way back, but not for redrawing a row.
  EXPECT_LE(change.size(), 24u) << change;
  terminal.Feed(change);
  EXPECT_TRUE(terminal.Shows(screen));
}

// Changes of every kind, each frame checked on the same terminal.
TEST(TerminalRenderer, IncrementalFramesKeepTheTerminalEqualToTheModel) {
  Screen screen;
  TerminalRenderer renderer;
  TerminalModel terminal;
  terminal.Feed(renderer.Frame(screen));
  // The fixed seed lets a failing step be replayed with the same build. Another compiler may
  // evaluate the draws within one call in a different order and so take other steps.
  std::mt19937 random(20261220);
  auto draw = [&](int limit) { return static_cast<int>(random() % static_cast<unsigned>(limit)); };
  for (int step = 0; step < 400; ++step) {
    switch (draw(6)) {
      case 0:
        screen.Put(draw(25) + 1, draw(80) + 1,
                   {static_cast<uint8_t>(draw(256)), static_cast<uint8_t>(draw(256))});
        break;
      case 1:
        screen.Write("\x1b[" + std::to_string(30 + draw(8)) + ";" + std::to_string(40 + draw(8)) +
                     "mline " + std::to_string(step) + "\r\n");
        break;
      case 2:
        screen.Locate(draw(25) + 1, draw(80) + 1);
        // Up to 99 letters from a random place: longer than a row, so they can cross column 80 and
        // run past the last row.
        screen.Write(
            std::string(static_cast<size_t>(draw(100)), static_cast<char>('A' + draw(26))));
        break;
      case 3:
        screen.ShowCursor(draw(2) == 0);
        break;
      case 4:
        // One in ten of these picks clears the screen, about one step in sixty, so that the other
        // steps mostly work on a filled screen.
        if (draw(10) == 0) screen.Write("\x1b[2J");
        break;
      default:
        // Five writes of one value into eight cells often hit a cell that already holds it, which
        // tests changes that change nothing.
        for (int i = 0; i < 5; ++i) screen.Put(7, 10 + draw(8), {'#', 0xCF});
        break;
    }
    terminal.Feed(renderer.Frame(screen));
    ASSERT_TRUE(terminal.Shows(screen)) << "after step " << step;
  }
}

TEST(TerminalRenderer, ABeepRingsTheTerminalsBell) {
  Screen screen;
  TerminalRenderer renderer;
  TerminalModel terminal;
  terminal.Feed(renderer.Frame(screen));
  screen.Beep();
  screen.Write("\a\a");
  terminal.Feed(renderer.Frame(screen));
  // One Beep and two BEL characters make three rings: beeps waiting for the same frame are
  // counted, not merged.
  EXPECT_EQ(terminal.bells, 3);
}

// Keeps each frame a renderer made for the screen.
class RecordingSink final : public platform::ScreenSink {
 public:
  // The screen takes ownership of the sink, so the frames go to a vector that the test keeps and
  // can still read.
  explicit RecordingSink(std::vector<std::string>& frames) : frames_(frames) {}
  void Show(const Screen& screen) override { frames_.push_back(renderer_.Frame(screen)); }

 private:
  std::vector<std::string>& frames_;
  TerminalRenderer renderer_;
};

TEST(TerminalSink, ManyChangesBetweenPresentationsMakeOneFrameOfTheChangedCells) {
  Screen screen;
  Paint(screen);
  std::vector<std::string> frames;
  screen.AttachSink(std::make_unique<RecordingSink>(frames));
  TerminalModel terminal;
  // Attaching a sink presents the screen at once. The changes below must add no frame until
  // Present is called.
  ASSERT_EQ(frames.size(), 1u);
  terminal.Feed(frames[0]);
  const std::string before = screen.Dump();
  std::array<std::array<Cell, Screen::kColumns>, Screen::kRows> old_cells;
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kColumns; ++c) old_cells[r - 1][c - 1] = screen.At(r, c);
  }

  // A counter redrawn in place, a banner-like run of cells, a cell changed and put back.
  for (int count = 0; count <= 150; ++count) {
    screen.Write("\x1b[15;5H\x1b[1;32mcount " + std::to_string(count));
  }
  for (int column = 30; column <= 60; ++column) screen.Put(20, column, {219, 0x1E});
  const Cell kept = screen.At(2, 2);
  screen.Put(2, 2, {'!', 0x4F});
  screen.Put(2, 2, kept);
  screen.ShowCursor(true);
  screen.ShowCursor(false);
  ASSERT_EQ(frames.size(), 1u);
  screen.Present();
  ASSERT_EQ(frames.size(), 2u);

  // Forgets the cells drawn by the first frame, so that written holds those of the second alone.
  terminal.written.clear();
  terminal.Feed(frames[1]);
  EXPECT_TRUE(terminal.Shows(screen));
  std::set<std::pair<int, int>> changed;
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kColumns; ++c) {
      if (!(screen.At(r, c) == old_cells[r - 1][c - 1])) changed.insert({r, c});
    }
  }
  ASSERT_NE(screen.Dump(), before);
  // Equality works both ways: a changed cell left out fails, and so does an unchanged one drawn
  // again. Expected are the 9 cells of "count 150" and the 31 of the run, but not cell 2,2, which
  // got its old content back.
  EXPECT_EQ(terminal.written, changed);
}

std::string ReadAvailable(int fd) {
  std::string bytes;
  char buffer[4096];
  // On the non-blocking pipe an empty read returns -1 while the write end is open, which ends the
  // loop instead of waiting.
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

TEST(TerminalSink, ShowsEveryChangeOnItsDescriptorAndLeavesTheTerminalUsable) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_NONBLOCK), 0);
  TerminalModel terminal;
  {
    Screen screen;
    screen.AttachSink(platform::MakeTerminalSink(pipe_ends[1]));
    terminal.Feed(ReadAvailable(pipe_ends[0]));
    EXPECT_TRUE(terminal.Shows(screen));
    Paint(screen);
    screen.Present();
    terminal.Feed(ReadAvailable(pipe_ends[0]));
    EXPECT_TRUE(terminal.Shows(screen));
  }
  // The end of the block destroyed the screen and its sink. The bytes written on that occasion
  // must show the cursor again, which Paint had hidden, and move it to the start of the last row.
  terminal.Feed(ReadAvailable(pipe_ends[0]));
  EXPECT_TRUE(terminal.visible);
  EXPECT_EQ(terminal.row, 25);
  EXPECT_EQ(terminal.column, 1);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

TEST(TerminalSink, AFailingOutputIsNotedOnceAndShowingStops) {
  // A descriptor opened only for reading makes each write fail.
  const int read_only = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(read_only, 0);
  // Declared outside the block so that it is still there if the sink calls the lambda while the
  // screen is being destroyed.
  std::vector<std::string> notes;
  {
    Screen screen;
    screen.AttachSink(platform::MakeTerminalSink(
        read_only, [&](std::string_view note) { notes.emplace_back(note); }));
    screen.Write("more");
    screen.Put(1, 1, {'x', 0x07});
  }
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("write"), std::string::npos) << notes[0];
  ::close(read_only);
}

TEST(TerminalSink, AConsolePathIsAppendedTo) {
  testing_support::TempDir dir;
  const std::string path = (dir.path() / "console.log").string();
  testing_support::WriteBytes(path, "before\n");
  {
    Screen screen;
    auto sink = platform::OpenConsoleSink(path);
    ASSERT_TRUE(sink) << sink.failure().text();
    ASSERT_NE(*sink, nullptr);
    screen.AttachSink(std::move(*sink));
    screen.Write("hello");
  }
  const std::string written = testing_support::ReadBytes(path);
  ASSERT_EQ(written.substr(0, 7), "before\n");
  // A second screen with the same text serves as the expected picture, as the first is gone by
  // now.
  Screen screen;
  screen.Write("hello");
  TerminalModel terminal;
  terminal.Feed(written.substr(7));
  terminal.Feed("\x1b[1;6H");  // from where the farewell left the cursor
  EXPECT_TRUE(terminal.Shows(screen));
}

TEST(TerminalSink, AConsolePathThatCannotOpenSaysWhy) {
  const auto sink = platform::OpenConsoleSink("/nonexistent-folder/console");
  ASSERT_FALSE(sink);
  const std::string why = sink.failure().text();
  EXPECT_NE(why.find("/nonexistent-folder/console"), std::string::npos) << why;
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

// A sysop's FIFO that nobody reads yet must not hold the caller's door at its start.
TEST(TerminalSink, AConsoleFifoWithoutAReaderSaysWhyInsteadOfWaiting) {
  testing_support::TempDir dir;
  const std::string path = (dir.path() / "console.fifo").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // An ordinary open for writing waits until a FIFO has a reader. If the sink did that, this test
  // would hang here instead of getting a failure.
  const auto sink = platform::OpenConsoleSink(path);
  ASSERT_FALSE(sink);
  EXPECT_NE(sink.failure().text().find(path), std::string::npos) << sink.failure().text();
}

TEST(ScreenDump, WritesTheDumpAndReplacesAnOldFile) {
  testing_support::TempDir dir;
  const std::string path = (dir.path() / "screen.txt").string();
  // If the file were not cut first, a dump shorter than these 10000 bytes would leave a tail of x
  // behind it.
  testing_support::WriteBytes(path, std::string(10000, 'x'));
  Screen screen;
  Paint(screen);
  const platform::Status written = platform::WriteScreenDump(screen, path);
  ASSERT_TRUE(written) << written.failure().text();
  EXPECT_EQ(testing_support::ReadBytes(path), screen.Dump());
}

// The program has ended for the caller; a FIFO nobody reads must not keep the node busy.
TEST(ScreenDump, AFifoWithoutAReaderIsReportedInsteadOfWaitedFor) {
  testing_support::TempDir dir;
  const std::string path = (dir.path() / "screen.fifo").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  Screen screen;
  const platform::Status written = platform::WriteScreenDump(screen, path);
  ASSERT_FALSE(written);
  EXPECT_NE(written.failure().text().find(path), std::string::npos) << written.failure().text();
}

TEST(ScreenDump, AFolderThatIsMissingIsReported) {
  Screen screen;
  const platform::Status written =
      platform::WriteScreenDump(screen, "/nonexistent-folder/screen.txt");
  ASSERT_FALSE(written);
  const std::string why = written.failure().text();
  EXPECT_NE(why.find("/nonexistent-folder/screen.txt"), std::string::npos) << why;
}

}  // namespace
