// The ids plug-ins of one folder share: each plug-in's line names every other of its target that
// uses the id; other targets, and a plug-in's own classes, are no clash.
#include "inspect/shared_ids.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "support/scoped.h"

namespace korvel::format {
namespace {

TEST(SharedIds, EachPlugInNamesTheOthersOfItsTargetThatUseItsId) {
  // C.clap lists dev.x.three twice, which is no clash with itself, and dev.x.two stands in A.clap
  // and A.vst3, whose targets differ, so neither id appears in the lines wanted.
  const std::vector<FolderPlugin> plugins = {
      {"A.clap", "clap-linux", {{"dev.x.one", "One"}, {"dev.x.two", "Two"}}},
      {"sub/B.clap", "clap-linux", {{"dev.x.one", "Uno"}}},
      {"C.clap", "clap-linux", {{"dev.x.one", "Eins"}, {"dev.x.three", "Three"}, {"dev.x.three", "Three"}}},
      {"A.vst3", "vst3-linux", {{"dev.x.two", "Two"}, {"00FF", "Gain"}}},
      {"B.vst3", "vst3-linux", {{"00FF", "Gain copy"}}},
      {"Empty.clap", "clap-linux", {}},
  };
  const std::string tail = ": a host sees only one of them";
  // The result runs parallel to the plug-ins, one list each in the same order, so Empty.clap still
  // has its empty list. Within a line the others follow input order too.
  const std::vector<std::vector<std::string>> want = {
      {"dev.x.one (One) is also the id of Uno in sub/B.clap and of Eins in C.clap" + tail},
      {"dev.x.one (Uno) is also the id of One in A.clap and of Eins in C.clap" + tail},
      {"dev.x.one (Eins) is also the id of One in A.clap and of Uno in sub/B.clap" + tail},
      {"00FF (Gain) is also the id of Gain copy in B.vst3" + tail},
      {"00FF (Gain copy) is also the id of Gain in A.vst3" + tail},
      {},
  };
  EXPECT_EQ(shared_ids(plugins), want);
}

TEST(SharedIds, TheLinesKeptForAPlugInAreOneFailedCheck) {
  korvel::testing::TempFolder s;
  // The blank line between the two is dropped, and the rest are joined with "; " into one detail.
  const auto file = s / "ids.txt";
  std::ofstream(file) << "dev.x.one (One) is also the id of Uno in B.clap\n\nsecond line\n";
  Outcome o;
  o.checks.push_back({"module", true, "fine"});
  ::setenv(kSharedIdsVariable, file.c_str(), 1);
  // Of the three calls only this one adds a check: the next names a file that does not exist, and
  // the last runs with the variable unset. One check before and one added make the two counted
  // below.
  add_shared_ids(o);
  ::setenv(kSharedIdsVariable, (s / "none.txt").c_str(), 1);
  add_shared_ids(o);
  ::unsetenv(kSharedIdsVariable);
  add_shared_ids(o);
  ASSERT_EQ(o.checks.size(), 2u);
  EXPECT_EQ(o.checks[1].name, "unique id");
  EXPECT_FALSE(o.checks[1].ok);
  EXPECT_EQ(o.checks[1].detail, "dev.x.one (One) is also the id of Uno in B.clap; second line");
}

}  // namespace
}  // namespace korvel::format
