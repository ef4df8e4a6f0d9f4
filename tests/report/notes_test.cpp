// Notes on scenarios (facts a step found that are no fault) as the console, the report and its page
// show them.
#include <gtest/gtest.h>

#include "common/cue_items.h"
#include "report/console.h"
#include "report/journal_samples.h"
#include "report/reportgen.h"

namespace korvel {
namespace {

Json note(const char* text) { return {{"kind", "note"}, {"text", text}}; }

const char* const kRefused =
    "state read in pieces: refused (VST3 hosts hand over a state whole; the SDK's streams are short only at the end)";

// One feature's scenario entries, as a journal holds them: a step's data in each scenario.
Json scenarios_with(std::initializer_list<Json> data) {
  Json out = Json::array();
  for (const Json& d : data)
    out.push_back({{"scenario", "s"},
                   {"ok", true},
                   {"cues", Json::array({{{"kw", "Then"}, {"text", "t"}, {"ok", true}, {"data", d}}})}});
  return out;
}

TEST(ScenarioNotes, EachNoteOnceInTheOrderFirstMetAndOnlyNoteItems) {
  const Json scenarios = scenarios_with({Json::array({note("b"), {{"kind", "render"}, {"text", "not a note"}}}),
                                         Json::array({note("a"), note("b"), Json("note"), {{"kind", "note"}}})});
  EXPECT_EQ(scenario_notes(scenarios), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(scenario_notes(Json::array()).empty());
  EXPECT_TRUE(scenario_notes(Json("damaged")).empty());

  EXPECT_EQ(report::note_lines(scenarios_with({Json::array({note(kRefused)})})),
            std::vector<std::string>{std::string("          note: ") + kRefused});
  EXPECT_TRUE(report::note_lines(scenarios_with({Json::array()})).empty());
}

TEST(ScenarioNotes, TheReportAndItsPageCarryThemBesideAPassingVerdict) {
  Json journal = samples::passing_journal();
  journal["features"][0]["scenarios"][0]["cues"][0]["data"].push_back(note(kRefused));
  const auto built = reportgen::build(journal, {});
  ASSERT_TRUE(built.ok()) << built.message();
  const Json& tests = (*built)["tests"];
  EXPECT_EQ(tests[0]["notes"], Json::array({kRefused}));
  EXPECT_FALSE(tests[1].contains("notes"));
  EXPECT_TRUE(tests[0]["ok"].get<bool>());

  const std::string page = reportgen::html(*built);
  EXPECT_NE(page.find(std::string("<tr><td></td><td>Note</td><td colspan=\"2\">") +
                      "state read in pieces: refused (VST3 hosts hand over a state whole; the SDK&#39;s streams are "
                      "short only at the end)</td></tr>"),
            std::string::npos);
}

}  // namespace
}  // namespace korvel
