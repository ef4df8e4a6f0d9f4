// Describing runs, their exit statuses and the signer comparison.
#include <gtest/gtest.h>

#include "portal/runs.h"
#include "portal/sign.h"
#include "portal/submit.h"

namespace korvel::portal {
namespace {

using Lines = std::vector<std::string>;

TEST(DescribeRun, Lines) {
  const Json complete = Json::parse(R"({
    "id": "r-r-7", "kind": "release", "status": "complete", "verdict": "fail",
    "results": [
      {"target": "vst3-linux", "status": "pass", "passed": 10, "failed": 0, "note": "clean"},
      {"target": "vst3-macos", "status": "fail", "passed": 9.0, "failed": 1, "marginal": true},
      {"status": "pass", "passed": 0, "failed": 0, "marginal": false},
      {"target": "x", "passed": 1.5, "failed": 1}
    ],
    "refusal": {"message": "too big"},
    "queue_position": 3.0
  })");
  EXPECT_EQ(describe_run(complete, "https://p"),
            (Lines{"r-r-7  release  complete  fail", "  tier 1  2 of 4 targets passed",
                   "  vst3-linux           pass  10 passed, 0 failed  clean",
                   "  vst3-macos           fail  9 passed, 1 failed  (marginal)", "  ?                    pass",
                   "  x                    ?", "  refused: too big", "  queue position 3", "report: https://p/r/7"}));

  EXPECT_EQ(describe_run(Json::parse(R"({"status":"complete","report_url":"https://r/1","results":[]})"), "s"),
            (Lines{"?  ?  complete", "report: https://r/1"}));
  EXPECT_EQ(describe_run(Json::parse(R"({"id":"r-1","kind":"test","status":"queued","queue_position":2})"), "s"),
            (Lines{"r-1  test  queued", "  queue position 2"}));
  EXPECT_EQ(describe_run(Json("not an object"), "s"), (Lines{"?  ?  ?"}));

  // Counts at the limits of a whole number: their sum overflowed (the portal_answer fuzz target's
  // input portal_answer/huge_counts).
  EXPECT_EQ(describe_run(Json::parse(R"({"id":"r-1","results":[
              {"target":"x","status":"pass","passed":9223372036854775807,"failed":1},
              {"target":"y","status":"fail","passed":-9223372036854775808,"failed":-1}]})"), "s"),
            (Lines{"r-1  ?  ?", "  tier 1  1 of 2 targets passed",
                   "  x                    pass  9223372036854775807 passed, 1 failed", "  y                    fail"}));
}

TEST(RunExit, Statuses) {
  const std::pair<const char*, int> cases[] = {
      {R"({"status":"queued"})", 0},
      {R"({"status":"running","verdict":"fail"})", 0},
      {R"({"status":"complete","verdict":"pass"})", 0},
      {R"({"status":"complete","verdict":"fail"})", 1},
      {R"({"status":"complete"})", 1},
      {R"({"status":"failed"})", 1},
      {R"({"status":"refused","verdict":"pass"})", 1},
      {R"({})", 1},
  };
  for (const auto& [run, status] : cases) EXPECT_EQ(run_exit(Json::parse(run)), status) << run;
}

TEST(SignerMatch, Comparisons) {
  const Json signers = Json::parse(R"({"signers": [
    {"kind": "apple_team", "identifier": "OLD1", "status": "registered", "expires_at": "2025-01-01T00:00:00Z"},
    {"kind": "apple_team", "identifier": "REV1", "status": "revoked"},
    {"kind": "windows_cert", "identifier": "WIN1", "status": "registered"},
    {"kind": "apple_team", "status": "pinned"},
    {"kind": "apple_team", "identifier": "GOOD1", "status": "pinned", "expires_at": "2030-01-01T00:00:00Z"},
    {"kind": "apple_team", "identifier": "GOOD2", "status": "registered", "expires_at": 5}
  ]})");
  const std::string now = "2026-06-01T12:00:00Z";
  const std::string listed = "registered: OLD1, ?, GOOD1, GOOD2";
  struct Case {
    bool developer_id;
    std::optional<std::string> team;
    Json doc;
    std::string text;
    bool matches;
  };
  const Case cases[] = {
      {true, "GOOD1", signers, "team GOOD1 matches your registered identity (pinned)", true},
      {true, "GOOD2", signers, "team GOOD2 matches your registered identity (registered)", true},
      {true, "OLD1", signers, "team OLD1 is registered but the identity expired 2025-01-01T00:00:00Z; rotate it first",
       false},
      {true, "REV1", signers, "team REV1 is NOT a registered identity of this organisation (" + listed + ")", false},
      {true, "WIN1", signers, "team WIN1 is NOT a registered identity of this organisation (" + listed + ")", false},
      {false, "GOOD1", signers,
       "the bundle has no valid Developer ID signature (" + listed + "); a release run needs one", false},
      {true, std::nullopt, signers,
       "the bundle has no valid Developer ID signature (" + listed + "); a release run needs one", false},
      {true, "T1", Json{{"signers", "nope"}},
       "team T1 is NOT a registered identity of this organisation (no Apple Team ID is registered)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto m = signer_match(c.developer_id, c.team, c.doc, now);
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.matches, c.matches);
  }
}

TEST(PathSegment, NamesNeverChangeThePath) {
  EXPECT_EQ(path_segment("acme-co_1.x~"), "acme-co_1.x~");
  EXPECT_EQ(path_segment("../x"), "..%2Fx");
  EXPECT_EQ(path_segment(".."), "%2E%2E");
  EXPECT_EQ(path_segment("a b?c#d"), "a%20b%3Fc%23d");
  EXPECT_EQ(path_segment("\xC3\xA9"), "%C3%A9");
}

TEST(SecondsOption, Values) {
  Args a;
  EXPECT_EQ(seconds_option(a, "--interval", 2), 2);
  for (const auto& [text, value] : std::vector<std::pair<std::string, double>>{
           {"0.25", 0.25}, {"3", 3}, {"-1", -1}, {"+.5", 0.5}, {"abc", 2}, {"0x10", 2}, {"inf", 2}, {"", 2}, {"1e3", 2}}) {
    a.values["--interval"] = text;
    EXPECT_EQ(seconds_option(a, "--interval", 2), value) << text;
  }
}

}  // namespace
}  // namespace korvel::portal
