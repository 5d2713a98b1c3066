/*
 * Carries the caller's bytes between the door and the channel the port was opened on.
 * SerialByteWaiting and SerialAwaitInput pull what has arrived into a bounded buffer, and
 * SerialReadByte then takes it from there byte by byte without touching the channel. A lost
 * carrier stays marked in the door until the next SerialOpen, and until then polls and sends go to
 * RaiseCarrierLost instead of to the line.
 */
#include "lintel/serial.h"

#include <memory>
#include <utility>

#include "lintel/lintel.h"

namespace lintel {
namespace {

// The carrier-lost event runs its handler once the raising operation is done; while the
// handler runs (it sends the farewell, say) the event is not raised again.
void RaiseCarrierLost(Door& door) {
  door.serial.carrier_lost = true;
  if (door.serial.event_armed && !door.serial.in_handler) {
    door.serial.in_handler = true;
    HandleCarrierLoss(door);
  }
}

// What the channel hands over, into the bounded buffer. False once the carrier is gone.
bool Take(Door& door, int timeout_ms) {
  std::string& arriving = door.serial.arriving;
  arriving.clear();
  const bool carrier = door.serial.line->Receive(arriving, timeout_ms);
  door.serial.received.Append(arriving);
  return carrier;
}

}  // namespace

void SerialOpen(Door& door, int16_t port, int16_t& irq_or_status, int16_t data_bits, int16_t parity,
                int32_t line_speed, int16_t flow_control, int16_t fossil) {
  // An earlier line is closed and its leftover input and carrier mark are dropped first, so that
  // nothing of it shows up on the new one.
  SerialClose(door);
  door.serial.received.clear();
  door.serial.carrier_lost = false;
  if (port == 0) {
    if (fossil == 1) irq_or_status = 0;
    return;
  }
  platform::Result<std::unique_ptr<platform::Line>> opened = door.host.ports.Open(
      port,
      platform::LineSettings{data_bits, parity, line_speed, flow_control, door.call.LineChannel});
  if (opened) {
    door.serial.line = std::move(*opened);
  } else {
    door.host.sysop_note("cannot open the caller's line: " + opened.failure().text());
  }
  if (fossil == 1) irq_or_status = door.serial.line ? kFossilAnswer : int16_t{0};
}

void SerialClose(Door& door) {
  if (door.serial.line) door.serial.line->Close();
  door.serial.line.reset();
}

void SerialFlushInput(Door& door) {
  door.serial.received.clear();
  if (door.serial.line) door.serial.line->DiscardInput();
}

int16_t SerialByteWaiting(Door& door) {
  if (!door.serial.line) return 0;
  if (door.serial.carrier_lost || !Take(door, 0)) {
    RaiseCarrierLost(door);
    return 0;
  }
  return door.serial.received.empty() ? 0 : 1;
}

int16_t SerialReadByte(Door& door) {
  // An empty buffer reads as 0, just as a NUL byte does; only SerialByteWaiting tells the two
  // apart.
  if (door.serial.received.empty()) return 0;
  // Going through unsigned char keeps high bytes positive: 0xE9 comes back as 233, not as -23.
  const auto byte = static_cast<unsigned char>(door.serial.received.front());
  door.serial.received.PopFront();
  return byte;
}

void SerialSendString(Door& door, std::string_view text) {
  if (!door.serial.line || text.empty()) return;
  if (door.serial.carrier_lost || !door.serial.line->Send(text)) RaiseCarrierLost(door);
}

bool SerialAwaitInput(Door& door, int timeout_ms) {
  if (!door.serial.line) return false;
  if (door.serial.carrier_lost || !Take(door, timeout_ms)) {
    RaiseCarrierLost(door);
    return false;
  }
  return true;
}

}  // namespace lintel
