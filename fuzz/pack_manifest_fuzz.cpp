// The manifest.json of a .korvel pack anyone can send, verified against an unpacked pack that
// holds one bundle and a link that leads out of it. Whatever the manifest names, verifying it
// looks only inside the pack.
#include <filesystem>
#include <string>

#include "common/json.h"
#include "fuzz.h"
#include "pack/pack.h"

using korvel::fuzz::require;
namespace fs = std::filesystem;

namespace {

// The unpacked pack: targets/Gain.vst3/Contents/x86_64-linux/Gain.so, and "out" linking to its parent.
const fs::path& unpacked() {
  static const fs::path root = [] {
    static korvel::pack::Staging staging = korvel::pack::tmp("fuzz").value();
    const fs::path bundle = staging.path() / "targets" / "Gain.vst3";
    fs::create_directories(bundle / "Contents" / "x86_64-linux");
    std::FILE* so = std::fopen((bundle / "Contents" / "x86_64-linux" / "Gain.so").c_str(), "w");
    std::fputs("\x7f" "ELF", so);
    std::fclose(so);
    fs::create_directory_symlink("..", staging.path() / "out");
    return fs::canonical(staging.path());
  }();
  return root;
}

bool within(const fs::path& root, const fs::path& place) {
  auto r = root.begin();
  for (auto p = place.begin(); r != root.end(); ++r, ++p)
    if (p == place.end() || *p != *r) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& root = unpacked();
  const auto manifest = korvel::pack::read_manifest(korvel::fuzz::text(data, size));
  if (!manifest) {
    require(!manifest.message().empty(), "a refused manifest says why");
    return 0;
  }
  const auto problems = korvel::pack::verify(*manifest, root);
  require(problems.size() <= (*manifest)["targets"].size(), "at most one problem per target");
  for (const auto& target : (*manifest)["targets"]) {
    if (!target.is_object() || !target.contains("path") || !target["path"].is_string()) continue;
    const auto place = korvel::pack::inside(root, target["path"].get<std::string>());
    if (place) require(within(root, fs::weakly_canonical(*place)), "a target's place is inside the pack");
  }
  return 0;
}
