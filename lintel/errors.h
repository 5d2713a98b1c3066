// How failures and ends travel. A run-time failure is a platform::RuntimeError; the
// innermost trapping operation stamps its location on it, and the one catch in the
// program's main hands it to ReportError. Every end of the program is a ProgramEnd
// carrying the exit code; nothing resumes after either.
#pragma once

#include <utility>

#include "platform/base/runtime_error.h"

namespace lintel {

using platform::RuntimeError;
namespace error = platform::error;

// Exit codes a BBS script can rely on.
inline constexpr int kExitOrderly = 0;   // ExitDoor, including a lost carrier
inline constexpr int kExitReported = 1;  // ReportError
inline constexpr int kExitStopped = 2;   // the stops that end start-up at once

struct ProgramEnd {
  int exit_code;
};

// Location numbers of the kit's operations; the drop files' are their formats' own
// (drop_files/formats.cpp).
namespace location {
inline constexpr int kApplication = 0;
inline constexpr int kStartDoorConfig = 10;
inline constexpr int kHandleCarrierLoss = 9901;
inline constexpr int kDetectAnsi = 9903;
inline constexpr int kExitDoor = 9905;
inline constexpr int kStartDoor = 9907;
inline constexpr int kDrawBox = 9900;
inline constexpr int kClearScreen = 9902;
inline constexpr int kNewLines = 9913;
inline constexpr int kDisplayTextSend = 4453;  // DisplayText's send to the caller
inline constexpr int kStatusCounters = 22222;
inline constexpr int kStatusDrawing = 22223;
}  // namespace location

// The error trap of an operation: a failure inside `body` that no inner operation claimed
// is stamped with `location` and travels on.
template <typename Body>
decltype(auto) Trapped(int location, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (RuntimeError& failure) {
    failure.ClaimLocation(location);
    throw;
  }
}

}  // namespace lintel
