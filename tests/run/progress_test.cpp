#include "run/progress.h"

#include <gtest/gtest.h>

namespace korvel::progress {
namespace {

TEST(Progress, StatusAndCiLines) {
  Counts c;
  c.total = 40;
  c.done = 12;
  c.failed = 1;
  EXPECT_EQ(status_line(c, 35.9, 200), "korvel: 12 of 40 scenarios, 1 failed, 35 s");
  c.running = 2;
  c.oldest = "Verstärker.vst3";
  EXPECT_EQ(status_line(c, 35.9, 200), "korvel: 12 of 40 scenarios, 2 running, 1 failed, 35 s, Verstärker.vst3");
  // Cut to the width in characters, never inside one.
  EXPECT_EQ(status_line(c, 35.9, 57), "korvel: 12 of 40 scenarios, 2 running, 1 failed, 35 s, Ve");
  EXPECT_EQ(status_line(c, 35.9, 62), "korvel: 12 of 40 scenarios, 2 running, 1 failed, 35 s, Verstär");
  EXPECT_EQ(ci_line(c, 95.2), "korvel: 12 of 40 scenarios, 1 failed, 95 s");
}

TEST(Progress, CountsChildrenFromStartToEndAndKnowsTheOldest) {
  const Counts before = counts();
  planned(3);
  const std::size_t a = started("A.vst3");
  const std::size_t b = started("B.vst3");
  EXPECT_EQ(counts().running, before.running + 2);
  EXPECT_EQ(counts().oldest, "A.vst3");
  ended(a, true);
  EXPECT_EQ(counts().oldest, "B.vst3");
  ended(b, false);
  const Counts after = counts();
  EXPECT_EQ(after.total, before.total + 3);
  EXPECT_EQ(after.done, before.done + 2);
  EXPECT_EQ(after.failed, before.failed + 1);
  EXPECT_EQ(after.running, before.running);
}

}  // namespace
}  // namespace korvel::progress
