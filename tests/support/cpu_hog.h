// A busy machine for a test: while a CpuHog lives, every core this process may use runs a loop that
// burns cycles, so whatever the test starts competes for the processor as it would on a loaded CI
// machine.
#pragma once

#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/child.h"
#include "platform/process.h"

namespace korvel::testing {

class CpuHog {
 public:
  // One burning loop a core, in a shell started as korvel starts its children: in a process group
  // of its own, killed with that group when the hog goes, and at once should the test process die
  // first. Its loops then end by themselves within a few milliseconds, when they see the shell gone.
  CpuHog() {
    platform::ChildSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", fmt::format("main=$$; n=0\n"
                                   "while [ $n -lt {} ]; do\n"
                                   "  (while kill -0 $main 2>/dev/null; do i=0; while [ $i -lt 5000 ]; do i=$((i+1)); done; done) &\n"
                                   "  n=$((n+1))\n"
                                   "done\n"
                                   "wait",
                                   platform::usable_cores())};
    auto started = platform::Child::start(spec);
    EXPECT_TRUE(started) << "the CPU hog would not start: " << started.message();
    if (started) shell_.emplace(std::move(*started));
  }

  // Whether the hog has burned all along: it was started and has not ended.
  bool burning() { return shell_ && !shell_->poll(); }

 private:
  std::optional<platform::Child> shell_;  // its destructor kills the shell's whole group
};

}  // namespace korvel::testing
