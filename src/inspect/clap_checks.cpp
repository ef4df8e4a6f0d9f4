// korvel's own checks of a `.clap`: the module loads through its entry and factory, then the
// conformance checks of one of its plug-ins, each part one check of the outcome.
#include <fmt/format.h>

#include "host/clap/conformance.h"
#include "host/clap/module.h"
#include "inspect/validator.h"

namespace korvel::format {

namespace {

// What a part that found nothing confirms.
std::string confirmed(const std::string& part) {
  if (part == "descriptor") return "id, name and one main category among the features";
  if (part == "parameters") return "ids unique and stable, min <= default <= max, texts read back";
  if (part == "state") return "saved, loaded and saved again: the same bytes";
  if (part == "lifecycle") return "activate, start, process, stop, reset and deactivate in every allowed order";
  if (part == "threads") return "every host call on a thread the format allows";
  return "made";
}

}  // namespace

Outcome clap_checks(const std::filesystem::path& bundle, const std::string& class_id) {
  Outcome o;
  o.engine = "builtin";
  const auto module = host::load_clap(bundle);
  if (!module) {
    o.checks.push_back({"module", false, module.message()});
    return o;
  }
  const auto& plugins = (*module)->plugins;
  o.checks.push_back({"module", true,
                      fmt::format("clap {}.{}.{}, {} plug-in{}", (*module)->version.major, (*module)->version.minor,
                                  (*module)->version.revision, plugins.size(), plugins.size() == 1 ? "" : "s")});
  const std::string id = !class_id.empty() ? class_id : plugins.empty() ? std::string() : plugins.front().id;
  for (const host::ConformanceCheck& part : host::clap_conformance_checks(*module, id)) {
    std::string detail;
    for (const std::string& finding : part.findings) detail += (detail.empty() ? "" : "; ") + finding;
    o.checks.push_back({part.name, part.findings.empty(), part.findings.empty() ? confirmed(part.name) : detail});
  }
  return o;
}

}  // namespace korvel::format
