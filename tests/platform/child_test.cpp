/*
 * Runs real shell processes and takes real lock files to check what callers learn from them: a
 * child's exit status and processor time, and whether a lock was obtained or why not. The time
 * limits are wide, so a slow machine still passes.
 */
#include "platform/child.h"
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/scoped.h"

namespace korvel::platform {
namespace {

using namespace std::chrono_literals;

// The processor time of a child counts what it ran itself and what it waited for, and not the time
// it spent asleep.
TEST(Child, ItsEndSaysHowMuchProcessorTimeItUsed) {
  struct Case {
    const char* script;
    double least, most;
  } cases[] = {
      {"i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done", 0.05, 60},
      {"sh -c 'i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done'", 0.05, 60},
      {"sleep 0.5", 0, 0.2},
  };
  for (const auto& c : cases) {
    ChildSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", c.script};
    auto child = Child::start(spec);
    ASSERT_TRUE(child) << child.message();
    std::optional<ChildExit> exit;
    // wait_for() gives nothing while the child is still running, so the loop asks again until
    // there is an exit to read.
    while (!(exit = child->wait_for(1000))) {
    }
    EXPECT_EQ(exit->status, 0) << c.script;
    EXPECT_GE(exit->cpu_seconds, c.least) << c.script;
    EXPECT_LE(exit->cpu_seconds, c.most) << c.script;
  }
}

TEST(FileLock, OneHolderAtATimeAndTheNextOnceItLetsGo) {
  testing::TempFolder folder;
  const auto file = folder.path() / "kept.lock";
  {
    // The inner block ends the first lock's life, which is what lets the later take() succeed
    // without waiting.
    auto first = FileLock::take(file, 0ms);
    ASSERT_TRUE(first) << first.message();
    const auto second = FileLock::take(file, 100ms);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.message(), "still held after 0.1 s");
  }
  EXPECT_TRUE(FileLock::take(file, 0ms));
  const auto nowhere = FileLock::take(folder.path() / "missing" / "kept.lock", 0ms);
  ASSERT_FALSE(nowhere);
  EXPECT_NE(nowhere.message().find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace korvel::platform
