// The release manifest `update` downloads: whatever it accepts has a version it can compare and,
// for every platform, a digest a download can be held against.
#include <string_view>

#include "fuzz.h"
#include "update/manifest.h"

using korvel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = korvel::fuzz::text(data, size);
  (void)korvel::update::parse_version(text);
  const auto manifest = korvel::update::parse_manifest(text);
  if (!manifest) {
    require(!manifest.message().empty(), "a refused manifest says why");
    return 0;
  }
  require(korvel::update::parse_version(manifest->version).has_value(), "the version is x.y.z");
  for (const auto& [platform, target] : manifest->targets) {
    require(target.sha256.size() == 64 &&
                target.sha256.find_first_not_of("0123456789abcdef") == std::string_view::npos,
            "every digest is 64 lower-case hex digits");
    const auto* found = manifest->target(platform);
    require(found != nullptr && found->sha256 == target.sha256, "every platform is found by its name");
  }
  return 0;
}
