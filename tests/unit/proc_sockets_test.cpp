// Who holds a socket, read from /proc: the loopback connections to a port and the sockets
// of a process group, also while processes come and go.
#include "launcher/proc_sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "launcher/child_process.h"
#include "tests/support/loopback.h"
#include "tests/support/opened.h"

namespace {

uint64_t InodeOf(int fd) {
  struct stat status {};
  EXPECT_EQ(fstat(fd, &status), 0);
  return status.st_ino;
}

// A connection to a loopback listener of ours: the listener's port and the client's end.
struct Connection {
  Connection() {
    listening = testing_support::LoopbackSocket(port);
    client = testing_support::ConnectToLoopback(port);
    EXPECT_GE(client, 0);
    sockaddr_in own{};
    socklen_t length = sizeof own;
    EXPECT_EQ(getsockname(client, reinterpret_cast<sockaddr*>(&own), &length), 0);
    client_end = {own.sin_addr.s_addr, ntohs(own.sin_port)};
  }
  ~Connection() {
    close(client);
    close(listening);
  }
  int listening = -1;
  int client = -1;
  int port = 0;
  launcher::TcpEnd client_end;
};

TEST(ProcSockets, AConnectionToThePortIsFoundByItsEndAndItsInodeInItsGroup) {
  const Connection connection;
  const auto connections = testing_support::Opened(launcher::ConnectionsTo(connection.port));
  ASSERT_TRUE(connections.contains(connection.client_end));
  EXPECT_EQ(connections.at(connection.client_end), InodeOf(connection.client));
  EXPECT_EQ(connections.size(), 1u);  // the listener itself is connected to nobody
  EXPECT_TRUE(testing_support::Opened(launcher::SocketsOfGroup(getpgrp()))
                  .contains(InodeOf(connection.client)));
}

TEST(ProcSockets, AnotherGroupDoesNotHoldOurSocket) {
  const Connection connection;
  launcher::ChildSpec spec;
  spec.argv = {"/bin/sleep", "30"};
  spec.own_process_group = true;
  spec.dies_with_parent = true;
  const auto child = testing_support::Opened(launcher::ChildProcess::Start(spec));
  ASSERT_TRUE(child);
  EXPECT_FALSE(testing_support::Opened(launcher::SocketsOfGroup(child->pid()))
                   .contains(InodeOf(connection.client)));
}

TEST(ProcSockets, ProcessesEndingWhileTheyAreLookedAtAreSimplyNotThere) {
  const Connection connection;
  // Short-lived processes all the while: some end between the listing of /proc and the
  // reading of their entries.
  std::atomic<bool> done{false};
  std::thread churn([&] {
    launcher::ChildSpec spec;
    spec.argv = {"/bin/true"};
    while (!done) {
      auto child = launcher::ChildProcess::Start(spec);
      if (!child) continue;
      launcher::ExitStatus status;
      EXPECT_TRUE((*child)->WaitFor(-1, status));
    }
  });
  for (int scan = 0; scan < 200; ++scan) {
    const auto sockets = launcher::SocketsOfGroup(getpgrp());
    ASSERT_TRUE(sockets) << sockets.failure().text();
    EXPECT_TRUE(sockets->contains(InodeOf(connection.client)));
  }
  done = true;
  churn.join();
}

}  // namespace
