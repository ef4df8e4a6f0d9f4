// reportgen::badge_svg: the widths of the worked example, the exact lines, the refusal and escaping.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/text.h"
#include "report/journal_samples.h"
#include "report/reportgen.h"

namespace korvel::reportgen {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

Json passing_report() {
  auto r = build(samples::passing_journal(), {});
  EXPECT_TRUE(r.ok());
  return *r;
}

TEST(Badge, VerifiedIs392WideAndTestedIs378) {
  const Json r = passing_report();
  ASSERT_EQ(r["badge"]["text"], "tier 1 · VST3 Linux · 01234567");  // 30 characters
  const struct {
    bool tested;
    const char* label;
    int width, divider, text_x;
  } cases[] = {{false, "Korvel Verified", 392, 152, 164}, {true, "Korvel Tested", 378, 138, 150}};
  for (const auto& c : cases) {
    auto svg = badge_svg(r, c.tested);
    ASSERT_TRUE(svg.ok()) << svg.message();
    const std::string name = fmt::format("{}, tier 1 · VST3 Linux · 01234567", c.label);
    const std::vector<std::string> expected = {
        fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"32\" viewBox=\"0 0 {0} 32\" "
                    "role=\"img\" aria-label=\"{1}\">",
                    c.width, name),
        fmt::format("<title>{}</title>", name),
        fmt::format("<desc>{}: Gain 1.0.0, run {}, bundle sha256 {}. A local run: not a certified release run.</desc>",
                    c.label, r["run_id"].get<std::string>(), r["bundle_hash"].get<std::string>()),
        fmt::format("<rect x=\"1\" y=\"1\" width=\"{}\" height=\"30\" rx=\"15\" fill=\"#121110\" stroke=\"#3fb8a9\" "
                    "stroke-width=\"2\"/>",
                    c.width - 2),
        "<circle cx=\"17\" cy=\"16\" r=\"10\" fill=\"#3fb8a9\"/>",
        "<path d=\"M12 16.5l3.4 3.4L22 13\" fill=\"none\" stroke=\"#1a1917\" stroke-width=\"2.4\" "
        "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>",
        fmt::format("<text x=\"34\" y=\"20.5\" font-family=\"'IBM Plex Mono',Menlo,monospace\" font-size=\"12\" "
                    "font-weight=\"600\" fill=\"#3fb8a9\" letter-spacing=\".5\">{}</text>",
                    c.label),
        fmt::format("<line x1=\"{0}\" y1=\"7\" x2=\"{0}\" y2=\"25\" stroke=\"#2a2825\"/>", c.divider),
        fmt::format("<text x=\"{}\" y=\"20.5\" font-family=\"'IBM Plex Mono',Menlo,monospace\" font-size=\"12\" "
                    "fill=\"#e6e1d3\">tier 1 · VST3 Linux · 01234567</text>",
                    c.text_x),
        "</svg>",
        ""};
    EXPECT_EQ(split(*svg, '\n'), expected);
  }
}

TEST(Badge, WidthCountsCharactersNotBytes) {
  Json r = passing_report();
  r["badge"]["text"] = "ééééé";  // 5 characters, 10 bytes: ceil(36.0) = 36
  auto svg = badge_svg(r, false);
  ASSERT_TRUE(svg.ok());
  EXPECT_THAT(*svg, HasSubstr("width=\"212\""));  // 108 + 36 + 68
  r["badge"]["text"] = "x";                        // ceil(7.2) = 8
  EXPECT_THAT(*badge_svg(r, false), HasSubstr("width=\"184\""));
}

TEST(Badge, RefusedForARunThatDidNotPass) {
  auto failing = build(samples::failing_journal(), {});
  ASSERT_TRUE(failing.ok());
  auto svg = badge_svg(*failing, false);
  ASSERT_FALSE(svg.ok());
  EXPECT_EQ(svg.message(), "no badge: Gain did not pass (1 of 6 tests failed)");
  EXPECT_EQ(badge_svg(Json::object(), true).message(), "no badge: the run did not pass (– of – tests failed)");
  Json text_true = passing_report();
  text_true["verdict"]["passed"] = "true";
  EXPECT_FALSE(badge_svg(text_true, false).ok());
}

TEST(Badge, ValuesAreEscaped) {
  Json r = passing_report();
  r["product"]["name"] = R"(<Tom's "Gain" & co>)";
  r["badge"]["text"] = "a<b>&\"'";
  auto svg = badge_svg(r, false);
  ASSERT_TRUE(svg.ok());
  EXPECT_THAT(*svg, HasSubstr("aria-label=\"Korvel Verified, a&lt;b&gt;&amp;&quot;&#39;\">"));
  EXPECT_THAT(*svg, HasSubstr("<desc>Korvel Verified: &lt;Tom&#39;s &quot;Gain&quot; &amp; co&gt; 1.0.0, run "));
  EXPECT_THAT(*svg, HasSubstr(">a&lt;b&gt;&amp;&quot;&#39;</text>"));
  EXPECT_THAT(*svg, Not(HasSubstr("<b>")));
}

}  // namespace
}  // namespace korvel::reportgen
