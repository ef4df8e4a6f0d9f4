// The scenario child's output guarantee: only the lines written through the reserved standard
// output reach the parent's pipe; whatever else is printed goes to standard error.
#include "platform/reserved_stdout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "run/run_one.h"

namespace korvel {
namespace {

TEST(ReservedStdout, PrintsOfTheProcessCannotMixWithTheResultLine) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  std::fflush(stdout);
  const int saved_stdout = ::dup(1);
  ::dup2(pipe_fds[1], 1);
  ::close(pipe_fds[1]);
  std::printf("buffered before");  // still in stdio's buffer when the copy is taken
  {
    platform::ReservedStdout out;
    std::printf("a plug-in's printf\n");
    std::fflush(stdout);
    std::cout << "a plug-in's cout" << std::endl;
    ::write(1, "a plug-in's write\n", 18);
    EXPECT_TRUE(out.write(run_one_detail::result_line(Json{{"ok", true}})));
    ::write(1, "after the line\n", 15);
  }
  std::fflush(stdout);
  ::dup2(saved_stdout, 1);
  ::close(saved_stdout);

  std::string got;
  char buf[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  EXPECT_EQ(got, "buffered before@@korvel-result {\"ok\":true}\n");
}

TEST(RunOneDetail, EditorOwningScenariosAndNotRunCues) {
  EXPECT_TRUE(run_one_detail::editor_owning({"the plug-in is loaded", "the editor is opened and closed 80 times"}));
  EXPECT_TRUE(run_one_detail::editor_owning({"Korvel is open on a private jam"}));
  EXPECT_FALSE(run_one_detail::editor_owning({"the plug-in is loaded", "2 seconds of silence are rendered"}));
  EXPECT_EQ(json_compact(run_one_detail::not_run_cue("And", "no block was refused")),
            R"({"evidence":"not run","kw":"And","ok":null,"text":"no block was refused"})");
}

}  // namespace
}  // namespace korvel
