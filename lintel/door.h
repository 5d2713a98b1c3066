// The kit's one context object: the call record, the tracked cursor, the local screen,
// the caller's line and the clock. No mutable globals, so a test can build a fresh door in
// a temporary directory with a fake line and clock and run a whole flow in-process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lintel/call_record.h"
#include "platform/base/clock.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "platform/dos/dos_files.h"
#include "platform/line/input_buffer.h"
#include "platform/line/line.h"

namespace lintel {

// What the program's main (or a test) provides.
struct DoorHost {
  platform::DosFiles& files;
  platform::Clock& clock;
  platform::LinePorts& ports;
  platform::Keyboard& keyboard;
  platform::Screen& screen;
  // The DOS command tail: the program's arguments joined by single blanks.
  std::string command_tail;
  // One plain line for the sysop at a shell (standard error unless it is the caller's line).
  std::function<void(std::string_view)> sysop_note = [](std::string_view) {};
  // Told once start-up has decided between a local and a remote call.
  std::function<void(const CallRecord&)> call_decided = [](const CallRecord&) {};
  // What DosVersion answers; the stand-ins behave as DOS 5.0.
  int16_t dos_major = 5;
  int16_t dos_minor = 0;
};

struct Door {
  explicit Door(DoorHost& door_host) : host(door_host) { MarkStart(); }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  DoorHost& host;
  CallRecord call;

  // When the door started, on both clocks. Time in the door is counted on the monotonic
  // clock from here, so that a step of the time of day (NTP, daylight saving, a sysop
  // setting the clock) never changes the caller's minutes; the time of day stays for what
  // is shown and logged.
  platform::LocalTime started_at;
  int64_t started_monotonic_ms = 0;
  void MarkStart() {
    started_at = host.clock.Now();
    started_monotonic_ms = host.clock.MonotonicMs();
  }

  // Where the next text starts on the caller's screen.
  int16_t CursorRow = 1;
  int16_t CursorColumn = 1;

  // File number 1: the configuration file, left open by StartDoor after the kit's lines.
  std::unique_ptr<platform::TextReader> config_file;

  // The serial line: the open channel, bytes received and not yet read (a few KiB at
  // most), and the carrier-lost event.
  struct Serial {
    std::unique_ptr<platform::Line> line;
    platform::InputBuffer received;
    // The channel's bytes on their way into `received`, kept to spare an allocation per
    // receive.
    std::string arriving;
    bool event_armed = false;
    bool carrier_lost = false;
    bool in_handler = false;
  } serial;

  platform::DosFiles& files() { return host.files; }
  platform::Clock& clock() { return host.clock; }
  platform::Screen& screen() { return host.screen; }
};

}  // namespace lintel
