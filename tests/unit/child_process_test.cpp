// Programs started and watched: what a child is given, how its end is told.
#include "launcher/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/opened.h"

namespace {

launcher::ChildSpec Spec(std::vector<std::string> argv) {
  launcher::ChildSpec spec;
  spec.argv = std::move(argv);
  return spec;
}

std::string Output(launcher::ChildSpec spec, launcher::ExitStatus& status) {
  launcher::Pipe out = testing_support::Opened(launcher::MakePipe());
  spec.stdout_fd = out.write_end.get();
  const auto child = testing_support::Opened(launcher::ChildProcess::Start(spec));
  out.write_end.reset();
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out.read_end.get(), buffer, sizeof buffer)) > 0;)
    text.append(buffer, n);
  out.read_end.reset();
  if (child) {
    EXPECT_TRUE(child->WaitFor(-1, status));
  }
  return text;
}

TEST(ChildProcess, ExitsAndSignalsAreDescribed) {
  launcher::ExitStatus status;
  launcher::ChildSpec greeting = Spec({"/bin/sh", "-c", "echo $GREETING; exit 3"});
  greeting.environment = {"GREETING=hi"};
  EXPECT_EQ(Output(greeting, status), "hi\n");
  EXPECT_EQ(status.Describe(), "exit code 3");
  Output(Spec({"/bin/sh", "-c", "kill -TERM $$"}), status);
  EXPECT_EQ(status.Describe(), "killed by SIGTERM");
}

TEST(ChildProcess, AProgramThatCannotStartSaysWhy) {
  const auto missing = launcher::ChildProcess::Start(Spec({"/no/such/program"}));
  ASSERT_FALSE(missing);
  const std::string why = missing.failure().text();
  EXPECT_NE(why.find("/no/such/program"), std::string::npos) << why;
  launcher::ChildSpec elsewhere = Spec({"/bin/true"});
  elsewhere.directory = "/no/such/folder";
  EXPECT_FALSE(launcher::ChildProcess::Start(elsewhere));
}

TEST(ChildProcess, InheritedDescriptorsStayWithADoorButNotWithTheEmulator) {
  // Like a BBS's socket: inherited, not close-on-exec.
  const int inherited = open("/dev/null", O_RDONLY);
  ASSERT_GE(inherited, 3);
  const std::string probe =
      "[ -e /proc/self/fd/" + std::to_string(inherited) + " ] && echo open || echo closed";
  launcher::ExitStatus status;
  EXPECT_EQ(Output(Spec({"/bin/sh", "-c", probe}), status), "open\n");
  launcher::ChildSpec emulator = Spec({"/bin/sh", "-c", probe});
  emulator.only_standard_descriptors = true;
  EXPECT_EQ(Output(emulator, status), "closed\n");
  close(inherited);
}

