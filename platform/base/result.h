// What an operation of the stand-ins gives back when the program can go on without it: its
// value, or the Failure that says for the sysop what failed. A failure that ends the
// program is a RuntimeError instead (runtime_error.h). TRY passes a failure up in one word.
#pragma once

#include <cassert>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

struct Failure {
  std::string call;  // what failed: "open /var/log/x", "descriptor 5 is not open"
  int os_errno = 0;  // 0 when the call says it all

  // "open /var/log/x: Permission denied", or the call alone.
  std::string text() const { return os_errno == 0 ? call : call + ": " + std::strerror(os_errno); }
};

template <typename T>
class [[nodiscard]] Result {
 public:
  // Anything that converts to the value: a derived pointer, say.
  template <typename U = T>
  Result(U&& value) requires std::is_convertible_v<U, T>
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  explicit operator bool() const { return state_.index() == 0; }
  T& operator*() {
    assert(*this);
    return *std::get_if<0>(&state_);
  }
  const T& operator*() const {
    assert(*this);
    return *std::get_if<0>(&state_);
  }
  T* operator->() { return &**this; }
  const T* operator->() const { return &**this; }
  const Failure& failure() const {
    assert(!*this);
    return *std::get_if<1>(&state_);
  }

 private:
  std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}

  explicit operator bool() const { return !failure_; }
  const Failure& failure() const {
    assert(failure_);
    return *failure_;
  }

 private:
  std::optional<Failure> failure_;
};

using Status = Result<void>;

namespace result_detail {
template <typename T>
T TakeValue(Result<T>&& result) {
  return std::move(*result);
}
inline void TakeValue(Result<void>&&) {}
}  // namespace result_detail

}  // namespace platform

// The value of a Result, or a return of its Failure from the function it is in (one that
// gives a Result or Status): `UniqueFd fd = TRY(Open(path, O_RDONLY));`, `TRY(Sync(fd));`.
// A statement expression, which gcc and clang both take; __extension__ keeps -Wpedantic
// quiet about it. Not to be nested in its own argument; a Result made by a call with a comma
// outside parentheses (a lambda's body) is given a name first, then passed up by it.
#define TRY(expression)                                           \
  __extension__({                                                 \
    auto try_result_ = (expression);                              \
    if (!try_result_) return try_result_.failure();               \
    ::platform::result_detail::TakeValue(std::move(try_result_)); \
  })
