// Who holds a socket, from /proc: the loopback connections to a port and the sockets a
// process group has open. Read with plain open, read and close, so that a process ending
// while it is looked at (its entries vanish, or fail with ESRCH) is simply not there.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <set>

#include "launcher/platform_names.h"
#include "platform/base/result.h"

namespace launcher {

// The inodes of the sockets open in the processes of the group `group`.
Result<std::set<uint64_t>> SocketsOfGroup(int group);
// One end of a TCP connection: an IPv4 address as in a sockaddr_in (network order), a port.
struct TcpEnd {
  uint32_t address = 0;
  int port = 0;
  auto operator<=>(const TcpEnd&) const = default;
};
// The inode of every TCP socket connected to 127.0.0.1:`port`, by its own end.
Result<std::map<TcpEnd, uint64_t>> ConnectionsTo(int port);

}  // namespace launcher
