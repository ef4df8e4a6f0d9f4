#include "inspect/signature.h"

#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "common/utf8.h"
#include "platform/process.h"

namespace korvel::signature {

namespace {

// Both tools answer from local files; the limit only keeps a stuck tool from
// holding up a check.
constexpr double kToolSeconds = 60;

// `xcrun` exits with 72 when the developer tools cannot find the stapler.
constexpr int kNoStapler = 72;

std::optional<bool> stapled(const std::filesystem::path& bundle) {
  platform::ToolOptions options;
  options.timeout_seconds = kToolSeconds;
  const auto run = platform::run_tool({"xcrun", "stapler", "validate", bundle.string()}, options);
  if (!run.started || run.signal != 0 || run.timed_out || run.status == kNoStapler) return std::nullopt;
  return run.status == 0;
}

}  // namespace

Signature parse_codesign(std::string_view text) {
  Signature s;
  s.is_signed = true;
  for (std::string_view line : split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (starts_with(line, "Authority=")) {
      if (!s.identity) s.identity = std::string(line.substr(10));
    } else if (starts_with(line, "TeamIdentifier=")) {
      const auto value = line.substr(15);
      if (value == "not set")
        s.team.reset();
      else
        s.team = std::string(value);
    } else if (starts_with(line, "Signature=adhoc")) {
      s.ad_hoc = true;
    } else if (starts_with(line, "CodeDirectory")) {
      if (line.find("adhoc") != std::string_view::npos) s.ad_hoc = true;
      if (line.find("runtime") != std::string_view::npos) s.hardened_runtime = true;
    }
  }
  return s;
}

Signature read(const std::filesystem::path& bundle) {
  platform::ToolOptions options;
  options.timeout_seconds = kToolSeconds;
  const auto run = platform::run_tool({"codesign", "-dvv", bundle.string()}, options);
  // codesign writes its description to standard error.
  const std::string text = utf8_lossy(run.err);
  if (!run.succeeded() || text.find("code object is not signed") != std::string::npos) return Signature{};
  Signature s = parse_codesign(text);
  s.ticket_stapled = stapled(bundle);
  return s;
}

std::string describe(const Signature& s) {
  if (!s.is_signed) return "unsigned";
  std::vector<std::string> parts;
  if (s.ad_hoc) {
    parts.push_back("ad hoc signature (not a Developer ID)");
  } else {
    parts.push_back(s.identity.value_or("signed"));
    if (s.team) parts.push_back(fmt::format("team {}", *s.team));
  }
  parts.push_back(s.hardened_runtime ? "hardened runtime on" : "hardened runtime off");
  if (s.ticket_stapled) parts.push_back(*s.ticket_stapled ? "notarisation ticket stapled" : "no notarisation ticket stapled");
  return fmt::format("{}", fmt::join(parts, ", "));
}

Json json(const Signature& s) {
  const auto text_or_null = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  return {{"ad_hoc", s.ad_hoc},
          {"hardened_runtime", s.hardened_runtime},
          {"identity", text_or_null(s.identity)},
          {"signed", s.is_signed},
          {"team", text_or_null(s.team)},
          {"text", describe(s)},
          {"ticket_stapled", s.ticket_stapled ? Json(*s.ticket_stapled) : Json(nullptr)}};
}

}  // namespace korvel::signature
