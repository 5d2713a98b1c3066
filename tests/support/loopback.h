// Loopback TCP ends for the tests of the game's line, as the emulator's COM1 and strangers
// on its port would make them.
#pragma once

namespace testing_support {

// A socket on 127.0.0.1 at a port the kernel chose (`port`), listening when asked; -1 when
// it could not be made (the test has failed then).
int LoopbackSocket(int& port, bool listening = true);

// A connection to 127.0.0.1:`port` with the socket flags (SOCK_NONBLOCK: still being made
// when this returns); -1 when it was refused.
int ConnectToLoopback(int port, int flags = 0);

}  // namespace testing_support
