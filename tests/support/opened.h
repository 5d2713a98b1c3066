// What a test opens or starts through the platform and needs to go on: the value, or a
// failure of the test that says what failed and an empty value (a null pointer) to stop on.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "platform/base/result.h"

namespace testing_support {

template <typename T>
T Opened(platform::Result<T> result) {
  if (!result) {
    ADD_FAILURE() << result.failure().text();
    return T{};
  }
  return std::move(*result);
}

}  // namespace testing_support
