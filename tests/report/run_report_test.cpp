// The report of a whole run: which check --bundle and --class pick, the names of every check's files,
// and the overview page.
#include <regex>
#include <set>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "report/journal_samples.h"
#include "report/overview.h"
#include "report/report_command.h"
#include "report/run_report.h"

namespace korvel::reportgen {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

Json check_of(const std::string& bundle, const std::string& id, const std::string& name, bool passing = true) {
  Json j = passing ? samples::passing_journal() : samples::failing_journal();
  j["bundle"] = bundle;
  j["class"] = id.empty() ? Json(nullptr) : Json{{"id", id}, {"name", name}, {"vendor", "Korvel"}, {"version", "1"}};
  return j;
}

// Gain; Multi with three classes; Twin, whose one class has the id of Multi's first.
Json class_run() {
  Json reports = Json::array({check_of("/p/Gain.vst3", "AA01", "Gain"), check_of("/p/Multi.vst3", "BB01", "Multi 01"),
                              check_of("/p/Multi.vst3", "BB02", "Multi 02", false),
                              check_of("/p/Multi.vst3", "BB03", "Multi 03"), check_of("/p/Twin.vst3", "BB01", "Twin")});
  return Json{{"kind", "aggregate"}, {"schema_version", 1}, {"seconds", 42.0}, {"reports", reports}};
}

TEST(PickJournal, BundleAndClassPickOneCheckOrSayWhatIsThere) {
  const Json run = class_run();
  using Opt = std::optional<std::string>;
  const struct {
    Opt bundle, klass;
    std::string picked;  // the picked class name, or the message
  } cases[] = {
      {Opt(), Opt(),
       "run.json holds 5 classes of 3 bundles (Gain.vst3, Multi.vst3, Twin.vst3); --class <id> picks one (with "
       "--bundle <name> when the class is in several bundles), --out-dir <folder> writes them all"},
      {"Gain", Opt(), "Gain"},
      {Opt(), "bb02", "Multi 02"},  // an id in any case
      {Opt(), "multi 03", "Multi 03"},  // or the class's name
      {"Multi.vst3", "BB01", "Multi 01"},
      {"Twin", "BB01", "Twin"},
      {"Multi", Opt(),
       "Multi.vst3 holds 3 classes in run.json (Multi.vst3 BB01 (Multi 01), Multi.vst3 BB02 (Multi 02), Multi.vst3 "
       "BB03 (Multi 03)); --class <id> picks one"},
      {Opt(), "BB01",
       "class \"BB01\" is in 2 bundles of run.json (Multi.vst3 BB01 (Multi 01), Twin.vst3 BB01 (Twin)); --bundle "
       "<name> picks one"},
      {Opt(), "CC",
       "no class \"CC\" in run.json; there are: Gain.vst3 AA01 (Gain), Multi.vst3 BB01 (Multi 01), Multi.vst3 BB02 "
       "(Multi 02), Multi.vst3 BB03 (Multi 03), Twin.vst3 BB01 (Twin)"},
      {"Gain", "BB02", "no class \"BB02\" in run.json of Gain.vst3; there are: Gain.vst3 AA01 (Gain)"},
      {"Other", "BB02", "no bundle called \"Other\" in run.json; there are: Gain.vst3, Multi.vst3, Twin.vst3"},
  };
  for (const auto& c : cases) {
    auto picked = pick_journal(run, "run.json", c.bundle, c.klass);
    EXPECT_EQ(picked ? (*picked)["class"]["name"].get<std::string>() : picked.message(), c.picked)
        << c.bundle.value_or("-") << " " << c.klass.value_or("-");
  }

  // A single check's journal: itself, unless --class names another class.
  const Json one = check_of("/p/Gain.vst3", "AA01", "Gain");
  EXPECT_EQ(*pick_journal(one, "one.json", std::nullopt, std::nullopt), one);
  EXPECT_EQ(*pick_journal(one, "one.json", std::nullopt, "aa01"), one);
  EXPECT_EQ(pick_journal(one, "one.json", std::nullopt, "Multi 01").message(),
            "no class \"Multi 01\" in one.json; there are: Gain.vst3 AA01 (Gain)");
}

TEST(ReportArgs, OutDirWritesEveryCheckSoItTakesNoOneCheckOption) {
  auto a = parse_report_args({"run.json", "--out-dir", "site", "--tested"});
  ASSERT_TRUE(a) << a.message();
  EXPECT_EQ(a->out_dir, "site");
  EXPECT_TRUE(a->tested);
  for (const char* option : {"--out", "--json", "--badge", "--bundle", "--class"}) {
    auto refused = parse_report_args({"run.json", option, "x", "--out-dir", "site"});
    EXPECT_EQ(refused.message(), fmt::format("--out-dir writes the files of every check of the run; it does not go "
                                             "with {}",
                                             option));
  }
  EXPECT_EQ(parse_report_args({"run.json", "--out-dir"}).message(), "--out-dir needs a value");
}

TEST(FileStems, BundleStemAndClassIdMadePlainAndKeptApart) {
  const std::vector<Json> checks = {
      check_of("/a/Gain.vst3", "AA01", "Gain"),
      check_of("/b/Gain.vst3", "AA01", "Gain"),  // the same bundle name in another folder
      check_of("/a/gain.vst3", "aa01", "gain"),  // the same, letter case aside
      check_of("/p/Multi.vst3/", "BB02", "x"),
      check_of("/p/index.vst3", "", "x"),     // no class: the stem alone, which is the overview's
      check_of("/p/.hidden.vst3", "", "x"),
      check_of("/p/Ü <b>&\"'.vst3", "", "x"),
      check_of("/p/..", "", "x"),
      check_of("", "", "x"),
  };
  std::vector<const Json*> pointers;
  for (const Json& c : checks) pointers.push_back(&c);
  EXPECT_EQ(file_stems(pointers),
            (std::vector<std::string>{"Gain-AA01", "Gain-AA01-2", "gain-aa01-3", "Multi-BB02", "index-2", "_hidden",
                                      "____b____", "_.", "bundle"}));
}

Json report_of(const Json& journal) {
  auto r = build(journal, {});
  EXPECT_TRUE(r.ok()) << r.message();
  return r ? *r : Json();
}

TEST(Overview, CountsRowsAndLinks) {
  const Json run = class_run();
  std::vector<Json> reports;
  for (const Json& j : run["reports"]) reports.push_back(report_of(j));
  std::vector<OverviewRow> rows;
  for (std::size_t i = 0; i < reports.size(); ++i)
    rows.push_back({&reports[i], run["reports"][i]["bundle"].get<std::string>(), fmt::format("p{}.html", i), fmt::format("p{}.json", i),
                    reports[i]["verdict"]["passed"] == true ? fmt::format("p{}.svg", i) : std::string()});
  const std::string page = overview_html(run, rows);

  EXPECT_THAT(page, HasSubstr("<title>Run overview: 5 checks</title>"));
  EXPECT_THAT(page, HasSubstr("<h1 style=\"font-size:clamp(36px,5vw,60px)\">1 of 5 checks failed.</h1>"));
  EXPECT_THAT(page, HasSubstr("<p class=\"lede\">5 checks of 3 bundles: 39 of 40 scenarios passed, in 42.0 s.</p>"));
  EXPECT_THAT(page, HasSubstr("<dt>Checks</dt><dd>4 passed, 1 failed</dd>"));
  EXPECT_THAT(page, HasSubstr("<dt>Bundles</dt><dd>2 passed, 1 failed</dd>"));
  EXPECT_THAT(page, HasSubstr("<option value=\"Multi\">Multi</option>"));
  // One row per check; the failed one names its feature, scenario and evidence, and has no badge.
  std::smatch m;
  std::string rest = page;
  std::vector<std::string> verdicts;
  while (std::regex_search(rest, m, std::regex("<tr data-bundle=\"([^\"]*)\" data-class=\"([^\"]*)\" data-verdict=\"(\\w+)\"")))
    verdicts.push_back(m[1].str() + "/" + m[2].str() + "/" + m[3].str()), rest = m.suffix();
  EXPECT_EQ(verdicts, (std::vector<std::string>{"Gain/Gain/passed", "Multi/Multi 01/passed", "Multi/Multi 02/failed",
                                                "Multi/Multi 03/passed", "Twin/Twin/passed"}));
  EXPECT_THAT(page, HasSubstr("<div><b>Scan and load</b></div><div class=\"why\"><span class=\"muted\"><bdi>Audio goes "
                              "through it</bdi></span> <span class=\"bad\">\u2192 <bdi>the output peaked at -120.0 "
                              "dB</bdi></span></div>"));
  EXPECT_THAT(page, HasSubstr("<a href=\"p2.html\"><code>" + reports[2]["run_id"].get<std::string>() +
                              "</code></a><br><span class=\"small\"><a href=\"p2.json\">JSON</a></span>"));
  EXPECT_THAT(page, HasSubstr("<a href=\"p1.json\">JSON</a> \u00b7 <a href=\"p1.svg\">badge</a>"));
  // Nothing outside the page: no src, no link element, and every url() is a data URL.
  EXPECT_THAT(page, Not(HasSubstr(" src=")));
  EXPECT_THAT(page, Not(HasSubstr("<link")));
  EXPECT_THAT(page, Not(HasSubstr("url('fonts/")));
}

TEST(Overview, EveryNameIsEscapedAndRightToLeftTextIsIsolated) {
  // As for the page: the overview of names with markup, once the escaped form is put back to the
  // plain text, is the overview of plain names, so nothing went in unescaped.
  const std::string rtl = "\u202e\u05e9\u05dc\u05d5\u05dd";  // a right-to-left override, then Hebrew
  const std::string plain = "Zq" + rtl;
  const std::string markup = R"(Z<b a='1'>"&q)" + rtl;
  const std::string escaped = "Z&lt;b a=&#39;1&#39;&gt;&quot;&amp;q" + rtl;
  const auto overview_of = [](const std::string& text) {
    Json j = check_of("/p/" + text + ".vst3", "AA01", text, false);
    Json& feature = j["features"][0];
    feature["feature"] = text;
    feature["scenarios"][1]["scenario"] = text;
    feature["scenarios"][1]["cues"][3]["evidence"] = text + "\nsecond line";
    j["run_id"] = "r-" + text;
    const Json run = Json{{"kind", "aggregate"}, {"seconds", 1.0}, {"reports", Json::array({j})}};
    const Json report = report_of(j);
    return overview_html(run, {{&report, j["bundle"].get<std::string>(), text + ".html", text + ".json", text + ".svg"}});
  };
  std::string page = overview_of(markup);
  EXPECT_THAT(page, Not(HasSubstr("<b a=")));
  EXPECT_THAT(page, Not(HasSubstr("second line")));  // one line of evidence
  EXPECT_THAT(page, HasSubstr("<td><bdi>" + escaped + "</bdi></td>"));
  for (std::size_t at = page.find(escaped); at != std::string::npos; at = page.find(escaped, at + plain.size()))
    page.replace(at, escaped.size(), plain);
  EXPECT_EQ(page, overview_of(plain));
}

}  // namespace
}  // namespace korvel::reportgen
