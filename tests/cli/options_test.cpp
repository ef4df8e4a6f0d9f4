#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/options.h"
#include "run/profiles.h"

namespace korvel {
namespace {

using Args = std::vector<std::string>;

std::string message_of(const Args& args) {
  auto parsed = parse_check_args(args);
  if (!parsed) return parsed.message();
  auto valid = validate_check_args(*parsed);
  return valid ? "" : valid.message();
}

TEST(CheckOptions, MalformedArgumentsGiveTheirMessage) {
  struct Case { Args args; std::string want; } cases[] = {
      {{"b.vst3", "--json"}, "--json needs a value"},
      {{"b.vst3", "--junit"}, "--junit needs a value"},
      {{"b.vst3", "--scenario", "7x"}, "--scenario needs a number"},
      {{"b.vst3", "--scenario", "-"}, "--scenario needs a number"},
      {{"b.vst3", "--scenario", "+"}, "--scenario needs a number"},
      {{"b.vst3", "--scenario", ""}, "--scenario needs a number"},
      {{"b.vst3", "--scenario", "-1"}, "--scenario needs a number"},
      {{"b.vst3", "--scenario", "18446744073709551616"}, "--scenario needs a number"},
      {{"b.vst3", "--jobs", "0"}, "--jobs needs a whole number from 1 to 1024"},
      {{"b.vst3", "--jobs", "-2"}, "--jobs needs a whole number from 1 to 1024"},
      {{"b.vst3", "--jobs", "two"}, "--jobs needs a whole number from 1 to 1024"},
      {{"b.vst3", "--jobs", "1025"}, "--jobs needs a whole number from 1 to 1024"},
      {{"b.vst3", "--jobs"}, "--jobs needs a value"},
      {{"d", "--shard", "0/3"}, "--shard needs K/N, part K of N, with whole numbers 1 <= K <= N"},
      {{"d", "--shard", "4/3"}, "--shard needs K/N, part K of N, with whole numbers 1 <= K <= N"},
      {{"d", "--shard", "1/0"}, "--shard needs K/N, part K of N, with whole numbers 1 <= K <= N"},
      {{"d", "--shard", "x/y"}, "--shard needs K/N, part K of N, with whole numbers 1 <= K <= N"},
      {{"d", "--shard", "1/"}, "--shard needs K/N, part K of N, with whole numbers 1 <= K <= N"},
      {{"d", "--shard", "3"}, "--shard needs K/N, part K of N, with whole numbers 1 <= K <= N"},
      {{"d", "--shard", "-1/3"}, "--shard needs K/N, part K of N, with whole numbers 1 <= K <= N"},
      {{"d", "--shard", "1/99999999999"}, "--shard needs K/N, part K of N, with whole numbers 1 <= K <= N"},
      {{"d", "--shard"}, "--shard needs a value"},
      {{"b.vst3", "--bogus"}, "unknown option --bogus"},
      {{"b.vst3", "--inject", "fire"}, "--inject takes nan, noise, state-loss, leak, slow, dead-knob, forget, half-way-state, crash-bad-state, adds-into-output, latency-short, tail-short, blows-up-at-384k, silence-flag-on-loud or changes-at-block-start"},
      {{"b.vst3", "--target", "vst3-linux", "--all-targets"}, "--target and --all-targets do not go together"},
      {{"--all-targets", "b.vst3", "--target", "vst3-linux"}, "--target and --all-targets do not go together"},
      {{"b.vst3", "--target", "vst3-windows"}, "target vst3-windows is not available: this build checks vst3-linux, clap-linux, lv2-linux only"},
      {{"b.vst3", "--target", "amiga"}, "no target called \"amiga\"; the targets this build checks: vst3-linux, clap-linux, lv2-linux"},
      {{"b.vst3", "--profile", "/nonexistent/p.json"}, "/nonexistent/p.json: No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(c.args), c.want) << ::testing::PrintToString(c.args);
}

TEST(CheckOptions, ValuesAreTakenAsGiven) {
  auto p = parse_check_args({"a.vst3", "--only", "x", "--class", "AA", "--only", "y", "--class", "BB", "--chord",
                             "--json", "--scenario", "+7", "-", "--target", "vst3-linux", "--jobs", "3"});
  ASSERT_TRUE(p.ok()) << p.message();
  EXPECT_EQ(p->opts.only, (Args{"x", "y"}));
  EXPECT_EQ(p->opts.class_id, "BB");
  EXPECT_EQ(p->opts.chord, "--json");  // a value may look like an option
  EXPECT_FALSE(p->opts.json.has_value());
  EXPECT_EQ(p->scenario, 7u);
  EXPECT_EQ(p->opts.jobs, 3u);
  EXPECT_EQ(p->opts.bundle, "-");  // a later positional replaces an earlier one
  EXPECT_TRUE(validate_check_args(*p).ok());
  auto max = parse_check_args({"b", "--scenario", "18446744073709551615"});
  ASSERT_TRUE(max.ok());
  EXPECT_EQ(max->scenario, UINT64_MAX);
}

TEST(CheckOptions, ChildArgumentsReadBackToTheSameRecord) {
  auto p = parse_check_args({"my plug.vst3", "--only", "scan-and-load", "--chord", "60,64", "--inject", "nan",
                             "--features", "f", "--plate", "pl", "--class", "ABC", "--target", "vst3-linux",
                             "--junit", "report.xml", "--jobs", "1"});
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->opts.junit, "report.xml");
  auto again = parse_check_args(opts_to_args(p->opts));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->opts.bundle, "my plug.vst3");
  EXPECT_EQ(again->opts.only, p->opts.only);
  EXPECT_EQ(again->opts.chord, p->opts.chord);
  EXPECT_EQ(again->opts.inject, p->opts.inject);
  EXPECT_EQ(again->opts.features, p->opts.features);
  EXPECT_EQ(again->opts.plate, p->opts.plate);
  EXPECT_EQ(again->opts.class_id, p->opts.class_id);
  EXPECT_EQ(again->opts.target, p->opts.target);
  EXPECT_EQ(again->opts.junit, p->opts.junit);
  EXPECT_EQ(again->opts.jobs, 1u);
}

class DeclaredProfile : public ::testing::Test {
 protected:
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("korvel-profile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string write(const std::string& text) {
    const auto p = dir / "profile.json";
    std::ofstream(p) << text;
    return p.string();
  }
};

TEST_F(DeclaredProfile, RefusesWhatIsNotAProfile) {
  struct Case { std::string text; std::string want_after_path; } cases[] = {
      {R"({"cpu_budget": "20", "why": "x"})", ": the profile sets neither chord nor cpu_budget"},
      {R"([1, 2])", ": the profile sets neither chord nor cpu_budget"},
      {R"({"cpu_budget": 20, "why": "   "})",
       ": a profile must say why (a \"why\" with the reason the default does not fit)"},
      {R"({"cpu_budget": 20})", ": a profile must say why (a \"why\" with the reason the default does not fit)"},
      {R"({"cpu_budget": 20, "why": "x", "note": 1})",
       ": unknown key \"note\"; a profile has chord, cpu_budget and why"},
      // Found by the profile fuzz target: a number too large for a double ended the program.
      {R"({"cpu_budget": 1e400, "why": "x"})", ": not JSON: number overflow parsing '1e400'"},
  };
  for (const auto& c : cases) {
    const std::string path = write(c.text);
    auto d = read_declared(path);
    ASSERT_FALSE(d.ok()) << c.text;
    EXPECT_EQ(d.message(), path + c.want_after_path) << c.text;
  }
  const std::string path = write("{nope");
  auto d = read_declared(path);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.message().rfind(path + ": not JSON: ", 0), 0u) << d.message();
}

TEST_F(DeclaredProfile, AppliesInPlaceOfTheBuiltInOne) {
  const std::string path = write(R"({"cpu_budget": 20, "why": "  heavy convolution  "})");
  Opts opts;
  opts.bundle = "/x/Gruvel.vst3";
  auto d = read_declared(path);
  ASSERT_TRUE(d.ok()) << d.message();
  EXPECT_EQ(d->why, "heavy convolution");
  EXPECT_EQ(d->name, "profile.json");
  opts.profile = *d;
  auto p = effective_profile(opts);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->cpu_budget, 20);
  EXPECT_FALSE(p->chord.has_value());
  EXPECT_EQ(p->why, "heavy convolution");
}

