// `korvel report` end to end: a real check's journal through the report and back, the bad input,
// folder checks with their aggregate journal, and the page as a browser shows it.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/files.h"
#include "common/json.h"
#include "integration/korvel_run.h"
#include "report/journal.h"
#include "platform/process.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::fixture;
using testing::run_korvel;
using testing::TempFolder;

// A file that cannot be read gives an empty string, so a lost output shows up as a failed
// comparison or a JSON parse error in the test that wanted it.
std::string slurp(const fs::path& p) {
  auto text = read_file(p);
  return text ? *text : std::string();
}

// Journals of real checks of the Gain test plug-in, made once: a clean run and one with NaN injected.
class RealJournals : public ::testing::Test {
 protected:
  // GoogleTest calls this once, before the first test of the suite, so the tests share two
  // journals and must leave them unchanged. The injected run has to end with status 1; with 0, the
  // tests of a failed report would have nothing to report.
  static void SetUpTestSuite() {
    dir_ = new TempFolder();
    for (const bool inject : {false, true}) {
      const fs::path journal = *dir_ / (inject ? "fail.json" : "pass.json");
      std::vector<std::string> args = {"check", fixture("Gain").string(), "--json", journal.string()};
      // The report tests rely on this list: they expect nine tests in the verdict and no memory
      // trend, as no editor feature is among them.
      for (const auto& feature : testing::kNoDisplayFeatures) args.insert(args.end(), {"--only", feature});
      if (inject) args.insert(args.end(), {"--inject", "nan"});
      const auto run = run_korvel(args);
      ASSERT_EQ(run.status, inject ? 1 : 0) << run.out << run.err;
      ASSERT_THAT(run.out, EndsWith(fmt::format("journal: {}\n", journal.string())));
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Dereferences dir_, so it can be called only between SetUpTestSuite and TearDownTestSuite.
  static fs::path journal(bool passing) { return *dir_ / (passing ? "pass.json" : "fail.json"); }
  // A pointer rather than a plain static object, so that the folder is made when the suite starts
  // and not during the program's static initialisation.
  static inline TempFolder* dir_ = nullptr;
};

// Compares the exact JSON type: the parser reads 3 as number_unsigned and 3.0 as number_float, so
// a float written without its fraction fails. The ASSERT leaves this helper alone, and the calling
// test goes on to its next key.
void expect_type(const Json& j, const std::string& key, Json::value_t type, bool nullable = false) {
  ASSERT_TRUE(j.contains(key)) << key;
  if (nullable && j[key].is_null()) return;
  EXPECT_EQ(j[key].type(), type) << key << " is " << j[key].dump();
}

TEST_F(RealJournals, TheJournalIsWrittenExactly) {
  const std::string text = slurp(journal(true));
  ASSERT_FALSE(text.empty());
  // The journal ends at its closing brace, without a line feed. The report JSON does end with one,
  // which is the difference between false and true in the json_indented calls of these tests.
  EXPECT_NE(text.back(), '\n');
  // The 14 characters are the brace, the line feed, two spaces, the quoted key of 8, the colon and
  // a space. They show that \"bundle\" sorts first.
  EXPECT_EQ(text.substr(0, 14), "{\n  \"bundle\": ");
  const Json j = Json::parse(text);
  EXPECT_EQ(json_indented(j, false), text);  // sorted keys, two spaces, as the writer writes
  EXPECT_EQ(j["target"], "vst3-linux");
  EXPECT_EQ(j["reference"], "Linux, x86-64");
  EXPECT_TRUE(std::regex_match(j["date"].get<std::string>(), std::regex(R"(\d{4}-\d{2}-\d{2})")));
  // regex_match has to cover the whole string, so the id is exactly \"r-\" and ten lower-case hex
  // digits. The permalink test depends on that two-character prefix.
  EXPECT_TRUE(std::regex_match(j["run_id"].get<std::string>(), std::regex("r-[0-9a-f]{10}")));
  EXPECT_TRUE(j["seconds"].is_number_float());
  EXPECT_EQ(Json::parse(slurp(journal(false)))["injected"], "nan");
}

TEST_F(RealJournals, ThroughTheReportAndBack) {
  TempFolder s;
  const auto run = run_korvel({"report", journal(true).string(), "--out", (s / "r.html").string(), "--json",
                               (s / "r.json").string(), "--badge", (s / "b.svg").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json j = Json::parse(slurp(journal(true)));
  const std::string report_text = slurp(s / "r.json");
  const Json r = Json::parse(report_text);
  // Standard output is compared whole, which fixes the order of the three lines as well as their
  // text: page, report JSON, badge.
  EXPECT_EQ(run.out, fmt::format("report: {} ({})\nreport json: {}\nbadge: {}\n", (s / "r.html").string(),
                                 j["run_id"].get<std::string>(), (s / "r.json").string(), (s / "b.svg").string()));
  EXPECT_EQ(report_text, json_indented(r, true));  // indented, sorted, one final line feed

  using T = Json::value_t;
  for (const char* key : {"kind", "origin", "notice", "run_id", "permalink", "tool_version", "target", "date",
                          "reference", "bundle_hash"})
    expect_type(r, key, T::string);
  for (const char* key : {"product", "suite", "signature", "signer", "delivered_file", "verdict", "measurements", "badge"})
    expect_type(r, key, T::object);
  for (const char* key : {"targets", "not_run", "profile_raises", "tests"}) expect_type(r, key, T::array);
  // The parser stores an integer without a minus sign as unsigned, hence number_unsigned and not
  // number_integer.
  expect_type(r, "report_version", T::number_unsigned);
  expect_type(r, "seconds", T::number_float);
  // The profile may be null or an object, but its key has to be there either way.
  expect_type(r, "profile", T::object, true);
  EXPECT_EQ(r["run_id"], j["run_id"]);
  // substr(2) drops the \"r-\": run id r-0123456789 has the permalink /r/0123456789.
  EXPECT_EQ(r["permalink"], "/r/" + j["run_id"].get<std::string>().substr(2));
  EXPECT_EQ(r["product"]["name"], "Gain");
  EXPECT_EQ(r["product"]["bundle"], "Gain");
  EXPECT_EQ(r["verdict"]["passed"], true);
  EXPECT_EQ(r["verdict"]["tests_total"], 9);
  EXPECT_EQ(r["verdict"]["scenarios_passed"], j["passed"]);
  EXPECT_EQ(r["targets"][0], Json::parse(R"({"target":"vst3-linux","format":"VST3","os":"Linux","status":"passed"})"));
  // The badge carries the first eight characters of the bundle hash, taken here from the journal
  // so that the two files are held to the same bundle.
  EXPECT_EQ(r["badge"]["text"], "tier 1 · VST3 Linux · " + j["bundle_hash"].get<std::string>().substr(0, 8));

  // Measurements picked out of the real telemetry.
  const Json& m = r["measurements"];
  for (const char* key : {"parameters_listed", "parameters_automatable", "rate_buffer_pairs"})
    expect_type(m, key, T::number_unsigned);
  // Either number type will do for these two, whereas expect_type would tell a 0 from a 0.0.
  for (const char* key : {"cpu_steady_percent", "cpu_p99_block_percent"}) EXPECT_TRUE(m[key].is_number()) << key;
  expect_type(m, "load", T::string);
  expect_type(m, "format_validator", T::object);
  EXPECT_EQ(m["memory_trend_mb"], nullptr);  // no editor feature in this run

  // In a passing run a test has no hint and yet must list its checks; an empty list would mean
  // that the report lost the evidence behind the pass.
  for (const Json& t : r["tests"]) {
    for (const char* key : {"name", "slug", "measured"}) expect_type(t, key, T::string);
    for (const char* key : {"plate", "ok"}) expect_type(t, key, T::boolean);
    expect_type(t, "checks", T::array);
    expect_type(t, "failures", T::array);
    EXPECT_EQ(t["hint"], nullptr);
    EXPECT_FALSE(t["checks"].empty()) << t["slug"];
    for (const Json& c : t["checks"]) {
      expect_type(c, "step", T::string);
      expect_type(c, "state", T::string);
      expect_type(c, "ok", T::boolean);
    }
  }
  const std::string svg = slurp(s / "b.svg");
  // The browser test reads this same width back through an SVG parser.
  EXPECT_THAT(svg, HasSubstr("width=\"392\""));
  EXPECT_THAT(slurp(s / "r.html"), HasSubstr("<div class=\"ok\">Passed</div>\n"));
}

TEST_F(RealJournals, AFailedRunGetsItsPageAndJsonButNoBadge) {
  TempFolder s;
  const auto run = run_korvel({"report", journal(false).string(), "--out", (s / "r.html").string(), "--json",
                               (s / "r.json").string(), "--badge", (s / "b.svg").string(), "--tested"});
  // Asking for a badge that cannot be given makes the status 1, while the page and the JSON are
  // still written, as the checks below show.
  EXPECT_EQ(run.status, 1);
  const Json journal_of_run = Json::parse(slurp(journal(false)));
  // The failed features are counted from the journal instead of being written in as a number, so
  // the message follows what the injected NaN really breaks. With two failed features it must say
  // \"2 of 9 tests failed\".
  size_t failed = 0;
  for (const Json& f : journal_of_run["features"]) failed += f["ok"] == false ? 1 : 0;
  EXPECT_GT(failed, 0u);
  EXPECT_EQ(run.err, "korvel: no badge: Gain did not pass (" + std::to_string(failed) + " of 9 tests failed)\n");
  EXPECT_FALSE(fs::exists(s / "b.svg"));
  const Json r = Json::parse(slurp(s / "r.json"));
  EXPECT_EQ(r["verdict"]["passed"], false);
  // Points into r, which stays unchanged to the end of the test. It remains null if no test has
  // the slug, and the ASSERT below then stops before it is dereferenced.
  const Json* nan = nullptr;
  for (const Json& t : r["tests"])
    if (t["slug"] == "nan-and-denormal") nan = &t;
  ASSERT_NE(nan, nullptr);
  EXPECT_EQ((*nan)["ok"], false);
  EXPECT_FALSE((*nan)["failures"].empty());
  EXPECT_TRUE((*nan)["hint"].is_string());  // the built-in feature's advice
  EXPECT_EQ((*nan)["docs"], "tests/nan-and-denormal");
  EXPECT_THAT(slurp(s / "r.html"), HasSubstr("<div class=\"kicker\">Failures</div>"));
}

TEST(ReportCommand, BadInput) {
  TempFolder s;
  std::ofstream(s / "garbage.json") << "this is not json";
  // Writes a journal into the test's folder and returns its path. The temporary stream closes at
  // the end of its statement, so the file is complete before korvel is started.
  const auto journal_with = [&](const std::string& name, const Json& j) {
    std::ofstream(s / name) << j.dump();
    return (s / name).string();
  };
  // The small journal the report still accepts: the cases below take away suite, features,
  // bundle_hash and target one at a time and expect a refusal for each. Its list of features is
  // empty, yet the key has to exist.
  const Json good = {{"schema_version", 1}, {"suite", {{"hash", "h"}}}, {"features", Json::array()},
                     {"bundle_hash", "b"},  {"target", "vst3-linux"},   {"bundle", "/p/One.vst3"}};
  // The two reports differ in their bundle alone, so choosing between them can rest on nothing but
  // the name.
  Json two = good;
  two["bundle"] = "/p/Two.vst3";
  const Json aggregate = {{"kind", "aggregate"}, {"schema_version", 1}, {"reports", {good, two}}};
  const std::string agg = journal_with("agg.json", aggregate);
  // Puts the key into the file name because the whole table of cases is built before the first
  // run; with one shared name the last journal written would stand in for all four.
  const auto without = [&](const char* key) {
    Json j = good;
    j.erase(key);
    return journal_with(fmt::format("no-{}.json", key), j);
  };
  Json v2 = good;
  v2["schema_version"] = 2;
  const std::string missing = (s / "missing.json").string();
  const std::string garbage = (s / "garbage.json").string();
  // Each message is matched as a prefix, which lets the not-JSON case leave the parser's own words
  // open. Bundles are listed by the last part of their path, so /p/One.vst3 appears as One.vst3.
  const struct {
    std::vector<std::string> args;
    std::string message;  // after "korvel: "
  } cases[] = {
      {{}, "report needs a journal (korvel check <bundle> --json <file> writes one)"},
      {{"--tested"}, "report needs a journal (korvel check <bundle> --json <file> writes one)"},
      {{agg, "--out"}, "--out needs a value"},
      {{agg, "--bundle"}, "--bundle needs a value"},
      {{agg, "--format", "x"}, "unknown option --format"},
      {{missing}, missing + ": No such file or directory"},
      {{garbage}, garbage + ": not JSON: "},
      {{journal_with("v2.json", v2)}, "the journal is schema_version 2; this korvel reads 1. Update korvel"},
      {{journal_with("v.json", Json::object())}, "this is not a korvel journal (no schema_version)"},
      {{agg}, agg + " holds 2 bundles (One.vst3, Two.vst3); --bundle <name> picks one"},
      {{agg, "--bundle", "Three"}, "no bundle called \"Three\" in " + agg + "; there are: One.vst3, Two.vst3"},
      {{agg, "--class", "AA01"},
       "no class \"AA01\" in " + agg + "; there are: One.vst3 (no class named), Two.vst3 (no class named)"},
      {{agg, "--out-dir", (s / "site").string(), "--json", "r.json"},
       "--out-dir writes the files of every check of the run; it does not go with --out"},
      {{without("suite")}, "the journal has no \"suite\""},
      {{without("features")}, "the journal has no \"features\""},
      {{without("bundle_hash")}, "the journal has no \"bundle_hash\""},
      {{without("target")}, "the journal has no \"target\""},
  };
  for (const auto& c : cases) {
    // The --out put in front of each case has two uses: it gives a path that must still not exist
    // afterwards, and it is what the --out-dir case collides with. In the case that ends in a bare
    // --out, the second one is the option that lacks its value.
    std::vector<std::string> args = {"report", "--out", (s / "never.html").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = run_korvel(args, {}, 60);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_THAT(run.err, ::testing::StartsWith("korvel: " + c.message)) << run.err;
    // One line feed in total means that the error is a single line, with no usage text or second
    // message after it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(s / "never.html")) << c.message;
  }

  // --bundle picks one report, with or without the ending.
  for (const char* name : {"Two", "Two.vst3"}) {
    // Status 0 although this journal has no feature results: no badge is asked for, so the status
    // tells just that the outputs were written. The product name loses its .vst3 ending whichever
    // way the bundle was picked.
    const auto run = run_korvel({"report", agg, "--bundle", name, "--out", (s / "two.html").string(), "--json",
                                 (s / "two.json").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Json::parse(slurp(s / "two.json"))["product"]["bundle"], "Two");
  }
  // An output that cannot be written.
  const auto run = run_korvel({"report", journal_with("ok.json", good), "--out", (s / "no/such/dir/r.html").string()});
  // An output that cannot be written ends with 2, like bad input, and not with the 1 of a refused
  // badge. The system's reason after the path is left open.
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("korvel: " + (s / "no/such/dir/r.html").string() + ": "));
}

// The page in headless Chromium, offline. The test writes its findings into the page's DOM and reads
// them back with --dump-dom.
class Browser {
 public:
  // Leaves program_ empty when Chromium is not on this machine. Callers have to check found()
  // first, because run() puts program_ in as the command without looking at it.
  Browser() {
    if (auto found = platform::find_program("chromium")) program_ = found->string();
  }
  bool found() const { return !program_.empty(); }

  // Runs Chromium once with the caller's flags after the common ones. The profile lies in the
  // test's own folder, so no state comes from or goes to a user's profile. Without --no-sandbox,
  // Chromium refuses to start as root.
  platform::ToolRun run(const TempFolder& s, std::vector<std::string> extra) const {
    std::vector<std::string> args = {program_,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--no-first-run",
                                     "--disable-quic",
                                     "--disable-sync",
                                     "--disable-extensions",
                                     "--hide-scrollbars",
                                     "--user-data-dir=" + (s / "chromium-profile").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    platform::ToolOptions options;
    // Real seconds for the whole browser process, as opposed to the virtual time budget in
    // probe_page, which counts on the page's own clock.
    options.timeout_seconds = 120;
    return platform::run_tool(args, options);
  }

 private:
  std::string program_;
};

// Collects, once the fonts have settled: the three font faces, the section kickers, every resource
// the page fetched and, when a badge is given, how an SVG parser reads it.
constexpr const char* kProbe = R"js(
    await document.fonts.ready;
    const faces = [...document.fonts];
    await Promise.all(faces.map(f => f.load().catch(e => null)));
    out.fonts = faces.map(f => ({family: f.family.replace(/"/g, ''), weight: f.weight, status: f.status}));
    out.fonts_check = ['800 20px Archivo', '400 15px "IBM Plex Mono"', '600 15px "IBM Plex Mono"'].map(f => document.fonts.check(f));
    out.kickers = [...document.querySelectorAll('.kicker')].map(e => e.textContent);
    out.h1_font = getComputedStyle(document.querySelector('h1')).fontFamily;
    out.resources = performance.getEntriesByType('resource').map(e => e.name);
    out.fetchers = [...document.querySelectorAll('[src], link, iframe, object, embed, img')].length;
    if (window.KORVEL_BADGE !== undefined) {
      const doc = new DOMParser().parseFromString(window.KORVEL_BADGE, 'image/svg+xml');
      const root = doc.documentElement;
      out.badge = {parse_error: doc.getElementsByTagName('parsererror').length > 0, root: root.localName,
                   ns: root.namespaceURI, width: root.getAttribute('width'),
                   title: (doc.querySelector('title') || {}).textContent,
                   texts: [...doc.querySelectorAll('text')].map(t => t.textContent)};
    }
)js";

// Undoes the escaping that --dump-dom puts on text. The ampersand has to come last: \"&amp;lt;\"
// stands for the text \"&lt;\", and decoding the ampersand first would let a later pass turn it
// into \"<\".
std::string unescape_text(std::string s) {
  for (const auto& [from, to] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&amp;", "&"}}) {
    // Searching on from at + 1 steps over the character just put in, so each escape is decoded
    // once: \"&amp;amp;\" becomes \"&amp;\" and stays that way.
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, std::string(from).size(), to);
  }
  return s;
}

// Writes `page` to `file` with a script put before its end that runs `probe` (which fills the object
// `out`) and leaves `out` in <pre id="korvel-probe">; renders it and returns what the probe found.
Json probe_page(const Browser& browser, const TempFolder& s, std::string page, const std::string& probe,
                const fs::path& file) {
  // Takes the last closing tag, so the script runs after everything the page itself contains.
  // Without such a tag the insert below throws, after this check has recorded the reason.
  const auto body_end = page.rfind("</body>");
  EXPECT_NE(body_end, std::string::npos);
  // The async wrapper lets a probe use await. An exception in the probe ends up in out.error and
  // the pre element is added all the same, so callers can tell a failed probe from a page that
  // left no result. The probe text must not contain a closing script tag, which would end the
  // element early.
  page.insert(body_end, "<script>\n(async () => {\n  const out = {};\n  try {" + probe +
                            "  } catch (e) {\n    out.error = String(e);\n  }\n"
                            "  const pre = document.createElement('pre');\n  pre.id = 'korvel-probe';\n"
                            "  pre.textContent = JSON.stringify(out);\n  document.body.appendChild(pre);\n})();\n"
                            "</script>\n");
  // Relative links in the page resolve against the folder of this file, so the caller's choice of
  // place matters.
  std::ofstream(file) << page;
  // The virtual time budget lets Chromium run the page's pending work ahead on a virtual clock
  // before it dumps the DOM; otherwise the dump could come before the async probe has added its
  // element.
  const auto run = browser.run(s, {"--dump-dom", "--virtual-time-budget=15000", "file://" + file.string()});
  EXPECT_TRUE(run.succeeded()) << run.err;
  // The injected script also appears in the dump, but it sets the id through a property and so
  // does not contain this exact tag. The search therefore finds the element and not the source.
  const std::string open = "<pre id=\"korvel-probe\">";
  const auto from = run.out.find(open);
  // If the opening tag was not found, from is npos and this search finds nothing either, so the
  // test below covers both. Within the result \"<\" is escaped, so a \"</pre>\" in the data cannot
  // cut it short.
  const auto to = run.out.find("</pre>", from);
  if (from == std::string::npos || to == std::string::npos) {
    ADD_FAILURE() << "the probe left no result: " << run.out.substr(0, 400) << run.err;
    return Json();
  }
  // The opening tag has 23 characters: with from at 100 and to at 150, the JSON starts at 123 and
  // is 27 long. Exceptions are switched off, so malformed JSON comes back as a discarded value,
  // which fails the callers' is_object check instead of throwing.
  return Json::parse(unescape_text(run.out.substr(from + open.size(), to - from - open.size())), nullptr, false);
}

// Renders `page` with the probe (and the badge text) and returns what the probe found.
Json probe(const Browser& browser, const TempFolder& s, std::string page, const std::string& badge) {
  // Goes in before probe_page adds its own script at the same closing tag, so the badge is set by
  // the time the probe reads it. dump() turns the SVG into a quoted string with its quotes and
  // line feeds escaped. With an empty badge the variable stays undefined and the probe leaves out
  // its badge part.
  if (!badge.empty())
    page.insert(page.rfind("</body>"), "<script>window.KORVEL_BADGE = " + Json(badge).dump() + ";</script>");
  return probe_page(browser, s, page, kProbe, s / "probe.html");
}

TEST_F(RealJournals, TheReportInABrowser) {
  const Browser browser;
  ASSERT_TRUE(browser.found()) << "chromium is not installed (scripts/deps installs it)";
  // Lies beside the korvel binary and outside the TempFolder, so the pictures are still there
  // after the test.
  const fs::path artefacts = fs::path(KORVEL_BINARY).parent_path() / "test-artefacts";
  fs::create_directories(artefacts);
  for (const bool passing : {true, false}) {
    SCOPED_TRACE(passing ? "passing report" : "failing report");
    TempFolder s;
    const fs::path page_file = s / "report.html";
    // The badge is requested for the failing run too, which is why that run is expected to return
    // 1.
    std::vector<std::string> args = {"report", journal(passing).string(), "--out", page_file.string(), "--badge",
                                     (s / "badge.svg").string()};
    const auto made = run_korvel(args);
    ASSERT_EQ(made.status, passing ? 0 : 1) << made.err;
    const std::string page = slurp(page_file);
    const std::string badge = passing ? slurp(s / "badge.svg") : std::string();

    // Nothing in the page may fetch: every url() of the style is a data URL.
    std::smatch m;
    // Each round looks at the first url() in rest and then cuts rest down to what follows it. For
    // url(\"data:font the optional quote goes into group 1 and the text from \"data:\" on into
    // group 2, which takes at most 40 characters, as the scheme needs just five.
    std::string rest = page;
    int urls = 0;
    while (std::regex_search(rest, m, std::regex(R"(url\((['"]?)([^'")]{0,40}))"))) {
      EXPECT_EQ(m[2].str().substr(0, 5), "data:") << m[0];
      ++urls;
      rest = m.suffix();
    }
    // One data URL for each of the three font faces expected below. The count also keeps the loop
    // from passing because it found nothing.
    EXPECT_EQ(urls, 3);

    const Json found = probe(browser, s, page, badge);
    // A result that is absent or not JSON stops here; a script error inside the probe stops at the
    // next line with its text.
    ASSERT_TRUE(found.is_object());
    ASSERT_FALSE(found.contains("error")) << found["error"];
    EXPECT_EQ(found["fonts"], Json::parse(R"([
        {"family": "Archivo", "weight": "800", "status": "loaded"},
        {"family": "IBM Plex Mono", "weight": "400", "status": "loaded"},
        {"family": "IBM Plex Mono", "weight": "600", "status": "loaded"}])"));
    EXPECT_EQ(found["fonts_check"], Json::parse("[true, true, true]"));
    EXPECT_THAT(found["h1_font"].get<std::string>(), ::testing::StartsWith("Archivo"));
    EXPECT_EQ(found["resources"], Json::array()) << "the page fetched something";
    EXPECT_EQ(found["fetchers"], 0);
    // The headings after the first, in page order. A failed run adds \"Failures\" at the end.
    std::vector<std::string> kickers = {"Targets", "Tier 2 · the host matrix", "Tier 1 · measured",
                                        "Tier 1 · thresholds", "Profile"};
    if (!passing) kickers.push_back("Failures");
    ASSERT_TRUE(found["kickers"].is_array());
    // The extra one is the run's own line at index 0, which is checked by its prefix because the
    // id changes. The fixed headings therefore sit one place further on: six in all for a passing
    // page, seven for a failing one.
    ASSERT_EQ(found["kickers"].size(), kickers.size() + 1);
    EXPECT_THAT(found["kickers"][0].get<std::string>(), ::testing::StartsWith("Local run · r-"));
    for (std::size_t i = 0; i < kickers.size(); ++i) EXPECT_EQ(found["kickers"][i + 1], kickers[i]);

    if (passing) {
      const Json& b = found["badge"];
      EXPECT_EQ(b["parse_error"], false);
      EXPECT_EQ(b["root"], "svg");
      EXPECT_EQ(b["ns"], "http://www.w3.org/2000/svg");
      EXPECT_EQ(b["width"], "392");
      EXPECT_THAT(b["title"].get<std::string>(), ::testing::StartsWith("Korvel Verified, tier 1 · VST3 Linux · "));
      EXPECT_EQ(b["texts"][0], "Korvel Verified");
    }

    // A picture of the page, kept with the build.
    const fs::path png = artefacts / (passing ? "report-passing.png" : "report-failing.png");
    // Removes the picture of an earlier run, which would otherwise satisfy the size check even if
    // Chromium wrote nothing this time.
    fs::remove(png);
    // Takes the report itself and not probe.html, so the probe's output is not in the picture.
    const auto shot = browser.run(s, {"--screenshot=" + png.string(), "--window-size=1280,3400",
                                      "file://" + page_file.string()});
    EXPECT_TRUE(shot.succeeded()) << shot.err;
    // file_size throws for a file that does not exist, so an absent picture is counted as 0 bytes
    // and fails as an ordinary expectation.
    EXPECT_GT(fs::exists(png) ? fs::file_size(png) : 0, 10000u) << png;
  }
}

// What the overview's script does in a browser: the links as the browser resolves them, the rows
// shown with "failed only" ticked and with one bundle picked, and the order after sorting by time.
constexpr const char* kOverviewProbe = R"js(
    const rows = () => [...document.querySelectorAll('#checks tbody tr')];
    const shown = () => rows().filter(r => !r.hidden && r.offsetParent !== null).map(r => r.dataset.bundle + '/' + r.dataset.class);
    out.links = [...document.links].map(a => a.href);
    out.rows = rows().map(r => ({bundle: r.dataset.bundle, run: r.dataset.run, verdict: r.dataset.verdict,
                                 page: r.querySelector('a').getAttribute('href')}));
    out.all = shown().length;
    const only = document.getElementById('failed-only');
    only.click();
    out.failed = shown();
    out.counted = document.getElementById('shown').textContent;
    only.click();
    const pick = document.getElementById('bundle');
    pick.value = 'Multi';
    pick.dispatchEvent(new Event('change'));
    out.multi = shown().length;
    pick.value = '';
    pick.dispatchEvent(new Event('change'));
    const time = [...document.querySelectorAll('#checks th')].find(th => th.dataset.key === 'seconds');
    time.click();
    out.up = rows().map(r => Number(r.dataset.seconds));
    time.click();
    out.down = rows().map(r => Number(r.dataset.seconds));
    out.resources = performance.getEntriesByType('resource').map(e => e.name);
)js";

// A folder of Gain, Synth, Faulty (playing NaN) and Multi checked with --class all, then reported as a
// whole run: one page per class with its own run id, and the overview as a browser shows it.
TEST(WholeRunReport, EveryClassHasItsPageAndTheOverviewLinksFiltersAndSortsThem) {
  const Browser browser;
  ASSERT_TRUE(browser.found()) << "chromium is not installed (scripts/deps installs it)";
  TempFolder s;
  fs::create_directories(s / "plugins");
  // The links put the fixtures side by side in one folder under .vst3 names, which makes the check
  // a folder check with an aggregate journal.
  for (const char* name : {"Gain", "Synth", "Faulty", "Multi"})
    fs::create_directory_symlink(fixture(name), s / "plugins" / (std::string(name) + ".vst3"));
  const fs::path journal = s / "all.json";
  const auto checked = run_korvel({"check", (s / "plugins").string(), "--class", "all", "--only", "scan-and-load",
                                   "--only", "nan-and-denormal", "--json", journal.string()},
                                  {{"FAULTY_MODE", "nan"}});
  // Faulty plays NaN and fails, so the whole run ends with 1 even though the other checks pass.
  ASSERT_EQ(checked.status, 1) << checked.out << checked.err;
  Json all = Json::parse(slurp(journal));
  Json& reports = all["reports"];
  // One report per class: one each for Gain, Synth and Faulty, and twelve for Multi.
  ASSERT_EQ(reports.size(), 15u);
  // Checks this short often take the same tenth of a second; give each its own time so the sort
  // below has an order to find.
  for (std::size_t i = 0; i < reports.size(); ++i) reports[i]["seconds"] = 0.5 + double((i * 7) % 15);
  // The report command below reads this changed journal. As 7 and 15 share no factor, (i * 7) % 15
  // takes each value from 0 to 14 once: the times start 0.5, 7.5, 14.5, 6.5, all distinct and not
  // yet in order.
  std::ofstream(journal) << all.dump();

  // Each class's run id, on the console too; Multi's twelve are twelve, its first and every other
  // bundle's (each of one class) the run id of the bundle as it always was.
  std::set<std::string> multi_ids;
  for (const Json& j : reports) {
    const std::string id = j["run_id"];
    // Recomputed from a journal whose seconds were changed above, so a match with the recorded id
    // also shows that the id does not depend on the time taken.
    const std::string bundle_id = report::run_id_of(j);
    // True for the classes of Multi other than its first. Those take the class id into their run
    // id; for the rest, the id computed with and without a class must be the same.
    const bool later = j["bundle"].get<std::string>().ends_with("Multi.vst3") && j["class"]["name"] != "Multi 01";
    EXPECT_EQ(id != bundle_id, later) << j["class"]["name"];
    if (later) {
      EXPECT_EQ(id, report::run_id_of(j, j["class"]["id"].get<std::string>()));
    }
    if (j["bundle"].get<std::string>().ends_with("Multi.vst3")) multi_ids.insert(id);
    // The line feeds on both sides tie the match to whole lines, with the run id directly below
    // the signature.
    EXPECT_THAT(checked.out, HasSubstr("\nsignature: unsigned\nrun id: " + id + "\n"));
  }
  EXPECT_EQ(multi_ids.size(), 12u);

  const fs::path site = s / "site";
  const auto made = run_korvel({"report", journal.string(), "--out-dir", site.string()});
  // Status 0 in spite of Faulty's failed check: with --out-dir a failed check is content for the
  // pages, not an error of the command.
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_THAT(made.out, EndsWith("index: " + (site / "index.html").string() + "\n"));
  std::size_t pages = 0, badges = 0;
  for (const auto& entry : fs::directory_iterator(site)) {
    // Each comparison adds 0 or 1, so this counts the class pages and leaves the index out.
    pages += entry.path().extension() == ".html" && entry.path().filename() != "index.html";
    badges += entry.path().extension() == ".svg";
  }
  EXPECT_EQ(pages, 15u);
  EXPECT_EQ(badges, 14u);  // every check but Faulty's passed

  const std::string index = slurp(site / "index.html");
  // The probed copy lies inside the site folder so that its relative links resolve as those of
  // index.html do. It is removed straight after, which leaves the folder as the report command
  // wrote it.
  const Json found = probe_page(browser, s, index, kOverviewProbe, site / "probe.html");
  fs::remove(site / "probe.html");
  ASSERT_TRUE(found.is_object());
  ASSERT_FALSE(found.contains("error")) << found["error"];
  EXPECT_EQ(found["resources"], Json::array()) << "the overview fetched something";
  EXPECT_EQ(found["all"], 15);
  // Entries are bundle/class. The probe unticks the filter again before it picks Multi, so the
  // twelve counted below are not cut down by it.
  EXPECT_EQ(found["failed"], Json::parse(R"(["Faulty/Faulty"])"));
  EXPECT_EQ(found["counted"], "1 of 15 shown");
  EXPECT_EQ(found["multi"], 12);
  std::vector<double> up = found["up"], down = found["down"];
  EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
  // Reading down from its end has to give rising times, which means that the second click sorted
  // from longest to shortest. As the times are distinct, the two orders cannot be equal.
  EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend()));
  EXPECT_NE(up, down);

  // Every link is to a file that is there (pages, report JSON, badges: 15 + 15 + 14).
  ASSERT_EQ(found["links"].size(), 44u);
  for (const Json& link : found["links"]) {
    const std::string url = link;
    ASSERT_TRUE(url.starts_with("file://")) << url;
    EXPECT_TRUE(fs::is_regular_file(url.substr(7))) << url;
  }
  // Each row's page is the page of that class: the same run id, in its heading and its kicker.
  ASSERT_EQ(found["rows"].size(), 15u);
  std::set<std::string> page_ids;
  for (const Json& row : found["rows"]) {
    // The probe read the raw href attribute, which is relative to the site folder, unlike the
    // resolved addresses in links.
    const std::string page = slurp(site / row["page"].get<std::string>());
    EXPECT_THAT(page, HasSubstr("<div class=\"kicker\">Local run \u00b7 " + row["run"].get<std::string>() + "</div>"));
    if (row["bundle"] == "Multi") page_ids.insert(row["run"]);
    EXPECT_EQ(row["verdict"], row["bundle"] == "Faulty" ? "failed" : "passed");
  }
  // Equal sets of twelve mean that each Multi class has its own row and page; a page linked twice
  // would leave one id out.
  EXPECT_EQ(page_ids, multi_ids);
  EXPECT_THAT(index, HasSubstr("<b>NaN and denormal</b>"));

  // Pictures of the overview, whole and filtered to its failed rows, and of a class's page.
  const fs::path artefacts = fs::path(KORVEL_BINARY).parent_path() / "test-artefacts";
  fs::create_directories(artefacts);
  std::string filtered = index;
  // Placed before the last closing tag, the click comes after the page's own scripts, so the
  // handler of the tick box is already in place.
  filtered.insert(filtered.rfind("</body>"), "<script>document.getElementById('failed-only').click();</script>");
  std::ofstream(site / "filtered.html") << filtered;
  for (const auto& [file, png] : {std::pair{site / "index.html", "overview.png"},
                                  std::pair{site / "filtered.html", "overview-failed.png"},
                                  std::pair{site / found["rows"][5]["page"].get<std::string>(), "overview-page.png"}}) {
    fs::remove(artefacts / png);
    const auto shot = browser.run(s, {"--screenshot=" + (artefacts / png).string(), "--window-size=1280,2400",
                                      "file://" + file.string()});
    EXPECT_TRUE(shot.succeeded()) << shot.err;
    EXPECT_GT(fs::exists(artefacts / png) ? fs::file_size(artefacts / png) : 0, 10000u) << png;
  }
}

TEST(WholeRunReport, BadOutDirWritesNoIndex) {
  TempFolder s;
  const Json one = {{"schema_version", 1}, {"suite", {{"hash", "h"}}}, {"features", Json::array()},
                    {"bundle_hash", "b"},  {"target", "vst3-linux"},   {"bundle", "/p/One.vst3"}};
  const fs::path journal = s / "one.json";
  std::ofstream(journal) << one.dump();
  // Three folders that cannot take output: a plain file, a path below that file, and a folder that
  // can be listed and entered but not written to.
  std::ofstream(s / "file") << "x";
  fs::create_directories(s / "locked");
  fs::permissions(s / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const bool root = ::geteuid() == 0;  // root writes into a read-only folder all the same
  for (const fs::path& dir : {s / "file", s / "file" / "sub", s / "locked"}) {
    if (dir == s / "locked" && root) continue;
    const auto run = run_korvel({"report", journal.string(), "--out-dir", dir.string()});
    EXPECT_EQ(run.status, 2) << dir;
    // The message names the folder as it was given, also where the actual obstacle is the plain
    // file above it.
    EXPECT_THAT(run.err, ::testing::StartsWith("korvel: " + dir.string()));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // For a path below a plain file, exists() answers false instead of throwing, so this check
    // works for all three.
    EXPECT_FALSE(fs::exists(dir / "index.html"));
  }
  fs::permissions(s / "locked", fs::perms::owner_all);

  // A single check's journal: its page and a one-row index.
  const auto run = run_korvel({"report", journal.string(), "--out-dir", (s / "site").string()});
  // Writing the site succeeds even though the check itself counts as failed, which the index has
  // to say in words.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(s / "site" / "One.html"));
  EXPECT_TRUE(fs::exists(s / "site" / "One.json"));
  EXPECT_FALSE(fs::exists(s / "site" / "One.svg"));  // no feature ran: it did not pass
  const std::string index = slurp(s / "site" / "index.html");
  EXPECT_THAT(index, HasSubstr("The check failed."));
  EXPECT_THAT(index, HasSubstr("<tr data-bundle=\"One\""));

  // A journal of another schema, at the top or in a report: the report command's own message.
  Json v2 = one;
  // Tried once as the whole journal and once inside an aggregate whose own schema_version is the
  // accepted 1, so the number must be checked in each report as well as at the top. Json::array
  // spells out the one-element list, since plain braces around a single value can be taken for the
  // value itself.
  v2["schema_version"] = 2;
  for (const Json& j : {v2, Json{{"kind", "aggregate"}, {"schema_version", 1}, {"reports", Json::array({v2})}}}) {
    std::ofstream(s / "v2.json") << j.dump();
    const auto refused = run_korvel({"report", (s / "v2.json").string(), "--out-dir", (s / "v2").string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err, HasSubstr("the journal is schema_version 2; this korvel reads 1. Update korvel\n"));
    // The folder must not even be created, so the journal has to be checked before any output is
    // begun.
    EXPECT_FALSE(fs::exists(s / "v2"));
  }
}

}  // namespace
}  // namespace korvel
