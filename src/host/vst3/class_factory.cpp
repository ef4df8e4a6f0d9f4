// The "class factory" check: the bundle is loaded in this process (so only
// ever in a scenario child) and its audio classes are looked over.
#include <algorithm>

#include <fmt/format.h>

#include "common/text.h"
#include "host/vst3/module.h"
#include "host/vst3/checks.h"

namespace korvel::format {

Result<std::string> factory_classes(const std::vector<host::vst3::ClassInfo>& classes) {
  for (size_t i = 0; i < classes.size(); ++i) {
    const auto& c = classes[i];
    if (std::all_of(c.cid.begin(), c.cid.end(), [](std::uint8_t b) { return b == 0; }))
      return error(fmt::format("class {} has an all-zero id", i + 1));
    if (trim(c.name).empty()) return error(fmt::format("class {} has no name", i + 1));
    for (size_t k = 0; k < i; ++k)
      if (classes[k].cid == c.cid) return error(fmt::format("class \"{}\" repeats an earlier class id", c.name));
  }
  if (classes.empty()) return error("the factory lists no audio class");
  return fmt::format("{} audio class{}", classes.size(), classes.size() == 1 ? "" : "es");
}

Result<std::string> class_factory(const std::filesystem::path& bundle) {
  const auto module = host::vst3::load(bundle);
  if (!module) return error(fmt::format("the factory would not load: {}", module.message()));
  return factory_classes(host::vst3::classes(**module));
}

}  // namespace korvel::format
