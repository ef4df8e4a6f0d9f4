// korvel pack: a .korvel archive of bundles, or with --bare the bare zip of one
// bundle with its manifest beside it.
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "common/build_info.h"
#include "common/files.h"
#include "common/sha256.h"
#include "host/format.h"
#include "inspect/discovery.h"
#include "pack/pack.h"
#include "pack/report.h"

namespace korvel::pack {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPackUsage =
    "usage: korvel pack <bundle.vst3 | plug-in.clap | folder> --name <name> --version <x.y.z> [-o <file.korvel>]";
constexpr const char* kBareUsage =
    "usage: korvel pack <bundle.vst3 | plug-in.clap | folder> --bare [--name <name>] [--version <x.y.z>] [-o <file.zip>]";

struct PackArgs {
  std::optional<std::string> input, out, name, version;
  bool bare = false;
};

Result<PackArgs> read_pack_args(const std::vector<std::string>& args) {
  PackArgs out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::optional<std::string>* slot = nullptr;
    if (a == "-o" || a == "--out") slot = &out.out;
    else if (a == "--name") slot = &out.name;
    else if (a == "--version") slot = &out.version;
    if (slot) {
      if (i + 1 < args.size()) *slot = args[++i];
    } else if (a == "--bare") {
      out.bare = true;
    } else if (!a.empty() && a[0] == '-') {
      return error(fmt::format("unknown option {}", a));
    } else {
      out.input = a;
    }
  }
  return out;
}

std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// "Gain.vst3/" names the bundle Gain.vst3, as the shell's completion writes it.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string stem_of(const std::string& folder) { return fs::path(folder).stem().string(); }

// The bundles a path names: exactly one existing path, and a list that may be empty.
Result<std::vector<fs::path>> find_bundles(const std::string& input) {
  std::error_code ec;
  if (!fs::exists(input, ec)) return error(fmt::format("{} does not exist", input));
  auto bundles = inspect::bundles_in(without_trailing_slashes(input), 2);
  if (bundles.empty()) return error(fmt::format("no {} in {}", inspect::plugins_wanted(std::nullopt), input));
  return bundles;
}

int pack_archive(const PackArgs& a) {
  auto bundles = find_bundles(*a.input);
  if (!bundles) return complain(bundles.message());
  auto manifest = manifest_for(*bundles, *a.name, *a.version);
  if (!manifest) return complain(manifest.message());
  const std::string output = a.out ? *a.out : fmt::format("{}-{}.korvel", *a.name, *a.version);

  auto staging = tmp("stage");
  if (!staging) return complain(staging.message());
  for (const auto& bundle : *bundles) {
    const fs::path targets = staging->path() / "targets" / inspect::target_of(bundle);
    std::error_code ec;
    fs::create_directories(targets, ec);
    if (ec) return complain(ec.message());
    if (auto copied = run_tool({"cp", "-R", bundle.string(), targets.string()}, "cp"); !copied)
      return complain(copied.message());
  }
  const fs::path manifest_path = staging->path() / "manifest.json";
  if (auto written = write_file_atomic(manifest_path, json_indented(*manifest, false)); !written)
    return complain(written.message());

  std::error_code ec;
  const fs::path out = fs::absolute(output, ec);
  if (ec) return complain(ec.message());
  if (auto zipped = zip_into(out, {"manifest.json", "targets"}, staging->path()); !zipped)
    return complain(zipped.message());
  staging->remove();
  auto sha = sha256_file(out);
  if (!sha) return complain(sha.message());

  const auto& list = (*manifest)["targets"];
  fmt::print("packed {} target{}\n", list.size(), list.size() == 1 ? "" : "s");
  for (const auto& t : list) {
    const std::string path = t["path"].get<std::string>();
    fmt::print("  {:<{}}   {}\n", t["target"].get<std::string>(), host::target_width(), path.substr(path.rfind('/') + 1));
  }
  fmt::print("wrote {}\n", output);
  fmt::print("sha256 {}\n", *sha);
  return 0;
}

int pack_bare(const PackArgs& a) {
  auto bundles = find_bundles(*a.input);
  if (!bundles) return complain(bundles.message());
  if (bundles->size() > 1) return complain(fmt::format("--bare packs exactly one bundle; {} found", bundles->size()));
  const fs::path bundle = bundles->front();
  const std::string folder = folder_name(bundle);
  const std::string name = a.name ? *a.name : lower(stem_of(folder));
  const std::string output = a.out ? *a.out : fmt::format("{}.zip", stem_of(folder));

  auto manifest = manifest_for({bundle}, name, a.version);
  if (!manifest) return complain(manifest.message());
  auto zipped = bare_zip(bundle, output);
  if (!zipped) return complain(zipped.message());

  Json& m = *manifest;
  m["format"] = "korvel-bare-bundle";
  m["zip"] = Json{{"file", fs::path(output).filename().string()}, {"sha256", zipped->sha256}, {"size", zipped->size}};
  const std::string manifest_path = output + ".manifest.json";
  if (auto written = write_file_atomic(manifest_path, json_indented(m, false)); !written)
    return complain(written.message());

  fmt::print("packed 1 target\n");
  fmt::print("  {:<{}}   {}\n", inspect::target_of(bundle), host::target_width(), folder);
  fmt::print("wrote {}\n", output);
  fmt::print("wrote {}\n", manifest_path);
  fmt::print("bundle {}\n", m["targets"][0]["sha256"].get<std::string>());
  fmt::print("sha256 {}\n", zipped->sha256);
  return 0;
}

}  // namespace

int pack_command(const std::vector<std::string>& args) {
  auto a = read_pack_args(args);
  if (!a) return complain(a.message());
  if (a->bare) {
    if (!a->input) return complain(kBareUsage);
    return pack_bare(*a);
  }
  if (!a->input || !a->name || !a->version) return complain(kPackUsage);
  return pack_archive(*a);
}

}  // namespace korvel::pack
