// Programs started and watched: what a child is given, how its end is told.
#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/opened.h"

namespace {

platform::ChildSpec Spec(std::vector<std::string> argv) {
  platform::ChildSpec spec;
  spec.argv = std::move(argv);
  return spec;
}

std::string Output(platform::ChildSpec spec, platform::ExitStatus& status) {
  platform::Pipe out = testing_support::Opened(platform::MakePipe());
  spec.stdout_fd = out.write_end;
  const auto child = testing_support::Opened(platform::ChildProcess::Start(spec));
  platform::CloseDescriptor(out.write_end);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out.read_end, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  platform::CloseDescriptor(out.read_end);
  if (child) {
    EXPECT_TRUE(child->WaitFor(-1, status));
  }
  return text;
}

TEST(ChildProcess, ExitsAndSignalsAreDescribed) {
  platform::ExitStatus status;
  platform::ChildSpec greeting = Spec({"/bin/sh", "-c", "echo $GREETING; exit 3"});
  greeting.environment = {"GREETING=hi"};
  EXPECT_EQ(Output(greeting, status), "hi\n");
  EXPECT_EQ(status.Describe(), "exit code 3");
  Output(Spec({"/bin/sh", "-c", "kill -TERM $$"}), status);
  EXPECT_EQ(status.Describe(), "killed by SIGTERM");
}

TEST(ChildProcess, AProgramThatCannotStartSaysWhy) {
  const auto missing = platform::ChildProcess::Start(Spec({"/no/such/program"}));
  ASSERT_FALSE(missing);
  const std::string why = missing.failure().text();
  EXPECT_NE(why.find("/no/such/program"), std::string::npos) << why;
  platform::ChildSpec elsewhere = Spec({"/bin/true"});
  elsewhere.directory = "/no/such/folder";
  EXPECT_FALSE(platform::ChildProcess::Start(elsewhere));
}

TEST(ChildProcess, InheritedDescriptorsStayWithADoorButNotWithTheEmulator) {
  // Like a BBS's socket: inherited, not close-on-exec.
  const int inherited = open("/dev/null", O_RDONLY);
  ASSERT_GE(inherited, 3);
  const std::string probe =
      "[ -e /proc/self/fd/" + std::to_string(inherited) + " ] && echo open || echo closed";
  platform::ExitStatus status;
  EXPECT_EQ(Output(Spec({"/bin/sh", "-c", probe}), status), "open\n");
  platform::ChildSpec emulator = Spec({"/bin/sh", "-c", probe});
  emulator.only_standard_descriptors = true;
  EXPECT_EQ(Output(emulator, status), "closed\n");
  close(inherited);
}

TEST(ChildProcess, AGroupLeadersLeftoversEndWithIt) {
  platform::ExitStatus status;
  // The leader ends at once; the sleep it left behind goes with the group when it is reaped.
  platform::ChildSpec leader = Spec({"/bin/sh", "-c", "sleep 30 >/dev/null & echo $!"});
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

}  // namespace
