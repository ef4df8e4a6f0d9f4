// Children forked by the fork server, seen from the parent: whose children they are, what they
// were given, and what happens when the server is gone. This program is its own child: started
// with "--entry" it runs `entry`, which is also what the server runs in the children it forks.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/child.h"
#include "platform/fork_server.h"
#include "platform/process.h"
#include "support/processes.h"

namespace {

// Set in `main` before the server is made: a forked child has it, a spawned one does not.
int g_made_before_the_server = 0;

// "--entry report": tells what it is; "--entry wait <ms>": ends after a while.
int entry(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[2] : "";
  if (mode == "report") {
    std::ifstream in("/proc/self/cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    const char* value = std::getenv("FORK_TEST_VALUE");
    std::printf("parent=%d group=%d self=%d forked=%d value=%s args=%d last=%s\ncmdline=%s\nname=%s\n", ::getppid(),
                ::getpgrp(), ::getpid(), g_made_before_the_server, value ? value : "(none)", argc, argv[argc - 1],
                cmdline.c_str(), korvel::testing::process_name(::getpid()).c_str());
    return 7;
  }
  if (mode == "wait" && argc > 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
    std::printf("done\n");
    return 3;
  }
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--entry") return entry(argc, argv);
  g_made_before_the_server = 1;
  korvel::platform::fork_server::start(argc, argv, &entry);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

namespace korvel {
namespace {

using ::testing::HasSubstr;

struct Ran {
  int pid = 0;
  platform::ChildExit exit;
  std::string out;
};

Ran run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
  platform::ChildSpec spec;
  spec.program = platform::self_executable();
  spec.args = std::move(args);
  spec.env = std::move(env);
  auto child = platform::Child::start(spec);
  if (!child) {
    ADD_FAILURE() << child.message();
    return {};
  }
  Ran r;
  r.pid = child->pid();
  char buffer[4096];
  for (;;) {
    const platform::ReadOutcome got = child->read_output(buffer, sizeof buffer, 10000);
    r.out.append(buffer, got.bytes);
    if (got.closed) break;
  }
  auto ended = child->wait_for(10000);
  if (!ended) ended = child->kill_and_wait();
  r.exit = *ended;
  return r;
}

TEST(ForkServer, ForksAChildOfOursWithItsOwnArgumentsEnvironmentAndGroup) {
  ASSERT_TRUE(platform::fork_server::running());
  const std::string value = "a value with spaces and \xc3\xa9";
  const Ran r = run({"--entry", "report", "last-argument"}, {{"FORK_TEST_VALUE", value}});
  EXPECT_EQ(r.exit.status, 7);
  EXPECT_EQ(r.exit.signal, 0);
  EXPECT_THAT(r.out, HasSubstr(fmt::format("parent={} group={} self={} forked=1 ", ::getpid(), r.pid, r.pid)));
  EXPECT_THAT(r.out, HasSubstr("value=" + value + " args=4 last=last-argument\n"));
  // What ps shows is the child's own command line, not the parent's.
  EXPECT_THAT(r.out, HasSubstr("--entry report last-argument"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("gtest")));
  EXPECT_THAT(r.out, HasSubstr("\nname=" + testing::process_name(::getpid()) + "\n"));
}

TEST(ForkServer, ServesManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<Ran> ran(24);
  for (std::size_t i = 0; i < ran.size(); ++i) {
    threads.emplace_back([&ran, i] { ran[i] = run({"--entry", "report", fmt::format("n{}", i)}); });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < ran.size(); ++i) {
    EXPECT_EQ(ran[i].exit.status, 7) << i;
    EXPECT_THAT(ran[i].out, HasSubstr(fmt::format("forked=1 value=(none) args=4 last=n{}\n", i))) << i;
  }
}

// Last in this file: it ends the server.
TEST(ForkServerGone, ChildrenLiveOnAndLaterOnesAreSpawned) {
  const auto server = testing::await_fork_server(::getpid());
  ASSERT_TRUE(server.has_value());

  platform::ChildSpec spec;
  spec.program = platform::self_executable();
  spec.args = {"--entry", "wait", "1500"};
  auto waiting = platform::Child::start(spec);
  ASSERT_TRUE(waiting) << waiting.message();
  ASSERT_EQ(::kill(*server, SIGKILL), 0);

  char buffer[64];
  std::string out;
  for (;;) {
    const platform::ReadOutcome got = waiting->read_output(buffer, sizeof buffer, 10000);
    out.append(buffer, got.bytes);
    if (got.closed) break;
  }
  const auto ended = waiting->wait_for(10000);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 3);
  EXPECT_EQ(out, "done\n");

  // The child the server had made ready still serves one request; after it, children are spawned.
  bool spawned = false;
  for (int i = 0; i < 3 && !spawned; ++i) {
    const Ran later = run({"--entry", "report", "after"});
    EXPECT_EQ(later.exit.status, 7);
    EXPECT_THAT(later.out, HasSubstr(fmt::format("parent={} group={} self={} ", ::getpid(), later.pid, later.pid)));
    spawned = later.out.find("forked=0") != std::string::npos;
  }
  EXPECT_TRUE(spawned);
  EXPECT_FALSE(platform::fork_server::running());
}

}  // namespace
}  // namespace korvel
