// korvel's own checks of a `.clap`: the module loads through its entry and factory, then the
// conformance checks of one of its plug-ins, each part one check of the outcome.
#include <fmt/format.h>

#include "host/clap/conformance.h"
#include "host/clap/module.h"
#include "host/clap/checks.h"

namespace korvel::format {

Outcome clap_checks(const std::filesystem::path& bundle, const std::string& class_id) {
  Outcome o;
  o.engine = "builtin";
  const auto module = host::clap::load_clap(bundle);
  if (!module) {
    o.checks.push_back({"module", false, module.message()});
    return o;
  }
  const auto& plugins = (*module)->plugins;
  o.checks.push_back({"module", true,
                      fmt::format("clap {}.{}.{}, {} plug-in{}", (*module)->version.major, (*module)->version.minor,
                                  (*module)->version.revision, plugins.size(), plugins.size() == 1 ? "" : "s")});
  const std::string id = !class_id.empty() ? class_id : plugins.empty() ? std::string() : plugins.front().id;
  for (const host::clap::ConformanceCheck& part : host::clap::clap_conformance_checks(*module, id)) {
    std::string detail;
    for (const std::string& finding : part.findings) detail += (detail.empty() ? "" : "; ") + finding;
    o.checks.push_back({part.name, part.findings.empty(), part.findings.empty() ? part.confirms : detail});
  }
  return o;
}

}  // namespace korvel::format