TEST(ChildProcess, AGroupLeadersLeftoversEndWithIt) {
  launcher::ExitStatus status;
  // The leader ends at once; the sleep it left behind goes with the group when it is reaped.
  launcher::ChildSpec leader = Spec({"/bin/sh", "-c", "sleep 30 >/dev/null & echo $!"});
  leader.own_process_group = true;
  const std::string text = Output(leader, status);
  const pid_t left = std::stoi(text);
  for (int tries = 0; tries < 200 && kill(left, 0) == 0; ++tries) {
    // A zombie of init counts as gone.
    char state = 0;
    if (FILE* stat = fopen(("/proc/" + std::to_string(left) + "/stat").c_str(), "r")) {
      if (fscanf(stat, "%*d %*s %c", &state) != 1) state = 0;
      fclose(stat);
    }
    if (state == 'Z' || state == 0) break;
    usleep(10'000);
  }
  char state = 'Z';
  if (FILE* stat = fopen(("/proc/" + std::to_string(left) + "/stat").c_str(), "r")) {
    if (fscanf(stat, "%*d %*s %c", &state) != 1) state = 'Z';
    fclose(stat);
  }
  EXPECT_EQ(state, 'Z');
}

TEST(ChildProcess, EndAsksFirstAndKillsWhatDoesNotListen) {
  struct Case {
    const char* what;
    const char* script;  // says "ready" once its signals are set
    bool reaped_first;
    const char* ended;
  };
  const std::vector<Case> cases = {
      {"ends when asked", "echo ready; exec sleep 30", false, "killed by SIGTERM"},
      {"ignores the request", "trap '' TERM; echo ready; sleep 30", false, "killed by SIGKILL"},
      {"ended already", "echo ready; exit 4", true, "exit code 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    launcher::Pipe out = testing_support::Opened(launcher::MakePipe());
    launcher::ChildSpec spec = Spec({"/bin/sh", "-c", c.script});
    spec.stdout_fd = out.write_end.get();
    spec.own_process_group = true;  // the sleep goes with its shell
    const auto child = testing_support::Opened(launcher::ChildProcess::Start(spec));
    out.write_end.reset();
    char ready[6] = {};
    ASSERT_EQ(read(out.read_end.get(), ready, sizeof ready), 6);
    if (c.reaped_first) {
      launcher::ExitStatus exited;
      ASSERT_TRUE(child->WaitFor(-1, exited));
    }
    EXPECT_EQ(child->End(200).Describe(), c.ended);
    EXPECT_TRUE(child->ended());
  }
}

TEST(ChildProcess, OurOwnEnvironmentTakesEachSettingOrNamesTheOneItCannot) {
  ASSERT_EQ(setenv("CHILD_PROCESS_TEST_OLD", "before", 1), 0);
  ASSERT_TRUE(launcher::SetProcessEnvironment(
      {{"CHILD_PROCESS_TEST_OLD", "after"}, {"CHILD_PROCESS_TEST_NEW", "x y"}}));
  EXPECT_STREQ(getenv("CHILD_PROCESS_TEST_OLD"), "after");
  EXPECT_STREQ(getenv("CHILD_PROCESS_TEST_NEW"), "x y");
  const launcher::Status refused = launcher::SetProcessEnvironment({{"CHILD=PROCESS", "1"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().text(), "setenv CHILD=PROCESS: Invalid argument");
  for (const char* name : {"CHILD_PROCESS_TEST_OLD", "CHILD_PROCESS_TEST_NEW"}) unsetenv(name);
}

}  // namespace

namespace {

// Runs `body` in a child process of the test and gives its exit code, so that what it
// changes (signal dispositions) or how it ends (SIGKILL) leaves the test process alone.
int InSubprocess(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool GoneWithin(pid_t pid, int tries) {
  for (int i = 0; i < tries; ++i) {
    char state = 0;
    if (FILE* stat = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
      if (fscanf(stat, "%*d %*s %c", &state) != 1) state = 0;
      fclose(stat);
    }
    if (state == 'Z' || state == 0) return true;
    usleep(10'000);
  }
  return false;
}

TEST(ChildProcess, AParentThatIgnoresSigchldDoesNotMakeTheChildLookAlive) {
  // The kernel reaps the child itself: the wait must end instead of spinning for ever.
  EXPECT_EQ(InSubprocess([] {
              signal(SIGCHLD, SIG_IGN);
              auto child = launcher::ChildProcess::Start(Spec({"/bin/true"}));
              if (!child) return 10;
              launcher::ExitStatus status;
              if (!(*child)->WaitFor(5000, status)) return 11;
              return status.known ? 12 : 0;
            }),
            0);
}

TEST(ChildProcess, AKilledParentTakesTheWholeGroupWithIt) {
  // A wrapper script whose program runs as its child: the kernel's parent-death signal
  // reaches the wrapper alone, the keeper the rest of the group.
  int pids[2];
  ASSERT_EQ(pipe(pids), 0);
  const pid_t parent = fork();
  if (parent == 0) {
    close(pids[0]);
    launcher::ChildSpec wrapper = Spec({"/bin/sh", "-c", "sleep 60 & echo $! >&3; wait"});
    wrapper.own_process_group = true;
    wrapper.dies_with_parent = true;
    // The script tells its program's pid on descriptor 3, inherited as a BBS's socket is.
    dup2(pids[1], 3);
    auto child = launcher::ChildProcess::Start(wrapper);
    for (;;) pause();
  }
  close(pids[1]);
  char text[32] = {};
  ASSERT_GT(read(pids[0], text, sizeof text - 1), 0);
  close(pids[0]);
  const pid_t sleeper = std::atoi(text);
  ASSERT_GT(sleeper, 0);
  kill(parent, SIGKILL);
  waitpid(parent, nullptr, 0);
  EXPECT_TRUE(GoneWithin(sleeper, 500));
  if (!GoneWithin(sleeper, 1)) kill(sleeper, SIGKILL);
}

}  // namespace
