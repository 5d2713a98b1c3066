/*
 * Puts a door into a remote call on a fake line and helps judge what it sends: VisibleText reduces
 * output to its text, and FailingLine throws from Send.
 */
#include "tests/support/remote_call.h"

#include <cctype>

#include "platform/base/runtime_error.h"

namespace testing_support {

void StartRemoteAnsiCall(lintel::Door& door, FakeLine& line) {
  door.call.TextEsc = "\x1b";
  door.call.TextCrLf = "\r\n";
  door.call.LocalMode = 0;
  door.call.LocalDisplay = 0;
  door.call.AnsiEnabled = -1;
  door.call.AnsiFromDropFile = -1;
  door.CursorRow = 1;
  door.CursorColumn = 1;
  door.serial.line = line.OpenChannel();
}

std::string VisibleText(std::string_view bytes) {
  std::string visible;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      // Stops on the closing letter, which the loop's own increment then passes: ESC "[1;31mHi"
      // gives "Hi". An unfinished sequence is cut to the end.
      i += 2;
      while (i < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[i]))) ++i;
      continue;
    }
    visible += bytes[i];
  }
  return visible;
}

bool FailingLine::Send(std::string_view) {
  throw platform::RuntimeError(platform::error::kDeviceIoError, "send");
}

}  // namespace testing_support
