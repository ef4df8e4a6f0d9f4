#include <system_error>

#include <fmt/format.h>

#include "common/build_info.h"
#include "host/format.h"
#include "inspect/discovery.h"
#include "pack/pack.h"
#include "platform/process_id.h"
#include "portal/submit.h"

namespace korvel::portal {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool has_extension(const fs::path& p, const char* ext) { return lower(p.extension().string()) == ext; }

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

Result<Prepared> prepare(const fs::path& input) {
  std::error_code ec;
  if (!fs::exists(input, ec)) return error(fmt::format("{} does not exist", input.string()));
  const auto temp_root = fs::temp_directory_path(ec);
  if (ec) return error(ec.message());
  auto temp = pack::fresh_folder(temp_root / fmt::format("korvel-submit-{}", platform::process_id()));
  if (!temp) return error(temp.message());
  Prepared prepared;
  prepared.temps.push_back(std::move(*temp));
  const fs::path folder = prepared.temps.front().path();

  fs::path bundle;
  const bool is_folder = fs::is_directory(input, ec);
  if (!is_folder && has_extension(input, ".zip")) {
    prepared.zip = input;
    prepared.name = lower(input.stem().string());
    return prepared;
  }
  if (!is_folder && has_extension(input, ".korvel")) {
    auto opened = pack::open(input);
    if (!opened) return error(opened.message());
    const Json manifest = opened->manifest;
    const auto problems = opened->problems;
    const fs::path staging = opened->staging.path();
    prepared.temps.push_back(std::move(opened->staging));
    if (!problems.empty()) {
      std::string joined;
      for (const auto& p : problems) joined += (joined.empty() ? "" : "; ") + p;
      return error(fmt::format("the pack does not verify: {}", joined));
    }
    const Json& targets = manifest["targets"];
    if (targets.empty()) return error("the pack has no targets");
    const Json& first = targets[0];
    if (!first.is_object() || !first.contains("path") || !first["path"].is_string())
      return error("the pack's target has no path");
    bundle = staging / first["path"].get<std::string>();
    prepared.name = manifest.contains("name") && manifest["name"].is_string() ? manifest["name"].get<std::string>()
                                                                              : lower(input.stem().string());
  } else if (is_folder) {
    // The portal takes the formats it accepts: a folder's plug-ins of others are not sent.
    auto bundles = inspect::bundles_in(without_trailing_slashes(input.string()), 2);
    std::erase_if(bundles, [](const fs::path& b) {
      const host::Format* format = host::format_of(b);
      return format == nullptr || !format->can.portal;
    });
    if (bundles.empty()) return error(fmt::format("no .vst3 bundle in {}", input.string()));
    if (bundles.size() > 1) {
      std::string names;
      for (const auto& b : bundles) names += (names.empty() ? "" : ", ") + pack::folder_name(b);
      return error(fmt::format("{} .vst3 bundles in {}; send one: {}", bundles.size(), input.string(), names));
    }
    bundle = bundles.front();
    prepared.name = lower(fs::path(pack::folder_name(bundle)).stem().string());
  } else {
    return error(fmt::format("{} is not a .vst3 bundle, a folder, a .zip or a .korvel pack", input.string()));
  }

  prepared.zip = folder / fmt::format("{}.zip", fs::path(pack::folder_name(bundle)).stem().string());
  auto zipped = pack::bare_zip(bundle, prepared.zip);
  if (!zipped) return error(zipped.message());
  return prepared;
}

}  // namespace korvel::portal
