/*
 * Makes the two ends of a TCP connection inside one machine: LoopbackSocket binds one end and
 * reports its port, and ConnectToLoopback reaches that port.
 */
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace testing_support {

namespace {

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

}  // namespace

int LoopbackSocket(int& port, bool listening) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel pick a free one; getsockname then overwrites the address with the real
  // port, which is why it comes last in the chain.
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  const bool made = fd >= 0 &&
                    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    (!listening || listen(fd, SOMAXCONN) == 0) &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  EXPECT_TRUE(made) << "a loopback socket: errno " << errno;
  if (!made) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

int ConnectToLoopback(int port, int flags) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  if (fd < 0) return -1;
  const sockaddr_in address = LoopbackAddress(port);
  // A non-blocking connect reports EINPROGRESS while the handshake runs, so that socket is handed
  // back as a success too.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
      errno == EINPROGRESS)
    return fd;
  close(fd);
  return -1;
}

}  // namespace testing_support
