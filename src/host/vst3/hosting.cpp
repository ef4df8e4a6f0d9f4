// What the host does with a VST3 bundle: loads it, tells whether it holds its code, and runs the
// format validator on it.
#include <fmt/format.h>

#include "host/hosting.h"
#include "host/vst3/bundle.h"
#include "host/vst3/checks.h"
#include "host/vst3/plugin.h"

namespace korvel::host::vst3 {

namespace {

namespace fs = std::filesystem;

// Wraps the loaded bundle in a Vst3Module and returns it as the general Module type that the
// Hosting table deals in.
Result<std::shared_ptr<const Module>> load_bundle(const fs::path& path) {
  auto loaded = load(path);
  if (!loaded) return error(loaded.message());
  return std::shared_ptr<const Module>(std::make_shared<Vst3Module>(std::move(*loaded)));
}

// Gives an empty Status when the code file is there. The error_code overloads turn a failed file
// lookup into "no" instead of an exception.
Status bundle_has_code(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return error(fmt::format("{} is a plain file, not a bundle", path.string()));
  const fs::path code = bundle_code_path(path);
  if (fs::is_regular_file(code, ec)) return {};
  // Rebuilds the path relative to the bundle for the message: code at
  // Amp.vst3/Contents/x86_64-linux/Amp.so is reported as Contents/x86_64-linux/Amp.so.
  const fs::path inside = fs::path("Contents") / code.parent_path().filename() / code.filename();
  return error(fmt::format("{} is a folder without {}", path.string(), inside.generic_string()));
}

// Looks only for a Contents folder, so a bundle lacking code for this system still passes here and
// is left for bundle_has_code to explain.
bool has_bundle_inside(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder / "Contents", ec);
}

format::Outcome bundle_conformance(const fs::path& path, const std::string&, const fs::path& kept) {
  return format::vst3_conformance(path, kept);
}

}  // namespace

extern const Format kFormat;
// A const at namespace scope is private to its source file unless declared extern first.
extern const Hosting kHosting;
constinit const Hosting kHosting = {
    .format = &kFormat,
    .load = load_bundle,
    .has_code = bundle_has_code,
    .looks_like = has_bundle_inside,
    .conformance = bundle_conformance,
    .end_modules = nullptr,
};

}  // namespace korvel::host::vst3
