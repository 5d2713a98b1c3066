#include "platform/line/input_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::InputBuffer;

TEST(InputBuffer, KeepsWhatFitsOldestFirstAndDropsTheRest) {
  InputBuffer buffer;
  buffer.Append("abc");
  EXPECT_EQ(buffer.view(), "abc");
  buffer.Append(std::string(InputBuffer::kCapacity, 'x'));
  EXPECT_EQ(buffer.size(), InputBuffer::kCapacity);
  EXPECT_EQ(buffer.view().substr(0, 4), "abcx");
  EXPECT_EQ(buffer.dropped(), 3u);
  buffer.Append("late");
  EXPECT_EQ(buffer.dropped(), 7u);
  EXPECT_EQ(buffer.front(), 'a');
  buffer.PopFront();
  buffer.Append("yz");  // room for one
  EXPECT_EQ(buffer.view().substr(0, 3), "bcx");
  EXPECT_EQ(buffer.view().back(), 'y');
  buffer.clear();
  EXPECT_TRUE(buffer.empty());
  buffer.PopFront();  // nothing to take
  EXPECT_TRUE(buffer.empty());
}

// Bytes taken one at a time while more keep coming: every byte that was kept comes out once,
// in order, and the buffer never holds more than its capacity.
TEST(InputBuffer, TakingAndAppendingInTurnKeepsTheOrder) {
  InputBuffer buffer;
  std::string kept;
  std::string taken;
  unsigned next = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string piece;
    for (int i = 0; i < 7; ++i) piece += static_cast<char>('!' + next++ % 90);
    const size_t room = InputBuffer::kCapacity - buffer.size();
    kept += piece.substr(0, room);
    buffer.Append(piece);
    ASSERT_LE(buffer.size(), InputBuffer::kCapacity);
    for (int i = 0; i < round % 11 && !buffer.empty(); ++i) {
      taken += buffer.front();
      buffer.PopFront();
    }
  }
  while (!buffer.empty()) {
    taken += buffer.front();
    buffer.PopFront();
  }
  EXPECT_EQ(taken, kept);
  EXPECT_EQ(buffer.dropped(), 2000u * 7 - kept.size());
}

}  // namespace
