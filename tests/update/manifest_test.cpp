#include "update/manifest.h"

#include <gtest/gtest.h>

#include "update/fetch.h"

namespace korvel::update {
namespace {

const std::string kSha(64, 'a');

TEST(ParseVersion, ThreeWholeNumbersWithAnOptionalSuffix) {
  struct Case { const char* text; std::optional<Version> want; } cases[] = {
      {"0.2.0", Version{0, 2, 0}},
      {"0.10.0", Version{0, 10, 0}},
      {"0.3.0-beta.1", Version{0, 3, 0}},
      {"1.2.3+build.7", Version{1, 2, 3}},
      {"01.002.3", Version{1, 2, 3}},
      {"0.3", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1..3", std::nullopt},
      {"v1.2.3", std::nullopt},
      {" 1.2.3", std::nullopt},
      {"1.2.3 ", std::nullopt},
      {"1.-2.3", std::nullopt},
      {"1.2.x", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999.0.0", std::nullopt},  // does not fit a whole number
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << c.text;
  EXPECT_GT(*parse_version("0.10.0"), *parse_version("0.2.0"));
  EXPECT_GT(*parse_version("1.0.0"), *parse_version("0.99.99"));
  EXPECT_EQ(*parse_version("0.2.0-rc.1"), *parse_version("0.2.0"));
}

TEST(ParseManifest, ReadsEveryMember) {
  const std::string text = R"({"schema_version": 1, "version": "0.3.0-beta.1", "released": "2025-06-01",
    "notes": ["faster", 7, null, "smaller"],
    "targets": {"macos-arm64": {"url": "m.zip", "sha256": ")" + kSha + R"("},
                "linux-x86_64": {"url": "https://x/l.zip", "sha256": ")" + std::string(64, 'F') + R"(", "size": 1234}}})";
  auto m = parse_manifest(text);
  ASSERT_TRUE(m.ok()) << m.message();
  EXPECT_EQ(m->version, "0.3.0-beta.1");
  EXPECT_EQ(m->released, "2025-06-01");
  EXPECT_EQ(m->notes, (std::vector<std::string>{"faster", "smaller"}));
  ASSERT_EQ(m->targets.size(), 2u);
  EXPECT_EQ(m->targets[0].first, "linux-x86_64");  // key order
  const Target* linux_build = m->target("linux-x86_64");
  ASSERT_NE(linux_build, nullptr);
  EXPECT_EQ(linux_build->url, "https://x/l.zip");
  EXPECT_EQ(linux_build->sha256, std::string(64, 'f'));
  EXPECT_EQ(linux_build->size, 1234u);
  EXPECT_EQ(m->target("windows-x86_64"), nullptr);

  auto bare = parse_manifest(R"({"schema_version": 1, "version": "1.0.0", "released": 5, "notes": "x", "targets": {}})");
  ASSERT_TRUE(bare.ok()) << bare.message();
  EXPECT_EQ(bare->released, "");
  EXPECT_TRUE(bare->notes.empty());
  EXPECT_TRUE(bare->targets.empty());
}

TEST(ParseManifest, RefusesInTheOrderTheMembersAreChecked) {
  const std::string good_target = R"({"url": "k.zip", "sha256": ")" + kSha + R"("})";
  const auto with = [](const std::string& schema, const std::string& version, const std::string& targets) {
    return R"({"schema_version": )" + schema + R"(, "version": )" + version + R"(, "targets": )" + targets + "}";
  };
  struct Case { std::string text; std::string message; } cases[] = {
      {with("2", "\"x\"", "5"), "the manifest has no schema_version 1"},
      {with("1.0", "\"0.3.0\"", "{}"), "the manifest has no schema_version 1"},
      {with("\"1\"", "\"0.3.0\"", "{}"), "the manifest has no schema_version 1"},
      {R"({"version": "0.3.0", "targets": {}})", "the manifest has no schema_version 1"},
      {"[1]", "the manifest has no schema_version 1"},
      {with("1", "3", "{}"), "the manifest has no version"},
      {R"({"schema_version": 1, "targets": {}})", "the manifest has no version"},
      {with("1", "\"0.3\"", "5"), "the manifest's version \"0.3\" is not x.y.z"},
      {with("1", "\"0.3.0\"", "[]"), "the manifest has no targets"},
      {R"({"schema_version": 1, "version": "0.3.0"})", "the manifest has no targets"},
      {with("1", "\"0.3.0\"", R"({"a": {"sha256": "zz"}, "b": )" + good_target + "}"), "target a has no url"},
      {with("1", "\"0.3.0\"", R"({"a": "k.zip"})"), "target a has no url"},
      {with("1", "\"0.3.0\"", R"({"a": {"url": "k.zip", "sha256": 5}})"), "target a has no sha256"},
      {with("1", "\"0.3.0\"", R"({"b": )" + good_target + R"(, "a": {"url": "k.zip", "sha256": ")" +
                                  std::string(63, 'a') + R"("}})"),
       "target a has a sha256 that is not 64 hex digits"},
      {with("1", "\"0.3.0\"", R"({"a": {"url": "k.zip", "sha256": ")" + std::string(63, 'a') + R"(g"}})"),
       "target a has a sha256 that is not 64 hex digits"},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.text);
    ASSERT_FALSE(m.ok()) << c.text;
    EXPECT_EQ(m.message(), c.message) << c.text;
  }

  auto broken = parse_manifest("{\"schema_version\": ");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.message().rfind("the manifest is not JSON: parse error at line 1, column 20", 0), 0u)
      << broken.message();
}

TEST(ResolveUrl, RelativeUrlsSitBesideTheManifest) {
  struct Case { const char* source; const char* url; const char* want; } cases[] = {
      {"https://portal.korvel.dev/downloads/korvel-verify/latest.json", "korvel-0.3.0.zip",
       "https://portal.korvel.dev/downloads/korvel-verify/korvel-0.3.0.zip"},
      {"https://h/d/latest.json", "http://mirror/k.zip", "http://mirror/k.zip"},
      {"https://h/d/latest.json", "file:///srv/k.zip", "file:///srv/k.zip"},
      {"https://h/d/latest.json", "/srv/k.zip", "/srv/k.zip"},
      {"file:///srv/rel/latest.json", "sub/k.zip", "file:///srv/rel/sub/k.zip"},
      {"/srv/rel/latest.json", "k.zip", "/srv/rel/k.zip"},
      {"latest.json", "k.zip", "k.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_url(c.source, c.url), c.want) << c.source << " + " << c.url;
}

}  // namespace
}  // namespace korvel::update
