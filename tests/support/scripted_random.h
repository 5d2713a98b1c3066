// A random source for tests: hands out the values it was given, in order, and fails the
// test when the door draws more than scripted or a value outside the asked range.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "universe/random.h"

namespace testing_support {

class ScriptedRandom final : public universe::RandomSource {
 public:
  ScriptedRandom(std::initializer_list<int> values) : values_(values) {}
  explicit ScriptedRandom(const std::vector<int>& values) : values_(values.begin(), values.end()) {}
  int Draw(int count) override {
    ranges.push_back(count);
    if (values_.empty()) {
      ADD_FAILURE() << "an unscripted draw from 0.." << count - 1;
      return 0;
    }
    const int value = values_.front();
    values_.pop_front();
    EXPECT_LT(value, count) << "scripted value outside the drawn range";
    return value;
  }
  size_t left() const { return values_.size(); }
  std::vector<int> ranges;  // the count of every draw, in order

 private:
  std::deque<int> values_;
};

}  // namespace testing_support
