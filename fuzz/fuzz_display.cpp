// DisplayText with any ten settings and any text (colour codes on or off, ANSI or plain,
// local display on or off) on a remote call over the fake line; what the caller receives
// must play on the screen model, and the colour-code pass must take any text.
#include "fuzz/support/fuzz_input.h"
#include "lintel/display.h"
#include "lintel/lintel.h"
#include "platform/console/screen.h"
#include "tests/support/door_fixture.h"
#include "tests/support/remote_call.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  lintel::TextSettings settings;
  for (int16_t* value : {&settings.foreground, &settings.background, &settings.blink,
                         &settings.bell, &settings.row, &settings.column, &settings.line_after,
                         &settings.centre, &settings.letter_case, &settings.colour_codes}) {
    // Mostly small values, as the doors pass, now and then any 16-bit one.
    const uint8_t pick = input.Byte();
    *value = pick >= 0xf0 ? input.Int16() : static_cast<int16_t>(pick % 20);
  }
  const uint8_t flags = input.Byte();
  const int strip_from = input.Byte();
  const std::string text = input.Rest();

  std::string stripped = text;
  lintel::StripColourCodes(stripped, strip_from);

  static testing_support::DoorFixture fixture;
  fixture.line.ClearSent();
  lintel::Door& door = fixture.MakeDoor("");
  testing_support::StartRemoteAnsiCall(door, fixture.line);
  door.call.AnsiEnabled = flags & 1 ? -1 : 0;
  door.call.LocalDisplay = flags & 2 ? -1 : 0;
  door.CursorRow = static_cast<int16_t>(1 + (flags >> 3) % 23);
  const int code = fixture.Run([&](lintel::Door& d) {
    lintel::DisplayText(d, text, settings);
    if (d.CursorRow < 1 || d.CursorColumn < 1) std::abort();
    throw lintel::ProgramEnd{lintel::kExitOrderly};
  });
  if (code != lintel::kExitOrderly && code != lintel::kExitReported) std::abort();
  platform::Screen caller;
  caller.Write(fixture.line.sent());
  return 0;
}
