// The serial-line operations the kit uses, over whichever channel the port stands for.
// The carrier-lost event is raised inside SerialByteWaiting and SerialSendString and runs
// HandleCarrierLoss once the raising operation is done, when armed.
#pragma once

#include <cstdint>
#include <string_view>

#include "lintel/door.h"

namespace lintel {

void SerialOpen(Door& door, int16_t port, int16_t& irq_or_status, int16_t data_bits, int16_t parity,
                int32_t line_speed, int16_t flow_control, int16_t fossil);
void SerialClose(Door& door);
void SerialFlushInput(Door& door);
int16_t SerialByteWaiting(Door& door);
int16_t SerialReadByte(Door& door);
void SerialSendString(Door& door, std::string_view text);

// Waits up to timeout_ms for more input to arrive (for the ANSI probe's early end).
// Returns false when the carrier is gone.
bool SerialAwaitInput(Door& door, int timeout_ms);

}  // namespace lintel
