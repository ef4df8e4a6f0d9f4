// The CI reports made from a journal: the JUnit XML file, GitHub's annotations and step summary, and
// the text that goes into them. The XML is read back by a JUnit consumer not written here.
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "common/files.h"
#include "common/utf8.h"
#include "journal_samples.h"
#include "report/ci_runs.h"
#include "report/github.h"
#include "report/junit.h"
#include "support/junit_reader.h"
#include "support/scoped.h"

namespace korvel {
namespace {

using ::testing::HasSubstr;
using samples::cue;
using samples::feature;
using samples::scenario;

Json died(std::string name, std::string message) {
  return {{"scenario", std::move(name)}, {"ok", false}, {"seconds", 1.5}, {"cues", Json::array()}, {"died", std::move(message)}};
}

// A journal of three features: one passing, one with a failed step, one whose scenario died.
Json mixed_journal() {
  Json features = Json::array();
  features.push_back(feature("Scan and load", "scan-and-load",
                             {scenario("loads", true, {cue("Given", "the plug-in is loaded", true, "Gain by korvel"),
                                                       cue("Then", "it loaded in under 5 seconds", true, "loaded in 0.03 s")})}));
  features.push_back(feature(
      "NaN and denormal", "nan-and-denormal",
      {scenario("finite", false,
                {cue("Given", "the plug-in is loaded", true, "Gain by korvel"),
                 cue("Then", "every sample is finite", false, "12 samples are not finite numbers"),
                 {{"kw", "And"}, {"text", "the output is quiet"}, {"ok", nullptr}, {"evidence", "not run"}}}),
       scenario("quiet", true, {cue("Then", "the output is quiet", true, "-inf dB")})}));
  features.push_back(feature("State round trip", "state-round-trip",
                             {died("round trip", "the plug-in brought the test process down (signal 6)")}));
  return {{"bundle", "/x/Gain.vst3"}, {"class", {{"id", "AB"}, {"name", "Gain"}}}, {"features", features},
          {"run_id", "r-0123456789"}, {"seconds", 4.2}, {"passed", 2}, {"failed", 2}};
}

TEST(JUnit, OneSuitePerFeatureOneCasePerScenarioWithFailuresAndErrors) {
  testing::TempFolder dir;
  const auto file = dir / "report.xml";
  ASSERT_TRUE(report::write_junit(file, mixed_journal()));
  const Json read = testing::junit_as_read(file);
  ASSERT_TRUE(read.contains("suites")) << read.dump();
  const Json& suites = read["suites"];
  ASSERT_EQ(suites.size(), 3u);

  EXPECT_EQ(suites[0]["name"], "Scan and load");
  EXPECT_EQ(suites[0]["tests"], 1);
  EXPECT_EQ(suites[0]["failures"], 0);
  EXPECT_EQ(suites[0]["cases"][0]["name"], "loads");
  EXPECT_EQ(suites[0]["cases"][0]["time"], 0.25);
  EXPECT_TRUE(suites[0]["cases"][0]["result"].empty());
  EXPECT_EQ(suites[0]["properties"]["run_id"], "r-0123456789");
  EXPECT_EQ(suites[0]["properties"]["class"], "AB");

  EXPECT_EQ(suites[1]["tests"], 2);
  EXPECT_EQ(suites[1]["failures"], 1);
  EXPECT_EQ(suites[1]["errors"], 0);
  const Json& failure = suites[1]["cases"][0]["result"][0];
  EXPECT_EQ(failure["kind"], "failure");
  EXPECT_EQ(failure["message"], "Then every sample is finite -> 12 samples are not finite numbers");
  EXPECT_EQ(failure["text"],
            "passed   Given the plug-in is loaded -> Gain by korvel\n"
            "FAILED   Then every sample is finite -> 12 samples are not finite numbers\n"
            "not run  And the output is quiet\n");
  EXPECT_TRUE(suites[1]["cases"][1]["result"].empty());

  EXPECT_EQ(suites[2]["errors"], 1);
  const Json& error = suites[2]["cases"][0]["result"][0];
  EXPECT_EQ(error["kind"], "error");
  EXPECT_EQ(error["message"], "the plug-in brought the test process down (signal 6)");
  EXPECT_EQ(suites[2]["cases"][0]["time"], 1.5);
}

TEST(JUnit, AnAggregateNamesEachSuiteByBundleClassAndTarget) {
  Json first = mixed_journal();
  first["target"] = "vst3-linux";
  Json other = mixed_journal();
  other["bundle"] = "/x/Multi.clap";
  other["target"] = "clap-linux";
  other["class"] = {{"id", "CD"}, {"name", "Multi 02"}};
  const Json aggregate = {
      {"kind", "aggregate"}, {"seconds", 9.0}, {"target", "vst3-linux, clap-linux"}, {"reports", {first, other}}};
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(report::junit_xml(aggregate).c_str()));
  std::vector<std::string> names, targets;
  for (pugi::xml_node s : doc.child("testsuites").children("testsuite")) {
    names.push_back(s.attribute("name").value());
    targets.push_back(s.child("properties").find_child_by_attribute("property", "name", "target").attribute("value").value());
  }
  EXPECT_THAT(names, ::testing::ElementsAre("Gain.vst3 · Gain: Scan and load", "Gain.vst3 · Gain: NaN and denormal",
                                            "Gain.vst3 · Gain: State round trip", "Multi.clap · Multi 02: Scan and load",
                                            "Multi.clap · Multi 02: NaN and denormal",
                                            "Multi.clap · Multi 02: State round trip"));
  EXPECT_THAT(targets, ::testing::ElementsAre("vst3-linux", "vst3-linux", "vst3-linux", "clap-linux", "clap-linux",
                                              "clap-linux"));
  pugi::xml_node root = doc.child("testsuites");
  EXPECT_STREQ(root.attribute("name").value(), "korvel check \u00b7 vst3-linux, clap-linux");
  EXPECT_STREQ(root.attribute("tests").value(), "8");
  EXPECT_STREQ(root.attribute("failures").value(), "2");
  EXPECT_STREQ(root.attribute("errors").value(), "2");
  EXPECT_STREQ(root.attribute("time").value(), "9.000");
}

// Names and evidence from a plug-in are outside input: each comes out as valid XML and a valid
// annotation, the same text wherever the format can hold it.
struct Awkward {
  const char* what;
  std::string raw;
  std::string shown;  // what a reader of the XML gets back
};

const std::vector<Awkward> kAwkward = {
    {"quotes", "say \"hi\" and 'bye'", "say \"hi\" and 'bye'"},
    {"angle brackets and ampersand", "<b>&amp;</b> ]]> --> <!--", "<b>&amp;</b> ]]> --> <!--"},
    {"line breaks and tab", "one\ntwo\r\nthree\tfour", "one\ntwo\r\nthree\tfour"},
    {"control characters", std::string("bell\x07 esc\x1b[31m nul") + std::string(1, '\0') + "!",
     "bell\u2407 esc\u241b[31m nul\u2400!"},
    {"invalid UTF-8", "bad \xff byte, cut \xe2\x82 end, \xc0\xaf", "bad \ufffd byte, cut \ufffd end, \ufffd\ufffd"},
    {"not characters in XML", "\xef\xbf\xbe and \xef\xbf\xbf", "\ufffd and \ufffd"},
    {"percent and commas", "100% sure, a:b", "100% sure, a:b"},
    {"unicode", "Grüße · 音 · 🎛", "Grüße · 音 · 🎛"},
};

Json awkward_journal(const Awkward& a) {
  Json features = Json::array();
  features.push_back(feature(a.raw, "slug", {scenario(a.raw, false, {cue("Then", a.raw, false, a.raw)})}));
  return {{"bundle", "/x/" + a.raw + ".vst3"}, {"class", {{"id", "AB"}, {"name", a.raw}}}, {"features", features},
          {"seconds", 1.0}};
}

TEST(JUnit, AwkwardTextComesOutAsValidXmlThatReadsBack) {
  testing::TempFolder dir;
  for (const Awkward& a : kAwkward) {
    SCOPED_TRACE(a.what);
    EXPECT_EQ(report::ci_safe(a.raw), a.shown);
    const auto file = dir / "awkward.xml";
    const std::string xml = report::junit_xml(awkward_journal(a));
    EXPECT_TRUE(is_utf8(xml));
    ASSERT_TRUE(write_file_atomic(file, xml));
    const Json read = testing::junit_as_read(file);
    ASSERT_TRUE(read.contains("suites")) << read.dump() << "\n" << xml;
    const Json& suite = read["suites"][0];
    EXPECT_EQ(suite["name"], a.shown);
    EXPECT_EQ(suite["cases"][0]["name"], a.shown);
    EXPECT_EQ(suite["properties"]["class_name"], a.shown);
    const Json& failure = suite["cases"][0]["result"][0];
    EXPECT_EQ(failure["message"], "Then " + a.shown + " -> " + a.shown);
    // Element text has its line ends as XML readers give them: a line feed each.
    const std::string lines = std::regex_replace(a.shown, std::regex("\r\n?"), "\n");
    EXPECT_EQ(failure["text"], "FAILED   Then " + lines + " -> " + lines + "\n");
  }
}

TEST(GitHub, AwkwardTextMakesOneAnnotationLineEach) {
  for (const Awkward& a : kAwkward) {
    SCOPED_TRACE(a.what);
    const std::string lines = report::github_annotations(awkward_journal(a));
    EXPECT_TRUE(is_utf8(lines));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.find('\n'), lines.size() - 1) << lines;  // one line
    EXPECT_EQ(lines.find('\r'), std::string::npos);
    for (char c : lines.substr(0, lines.size() - 1))
      EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\t') << static_cast<int>(c);
    const std::string title = lines.substr(0, lines.find("::", 2));
    EXPECT_EQ(title.find(',', 0), std::string::npos);
    EXPECT_EQ(title.find(':', 2), std::string::npos);
  }
}

