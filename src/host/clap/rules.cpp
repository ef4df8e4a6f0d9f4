#include "host/clap/rules.h"

#include <array>
#include <tuple>

#include <fmt/format.h>

namespace korvel::host::clap {

namespace {

constexpr clap::Version kFirst{1, 0, 0};
constexpr clap::Version kNone{0, 0, 0};

// The headers' comments are the contract. clap.latency.changed, from 1.0.0 to 1.2.1
// (include/clap/ext/latency.h): "The latency is only allowed to change if the plugin is
// deactivated. If the plugin is activated, call host->request_restart()", annotated
// [main-thread]. From 1.2.2 (ChangeLog.md, "Changes in 1.2.2": "latency.h: adjust latency
// extension requirements"): "The latency is only allowed to change during plugin->activate.
// If the plugin is activated, call host->request_restart()", annotated
// [main-thread & being-activated]. Being activated counts as deactivated under the older
// rule: the plug-in is not active until activate returns.
constexpr std::array<ClapRuleSpan, 8> kRules = {{
    {kFirst, kNone, "an id, a name and a main category"},
    {kFirst, kNone, "parameter ids unique and stable, min <= default <= max"},
    {kFirst, kNone, "a saved state loads and saves again the same"},
    {kFirst, kNone, "the lifecycle's allowed orders"},
    {kFirst, kNone, "each host function on the threads its annotation names"},
    {kFirst, {1, 2, 2}, "only while deactivated or being activated"},
    {{1, 2, 2}, kNone, "only while being activated"},
    {kFirst, kNone, "a latency that changes while active asks for request_restart"},
}};

}  // namespace

const ClapRuleSpan& clap_rule(ClapRule rule) { return kRules[static_cast<std::size_t>(rule)]; }

bool older(const clap::Version& a, const clap::Version& b) {
  return std::tie(a.major, a.minor, a.revision) < std::tie(b.major, b.minor, b.revision);
}

bool holds(ClapRule rule, clap::Version declared) {
  const ClapRuleSpan& span = clap_rule(rule);
  const bool open = span.until.major == 0 && span.until.minor == 0 && span.until.revision == 0;
  return !older(declared, span.since) && (open || older(declared, span.until));
}

std::string version_text(const clap::Version& version) {
  return fmt::format("{}.{}.{}", version.major, version.minor, version.revision);
}

clap::Version declared_version(const clap::Version& entry, const clap::Version& descriptor) {
  return older(descriptor, entry) ? descriptor : entry;
}

}  // namespace korvel::host::clap
