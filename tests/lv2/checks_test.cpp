// korvel's LV2 conformance checks: the fixtures and Debian's examples pass every check, and a bundle
// that breaks one of LV2's rules fails that check with the line that says how. The frameworks' builds
// are checked in tests/interop, which the sanitizer build does not make.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/lv2/checks.h"
#include "lv2/lv2_support.h"
#include "rig/step_table.h"
#include "rig/world.h"
#include "support/scoped.h"

namespace korvel::host::lv2 {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using ::testing::HasSubstr;

// Keeps the order of the outcome's checks, so comparing the result with a list tests both which
// checks ran and the order they ran in.
std::vector<std::string> names_of(const format::Outcome& o) {
  std::vector<std::string> out;
  for (const format::Check& c : o.checks) out.push_back(c.name);
  return out;
}

// Gives nullptr for a check that did not run, which the tests use to tell "absent" from "failed".
// The pointer leads into the outcome's own vector, so it is good only while that outcome lives and
// its checks are not changed.
const format::Check* find(const format::Outcome& o, const std::string& name) {
  const auto at = std::find_if(o.checks.begin(), o.checks.end(), [&](const format::Check& c) { return c.name == name; });
  return at == o.checks.end() ? nullptr : &*at;
}

TEST(Lv2Checks, TheFixturesPassEveryCheck) {
  // The names stand in the order the checks are reported, since the vectors are compared element
  // by element: a check added, dropped or moved has to be changed here too.
  const std::vector<std::string> all = {"bundle", "ports", "features", "ui", "state", "lifecycle", "presets"};
  for (const fs::path& path :
       {fixture("Gain.lv2"), fixture("Synth.lv2"), fixture("Multi.lv2"), fixture("Faulty.lv2"), example("eg-amp.lv2")}) {
    SCOPED_TRACE(path);
    const format::Outcome o = format::lv2_checks(path, "");
    EXPECT_EQ(names_of(o), all);
    // gtest evaluates what is streamed only when the expectation fails, so front() is not called
    // on an empty list of errors.
    EXPECT_TRUE(o.errors().empty()) << o.errors().front().name << ": " << o.errors().front().detail;
    EXPECT_EQ(o.engine, "builtin");
  }
  const format::Outcome gain = format::lv2_checks(fixture("Gain.lv2"), kGainUri);
  EXPECT_TRUE(gain.warnings.empty());  // its binaries export their descriptor functions alone
  EXPECT_EQ(find(gain, "ui")->detail, "1 UI, each binary exporting lv2ui_descriptor");
  EXPECT_EQ(find(gain, "features")->detail, "korvel provides what it requires: urid:map");
  EXPECT_EQ(find(gain, "presets")->detail, "1 preset, each loaded into a new instance that then ran cleanly");
  // The outcome here is a temporary. It lives to the end of the full expression, so the pointer
  // find gives into it has to be used within this same statement.
  EXPECT_EQ(find(format::lv2_checks(example("eg-amp.lv2"), ""), "presets")->detail, "no presets: the bundle gives none for it");
  // a class of a bundle of several is the one checked
  const format::Outcome ninth = format::lv2_checks(fixture("Multi.lv2"), "https://korvel.dev/plugins/multi#gain-9");
  EXPECT_TRUE(ninth.errors().empty());
  // A URI the bundle does not describe is reported as a failed check named "plug-in", a name that
  // is not among the seven of a normal outcome.
  EXPECT_EQ(find(format::lv2_checks(fixture("Multi.lv2"), "https://korvel.dev/plugins/multi#none"), "plug-in")->ok, false);
}

TEST(Lv2Checks, ABundleThatBreaksARuleFailsThatCheckWithItsLine) {
  ::korvel::testing::TempFolder dir;
  const std::string ui = "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n";
  // Continues the port list of kPassPorts, hence the comma it opens with. Together they make four
  // ports, so an index may run from 0 to 3 and 5 lies outside. "2gain" starts with a digit, which
  // a C identifier cannot, and "in" repeats a symbol kPassPorts has given already.
  const std::string control =
      " ,\n  [ a lv2:ControlPort , lv2:InputPort ; lv2:index 2 ; lv2:symbol \"2gain\" ; lv2:name \"Gain\" ;"
      " lv2:minimum 1.0 ; lv2:default 0.0 ; lv2:maximum 2.0 ] ,\n"
      "  [ a lv2:ControlPort , lv2:InputPort ; lv2:index 5 ; lv2:symbol \"in\" ; lv2:name \"Again\" ]";
  // Each row is one manifest with one rule broken: the class to check, the check that has to fail
  // and the parts its detail has to hold. The Turtle is put together from describe() and, where
  // the rule needs it, extra statements after it.
  const struct Case {
    std::string name, uri, turtle, check;
    std::vector<std::string> found;  // what the failed check's detail says, in parts
    bool made;                       // the state and lifecycle checks ran
  } cases[] = {
      {"Unlisted.lv2", std::string(kFaults) + "#unlisted", describe(std::string(kFaults) + "#unlisted", "Faults.so"), "bundle",
       {"Faults.so does not list https://korvel.dev/plugins/lv2-faults#unlisted"}, false},
      {"Feature.lv2", std::string(kFaults) + "#needs-feature",
       describe(std::string(kFaults) + "#needs-feature", "Faults.so", "; lv2:requiredFeature <http://example.org/ns#nothing>"),
       "features",
       {"https://korvel.dev/plugins/lv2-faults#needs-feature requires the feature http://example.org/ns#nothing, which "
        "korvel does not provide"},
       false},
      {"Ports.lv2", std::string(kFaults) + "#needs-option",
       describe(std::string(kFaults) + "#needs-option", "Faults.so", "", std::string(kPassPorts) + control), "ports",
       {"lv2:index 5 lies outside 0 to 3", "port 2's symbol \"2gain\" is not a C identifier", "the symbol in is given to 2 ports"},
       true},
      {"Ui.lv2", std::string(kFaults) + "#ui-refused",
       ui + describe(std::string(kFaults) + "#ui-refused", "Faults.so", "; ui:ui <" + std::string(kFaults) + "#ui-refused-ui>") +
           "<" + kFaults + "#ui-refused-ui> a ui:X11UI ; lv2:binary <Faults.so> .\n",
       "ui", {"the UI https://korvel.dev/plugins/lv2-faults#ui-refused-ui: Faults.so exports no lv2ui_descriptor"}, true},
      {"Refuses.lv2", std::string(kFaults) + "#refuses", describe(std::string(kFaults) + "#refuses", "Faults.so"), "lifecycle",
       {"https://korvel.dev/plugins/lv2-faults#refuses: its instantiate gave no instance"}, true},
      // a preset that takes the plug-in where its output is not finite; the one beside it is sound
      {"Presets.lv2", std::string(kFaults) + "#divides",
       "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n" +
           describe(std::string(kFaults) + "#divides", "Faults.so", "",
                    std::string(kPassPorts) + " ,\n  [ a lv2:ControlPort , lv2:InputPort ; lv2:index 2 ; lv2:symbol \"level\" ;"
                                              " lv2:name \"Level\" ; lv2:minimum 0.0 ; lv2:default 0.0 ; lv2:maximum 1.0 ]") +
           "<" + kFaults + "#whole> a pset:Preset ; lv2:appliesTo <" + kFaults + "#divides> ; rdfs:label \"Whole\" ;\n"
           "  lv2:port [ lv2:symbol \"level\" ; pset:value 1.0 ] .\n"
           "<" + kFaults + "#half> a pset:Preset ; lv2:appliesTo <" + kFaults + "#divides> ; rdfs:label \"Half\" ;\n"
           "  lv2:port [ lv2:symbol \"level\" ; pset:value 0.5 ] .\n",
       "presets", {"the preset \"Whole\": run() with it loaded wrote a sample that is not finite"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one temporary folder, so their names have to differ for each to get a bundle
    // of its own.
    const fs::path path = bundle(dir.path(), c.name, {{"manifest.ttl", c.turtle}});
    const format::Outcome o = format::lv2_checks(path, c.uri);
    const format::Check* failed = find(o, c.check);
    // Needed before the pointer is used below. A fatal assertion returns from the whole test, so
    // the cases after this one would not run either.
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(failed->ok);
    // The parts are looked for one by one, so their order and the text between them are free.
    // Ports.lv2 has to report its three faults in the one detail.
    for (const std::string& part : c.found) EXPECT_THAT(failed->detail, HasSubstr(part));
    // In Presets.lv2 the preset at 0.5 is sound, so its label must not turn up beside that of the
    // one at 1.0. The other cases have no such preset and pass this without effort.
    EXPECT_EQ(failed->detail.find("Half"), std::string::npos);
    // The lifecycle check stands for the plug-in having been made: with an unlisted URI or a
    // feature korvel lacks, the outcome has to hold no such check, not a failed one.
    EXPECT_EQ(find(o, "lifecycle") != nullptr, c.made);
    // every other check that ran passed
    for (const format::Check& other : o.checks) {
      // State and lifecycle may fail along with the check under test without failing the case. The
      // presets check has no such allowance: if it ran, it has to pass unless it is the one
      // expected to fail.
      if (other.name != c.check && other.name != "state" && other.name != "lifecycle") {
        EXPECT_TRUE(other.ok) << other.name << ": " << other.detail;
      }
    }
  }
}

// One preset resource may apply to several plug-ins of a bundle (lv2:appliesTo given once for each):
// it loads into each of them, though lilv's state of it names only one.
TEST(Lv2Presets, APresetOfSeveralPlugInsLoadsIntoEach) {
  ::korvel::testing::TempFolder dir;
  // Both plug-ins get this same port list. A preset names its port by symbol, so "level" has to be
  // spelled the same here and in the preset for its value to reach either of them.
  const std::string level_port =
      std::string(kPassPorts) + " ,\n  [ a lv2:ControlPort , lv2:InputPort ; lv2:index 2 ; lv2:symbol \"level\" ;"
                                " lv2:name \"Level\" ; lv2:minimum 0.0 ; lv2:default 0.0 ; lv2:maximum 1.0 ]";
  const std::string level = std::string(kFaults) + "#level", divides = std::string(kFaults) + "#divides";
  // The last statement has the same subject as the preset before it, so in Turtle it adds a second
  // lv2:appliesTo to that one resource and does not make a second preset. The value is 0.5 because
  // "#divides" gives output that is not finite at 1.0, which would fail the check for another
  // reason.
  const std::string turtle =
      "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n" +
      describe(level, "Faults.so", "", level_port) + describe(divides, "Faults.so", "", level_port) +
      "<" + kFaults + "#shared> a pset:Preset ; lv2:appliesTo <" + level + "> ; rdfs:label \"Shared\" ;\n"
      "  lv2:port [ lv2:symbol \"level\" ; pset:value 0.5 ] .\n"
      "<" + kFaults + "#shared> lv2:appliesTo <" + divides + "> .\n";
  const fs::path path = bundle(dir.path(), "Shared.lv2", {{"manifest.ttl", turtle}});
  for (const std::string& uri : {level, divides}) {
    SCOPED_TRACE(uri);
    const format::Outcome checked = format::lv2_checks(path, uri);
    const format::Check* presets = find(checked, "presets");
    ASSERT_NE(presets, nullptr);
    EXPECT_TRUE(presets->ok) << presets->detail;
    // The count matters as much as the pass: a plug-in for which the preset was not found would
    // pass too, but with a detail that says there are no presets.
    EXPECT_EQ(presets->detail, "1 preset, each loaded into a new instance that then ran cleanly");
  }
}

TEST(Lv2Presets, TheStressStepLoadsEachPresetAndRendersAfterIt) {
  // Gain.lv2's one preset, a bundle whose first preset takes its plug-in where the output is not
  // finite, and eg-amp, which gives none
  ::korvel::testing::TempFolder dir;
  const std::string divides = std::string(kFaults) + "#divides";
  const std::string turtle =
      "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n" +
      describe(divides, "Faults.so", "",
               std::string(kPassPorts) + " ,\n  [ a lv2:ControlPort , lv2:InputPort ; lv2:index 2 ; lv2:symbol \"level\" ;"
                                         " lv2:name \"Level\" ; lv2:minimum 0.0 ; lv2:default 0.0 ; lv2:maximum 1.0 ]") +
      "<" + kFaults + "#half> a pset:Preset ; lv2:appliesTo <" + divides + "> ; rdfs:label \"Half\" ;\n"
      "  lv2:port [ lv2:symbol \"level\" ; pset:value 0.5 ] .\n"
      "<" + kFaults + "#whole> a pset:Preset ; lv2:appliesTo <" + divides + "> ; rdfs:label \"Whole\" ;\n"
      "  lv2:port [ lv2:symbol \"level\" ; pset:value 1.0 ] .\n";
  // A step may pass and still be marked as not applicable, as eg-amp's does, so the two flags are
  // expected separately.
  struct Case {
    fs::path bundle;
    std::string uri;
    bool ok, not_applicable;
    std::string evidence;  // its start
  };
  const Case cases[] = {
      {fixture("Gain.lv2"), kGainUri, true, false, "1 preset loaded, 0.5 s clean after each: \"Quiet\""},
      {bundle(dir.path(), "Divides.lv2", {{"manifest.ttl", turtle}}), divides, false, false,
       "the preset \"Whole\": "},  // "Half" first, by label, and sound
      {example("eg-amp.lv2"), kAmpUri, true, true,
       "no presets: the plug-in gives none of its own that korvel loads (an LV2 plug-in's pset:Preset)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle.string());
    rig::World world(c.bundle, c.uri, std::nullopt);
    world.stress = true;
    ASSERT_TRUE(world.load());
    // The step is picked by its sentence, with the seconds to render written in it; Gain.lv2's
    // evidence gives that 0.5 back as "0.5 s clean".
    const auto step = steps::run(world, "each of the plug-in's presets is loaded and rendered for 0.5 seconds");
    EXPECT_EQ(step.ok(), c.ok);
    // The result holds a value only when the step passed, so it is dereferenced in that case alone
    // and the failure's message is taken otherwise.
    const std::string evidence = step.ok() ? *step : step.message();
    // Compares only as much as the case gives, so Divides.lv2 fixes which preset is blamed and
    // leaves the reason's wording open. substr stops at the end of a shorter text, which then
    // fails the comparison and does not throw.
    EXPECT_EQ(evidence.substr(0, c.evidence.size()), c.evidence) << evidence;
    EXPECT_EQ(world.take_finding().not_applicable, c.not_applicable);
  }
}

}  // namespace
}  // namespace korvel::host::lv2
