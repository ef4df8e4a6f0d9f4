// What the host does with an LV2 bundle: loads it, tells whether it holds what korvel loads, and runs
// korvel's conformance checks on a plug-in of it. A folder named otherwise that holds manifest.ttl is
// a bundle as it is (the format's marker), never a misnamed one.
#include "host/hosting.h"
#include "host/lv2/adapter.h"
#include "host/lv2/bundle.h"
#include "host/lv2/checks.h"

namespace korvel::host::lv2 {

namespace {
namespace fs = std::filesystem;
}

extern const Format kFormat;
extern const Hosting kHosting;
constinit const Hosting kHosting = {
    .format = &kFormat,
    .load = load_bundle,
    .has_code = bundle_has_code,
    .looks_like = nullptr,
    .data_only = holds_data_only,
    .conformance = [](const fs::path& path, const std::string& class_id, const fs::path&) {
      return format::lv2_checks(path, class_id);
    },
    .end_modules = nullptr,
};

}  // namespace korvel::host::lv2
