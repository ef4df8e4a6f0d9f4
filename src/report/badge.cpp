// reportgen::badge_svg: the "Korvel Verified" badge of a passing run.
#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "report/reportgen.h"
#include "report/values.h"

namespace korvel::reportgen {

namespace {

// Characters (code points) of a UTF-8 text: every byte that does not continue a sequence.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// ceil(characters × 7.2), in whole numbers so that 15 characters give exactly 108.
std::size_t text_width(std::string_view text) { return (characters(text) * 72 + 9) / 10; }

}  // namespace

Result<std::string> badge_svg(const Json& report, bool tested) {
  const Json& product = member(report, "product");
  const Json& verdict = member(report, "verdict");
  const Json& passed = member(verdict, "passed");
  if (!(passed.is_boolean() && passed.get<bool>())) {
    const Json& name = member(product, "name");
    return error(fmt::format("no badge: {} did not pass ({} of {} tests failed)",
                             name.is_string() ? name.get<std::string>() : std::string("the run"),
                             val(member(verdict, "tests_failed")), val(member(verdict, "tests_total"))));
  }
  const std::string label = tested ? "Korvel Tested" : "Korvel Verified";
  const std::string right = text_of(member(member(report, "badge"), "text"));
  const std::size_t l = text_width(label), r = text_width(right);
  const std::size_t width = l + r + 68;
  const std::size_t divider = l + 44;
  const std::size_t right_x = l + 56;

  const std::string description = fmt::format(
      "{}: {} {}, run {}, bundle sha256 {}. A local run: not a certified release run.", label,
      text_of(member(product, "name")), val(member(product, "version")), val(member(report, "run_id")),
      text_of(member(report, "bundle_hash")));
  const std::string name = esc(fmt::format("{}, {}", label, right));

  std::string svg;
  svg += fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"32\" viewBox=\"0 0 {} 32\" role=\"img\" "
      "aria-label=\"{}\">\n",
      width, width, name);
  svg += fmt::format("<title>{}</title>\n", name);
  svg += fmt::format("<desc>{}</desc>\n", esc(description));
  svg += fmt::format(
      "<rect x=\"1\" y=\"1\" width=\"{}\" height=\"30\" rx=\"15\" fill=\"#121110\" stroke=\"#3fb8a9\" "
      "stroke-width=\"2\"/>\n",
      width - 2);
  svg += "<circle cx=\"17\" cy=\"16\" r=\"10\" fill=\"#3fb8a9\"/>\n";
  svg +=
      "<path d=\"M12 16.5l3.4 3.4L22 13\" fill=\"none\" stroke=\"#1a1917\" stroke-width=\"2.4\" "
      "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n";
  svg += fmt::format(
      "<text x=\"34\" y=\"20.5\" font-family=\"'IBM Plex Mono',Menlo,monospace\" font-size=\"12\" "
      "font-weight=\"600\" fill=\"#3fb8a9\" letter-spacing=\".5\">{}</text>\n",
      esc(label));
  svg += fmt::format("<line x1=\"{}\" y1=\"7\" x2=\"{}\" y2=\"25\" stroke=\"#2a2825\"/>\n", divider, divider);
  svg += fmt::format(
      "<text x=\"{}\" y=\"20.5\" font-family=\"'IBM Plex Mono',Menlo,monospace\" font-size=\"12\" "
      "fill=\"#e6e1d3\">{}</text>\n",
      right_x, esc(right));
  svg += "</svg>\n";
  return svg;
}

}  // namespace korvel::reportgen
