// A door in the middle of a remote call, as start-up leaves it: the text constants set,
// the fake line open, ANSI and colour on, the local display off unless a test turns it on.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include "lintel/door.h"
#include "tests/support/fake_line.h"

namespace testing_support {

void StartRemoteAnsiCall(lintel::Door& door, FakeLine& line);

// The printable characters of what was sent, with every ESC "[" ... letter sequence cut.
std::string VisibleText(std::string_view bytes);

// A line whose every send fails with a device error, to see which location claims it.
class FailingLine final : public platform::Line {
 public:
  bool Send(std::string_view bytes) override;
  bool Receive(std::string&, int) override { return true; }
  platform::LineProgress Offer(std::string_view) override {
    return platform::LineProgress::Failed({"send", EIO});
  }
  platform::LineProgress Take(std::string&, size_t) override { return {}; }
  void DiscardInput() override {}
  void Close() override {}
};

}  // namespace testing_support
