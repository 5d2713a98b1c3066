#include "tests/support/remote_call.h"

#include "platform/runtime_error.h"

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

bool FailingLine::Send(std::string_view) {
  throw platform::RuntimeError(platform::error::kDeviceIoError, "send");
}

}  // namespace testing_support
