// The system-call wrappers: a signal in the middle of a call is waited out, not reported,
// and each failure names its call.
#include "platform/base/system_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/unique_fd.h"
#include "tests/support/door_fixture.h"

namespace {

using platform::Result;
using platform::UniqueFd;

TEST(RetryInterrupted, CallsAgainOnlyWhileTheCallFailsWithEintr) {
  struct Step {
    int result;
    int os_errno;
  };
  struct Case {
    std::vector<Step> script;
    int result;
    size_t calls;
    int errno_after;
  };
  const Case cases[] = {
      {{{-1, EINTR}, {-1, EINTR}, {5, 0}}, 5, 3, 0},
      {{{-1, EAGAIN}, {5, 0}}, -1, 1, EAGAIN},  // only EINTR is a signal's
      {{{0, EINTR}, {5, 0}}, 0, 1, EINTR},      // a result that is no failure, whatever errno says
  };
  for (const Case& c : cases) {
    size_t calls = 0;
    const int result = platform::RetryInterrupted([&] {
      const Step& step = c.script[calls++];
      errno = step.os_errno;
      return step.result;
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(errno, c.errno_after);
  }
}

// The descriptor the handler below writes a byte to; -1: none.
std::atomic<int> handler_writes_to{-1};
void OnSignal(int) {
  const int fd = handler_writes_to.load();
  if (fd >= 0) (void)!write(fd, "k", 1);
}

pid_t ThreadId() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

// True while thread `tid` of this process sleeps in the kernel (state S).
bool Sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'S';
}

// SIGUSR1 with a handler of its own and no SA_RESTART, as the doors install theirs, sent to
// the thread that made this once it sleeps in a call (and the handler, told to, writes a
// byte to a descriptor as it runs).
class SignalDuringCall {
 public:
  explicit SignalDuringCall(int write_to = -1) : target_(pthread_self()) {
    handler_writes_to = write_to;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    EXPECT_EQ(sigaction(SIGUSR1, &action, &previous_), 0);
    sender_ = std::thread([this, tid = ThreadId()] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!Sleeping(tid) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
      pthread_kill(target_, SIGUSR1);
    });
  }
  ~SignalDuringCall() {
    sender_.join();
    sigaction(SIGUSR1, &previous_, nullptr);
    handler_writes_to = -1;
  }

 private:
  pthread_t target_;
  struct sigaction previous_ {};
  std::thread sender_;
};

struct PipeEnds {
  PipeEnds() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    read_end.reset(ends[0]);
    write_end.reset(ends[1]);
  }
  UniqueFd read_end;
  UniqueFd write_end;
};

TEST(SystemCalls, AReadASignalInterruptsGoesOnToItsBytes) {
  PipeEnds pipe;
  char byte = 0;
  Result<size_t> got = Result<size_t>(size_t{0});
  {
    const SignalDuringCall signal(pipe.write_end.get());
    got = platform::Read(pipe.read_end.get(), &byte, 1);
  }
  ASSERT_TRUE(got) << got.failure().text();
  EXPECT_EQ(*got, 1u);
  EXPECT_EQ(byte, 'k');
}

TEST(SystemCalls, APollASignalInterruptsWaitsOnForWhatItWatches) {
  PipeEnds pipe;
  pollfd watched{pipe.read_end.get(), POLLIN, 0};
  Result<int> ready = Result<int>(0);
  {
    const SignalDuringCall signal(pipe.write_end.get());
    ready = platform::Poll({&watched, 1}, 10'000);
  }
  ASSERT_TRUE(ready) << ready.failure().text();
  EXPECT_EQ(*ready, 1);
  EXPECT_NE(watched.revents & POLLIN, 0);

  // Nothing comes: the time left is waited out, and the wait ends as one that ran out.
  PipeEnds quiet;
  pollfd nothing{quiet.read_end.get(), POLLIN, 0};
  {
    const SignalDuringCall signal;
    ready = platform::Poll({&nothing, 1}, 50);
  }
  ASSERT_TRUE(ready) << ready.failure().text();
  EXPECT_EQ(*ready, 0);
}

TEST(SystemCalls, FailuresNameTheirCallAndPath) {
  testing_support::TempDir dir;
  const std::string missing = (dir.path() / "none" / "file").string();
  const Result<UniqueFd> opened = platform::Open(missing, O_RDONLY);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.failure().text(), "open " + missing + ": No such file or directory");
  const platform::Status cut = platform::Truncate(missing, 0);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.failure().call, "truncate " + missing);
  const Result<size_t> read = platform::Read(-1, nullptr, 0);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.failure().text(), "read: Bad file descriptor");
}

TEST(SystemCalls, TryLockSaysWhenAnotherHolderKeepsTheLock) {
  testing_support::TempDir dir;
  const std::string path = (dir.path() / "lock").string();
  Result<UniqueFd> first = platform::Open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  Result<UniqueFd> second = platform::Open(path, O_RDWR | O_CLOEXEC);
  ASSERT_TRUE(first && second);
  const Result<bool> taken = platform::TryLock(first->get(), LOCK_EX);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(*taken);
  const Result<bool> refused = platform::TryLock(second->get(), LOCK_SH);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
  first->reset();
  const Result<bool> now = platform::TryLock(second->get(), LOCK_SH);
  ASSERT_TRUE(now);
  EXPECT_TRUE(*now);
  const Result<bool> bad = platform::TryLock(-1, LOCK_SH);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.failure().text(), "flock: Bad file descriptor");
}

TEST(SystemCalls, WaitpidGivesTheChildsStatusOnce) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(3);
  const Result<int> status = platform::Waitpid(child);
  ASSERT_TRUE(status) << status.failure().text();
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 3);
  const Result<int> again = platform::Waitpid(child);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.failure().os_errno, ECHILD);
}

TEST(UniqueFd, TheCheckedCloseReportsWhatCloseSaysAndLetsGoEitherWay) {
  PipeEnds pipe;
  EXPECT_TRUE(pipe.write_end.Close());
  EXPECT_FALSE(pipe.write_end);
  EXPECT_TRUE(pipe.write_end.Close());  // nothing held: nothing to say
  // A descriptor closed behind its owner's back: the close says so, and it is let go.
  ASSERT_EQ(::close(pipe.read_end.get()), 0);
  const platform::Status closed = pipe.read_end.Close();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.failure().text(), "close: Bad file descriptor");
  EXPECT_FALSE(pipe.read_end);
}

}  // namespace
