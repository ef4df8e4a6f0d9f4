// run_tool with a tool that does not read all of its standard input: korvel writes on into a pipe
// whose reader has gone, and must carry on with the tool's outcome instead of dying of SIGPIPE.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace korvel::platform {
namespace {

TEST(RunTool, AToolThatExitsBeforeReadingItsInputDoesNotEndTheCaller) {
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string out;
  };
  // Far more input than a pipe holds, so the writes go on after the tool has gone.
  ToolOptions options;
  options.input.assign(8u << 20, 'x');
  options.timeout_seconds = 60;
  for (const Case& c : {Case{{"true"}, 0, ""}, Case{{"sh", "-c", "exit 3"}, 3, ""},
                        Case{{"head", "-c", "4"}, 0, "xxxx"}}) {
    const ToolRun run = run_tool(c.argv, options);
    EXPECT_TRUE(run.started) << c.argv.back();
    EXPECT_EQ(run.status, c.status) << c.argv.back();
    EXPECT_EQ(run.out, c.out) << c.argv.back();
    EXPECT_FALSE(run.timed_out) << c.argv.back();
  }
  // Nothing of the broken pipe is left pending for the caller's thread.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

}  // namespace
}  // namespace korvel::platform