TEST(BuiltinProfiles, LookedUpByExactBundleName) {
  auto gruvel = profile_for("/plugins/Gruvel.vst3");
  ASSERT_TRUE(gruvel.has_value());
  EXPECT_EQ(gruvel->cpu_budget, 35);
  EXPECT_FALSE(gruvel->chord.has_value());
  EXPECT_EQ(gruvel->why->rfind("Temporary waiver (raised from 10 %).", 0), 0u);
  EXPECT_TRUE(gruvel->why->ends_with("35 % is a regression guard until then."));

  auto touch = profile_for("GruvelTouch.vst3/");
  ASSERT_TRUE(touch.has_value());
  EXPECT_EQ(touch->chord, "36,45,51");
  EXPECT_FALSE(touch->cpu_budget.has_value());

  auto plate = profile_for("GruvelPlate.vst3");
  ASSERT_TRUE(plate.has_value());
  EXPECT_EQ(plate->cpu_budget, 40);
  EXPECT_TRUE(plate->why->ends_with("40 % is a regression guard until then."));

  EXPECT_FALSE(profile_for("gruvel.vst3").has_value());
  EXPECT_FALSE(profile_for("Gain.vst3").has_value());
  EXPECT_FALSE(profile_for("").has_value());
}

}  // namespace
}  // namespace korvel