TEST(GitHub, WorkflowCommandEscapes) {
  struct Case {
    std::string raw, message, property;
  };
  const std::vector<Case> cases = {
      {"plain", "plain", "plain"},
      {"50% off", "50%25 off", "50%25 off"},
      {"a\nb\r\nc", "a%0Ab%0D%0Ac", "a%0Ab%0D%0Ac"},
      {"Feature: a, b", "Feature: a, b", "Feature%3A a%2C b"},
      {"%0A", "%250A", "%250A"},
      {"::error::", "::error::", "%3A%3Aerror%3A%3A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(report::github_message(c.raw), c.message) << c.raw;
    EXPECT_EQ(report::github_property(c.raw), c.property) << c.raw;
  }
}

TEST(GitHub, AnnotationsNameTheFeatureAndScenarioAndTheFailedStep) {
  EXPECT_EQ(report::github_annotations(mixed_journal()),
            "::error title=NaN and denormal%3A finite::Then every sample is finite -> 12 samples are not finite numbers\n"
            "::error title=State round trip%3A round trip::the plug-in brought the test process down (signal 6)\n");
  Json passing = mixed_journal();
  passing["features"].erase(2);
  passing["features"].erase(1);
  EXPECT_EQ(report::github_annotations(passing), "");
}

TEST(GitHub, SummaryHasTheVerdictATableOfFeaturesAndTheFailedSteps) {
  const std::string summary = report::github_summary(mixed_journal());
  EXPECT_EQ(summary,
            "## korvel check: failed\n\n"
            "2 of 4 scenarios failed, in 4.2 s.\n\n"
            "| Feature | Result | Scenarios | Seconds | Measure |\n"
            "|---|---|---|---:|---|\n"
            "| Scan and load | pass | 1/1 | 0.25 | loaded in 0.03 s |\n"
            "| NaN and denormal | FAIL | 1/2 | 0.5 | 1 of 2 scenarios failed |\n"
            "| State round trip | FAIL | 0/1 | 1.5 | 1 of 1 scenarios failed |\n"
            "\n### Failed steps\n\n"
            "- **NaN and denormal: finite**: Then every sample is finite -&gt; 12 samples are not finite numbers\n"
            "- **State round trip: round trip**: the plug-in brought the test process down (signal 6)\n");
}

TEST(GitHub, MarkdownCellsHoldNoMarkupAndNoLineBreaks) {
  EXPECT_EQ(report::markdown_cell("a|b"), "a\\|b");
  EXPECT_EQ(report::markdown_cell("<script>&"), "&lt;script&gt;&amp;");
  EXPECT_EQ(report::markdown_cell("one\ntwo\r\nthree"), "one<br>two<br>three");
  EXPECT_EQ(report::markdown_cell("back\\slash"), "back\\\\slash");
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

TEST(GitHub, AStressFeatureIsNamedUnderItsGroup) {
  Json j = mixed_journal();
  j["features"][1]["group"] = "stress";
  EXPECT_EQ(report::github_annotations(j),
            "::error title=stress · NaN and denormal%3A finite::Then every sample is finite -> 12 samples are not finite "
            "numbers\n"
            "::error title=State round trip%3A round trip::the plug-in brought the test process down (signal 6)\n");
}

}  // namespace
}  // namespace korvel
