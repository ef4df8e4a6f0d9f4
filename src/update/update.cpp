#include "update/update.h"

#include <cstdlib>
#include <iostream>

#include <fmt/format.h>

#include "common/build_info.h"
#include "common/utf8.h"
#include "update/fetch.h"
#include "update/manifest.h"

namespace korvel::update {

namespace {

int failed(const Context& c, const std::string& message) {
  *c.err << "korvel: " << message << '\n';
  c.err->flush();
  return 2;
}

}  // namespace

std::string default_manifest() { return fmt::format("{}/downloads/korvel-verify/latest.json", kDefaultPortal); }

int run(const std::vector<std::string>& args, const Context& c) {
  bool check = false, apply = false;
  std::optional<std::string> manifest_arg;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--check") {
      check = true;
    } else if (args[i] == "--apply") {
      apply = true;
    } else if (args[i] == "--manifest") {
      if (i + 1 >= args.size()) return failed(c, "--manifest needs a value");
      manifest_arg = args[++i];
    } else {
      return failed(c, fmt::format("unknown option {}", args[i]));
    }
  }
  const std::string source = manifest_arg ? *manifest_arg : c.manifest_env ? *c.manifest_env : default_manifest();

  auto text = fetch(source);
  if (!text) return failed(c, fmt::format("cannot read the release manifest: {}", text.message()));
  if (!is_utf8(*text)) return failed(c, "cannot read the release manifest: the manifest is not text");
  auto manifest = parse_manifest(*text);
  if (!manifest) return failed(c, manifest.message());
  const Manifest& m = *manifest;

  std::ostream& out = *c.out;
  out << fmt::format("korvel {}\n", kVersion);
  if (!(*parse_version(m.version) > *parse_version(kVersion))) {
    out << fmt::format("up to date (latest is {}).\n", m.version);
    return 0;
  }
  out << fmt::format("latest {}{}\n", m.version, m.released.empty() ? "" : fmt::format(" (released {})", m.released));
  for (const auto& note : m.notes) out << fmt::format("  - {}\n", note);
  if (!apply) {
    out << fmt::format("update available: run `korvel update --apply` to install {}.\n", m.version);
    return check ? 1 : 0;
  }
  out.flush();
  if (auto installed = apply_update(source, m, c.locate); !installed) return failed(c, installed.message());
  out << fmt::format("updated to {}.\n", m.version);
  return 0;
}

int command(const std::vector<std::string>& args) {
  Context c;
  if (const char* env = std::getenv("KORVEL_UPDATE_MANIFEST")) c.manifest_env = env;
  c.out = &std::cout;
  c.err = &std::cerr;
  const int status = run(args, c);
  std::cout.flush();
  return status;
}

}  // namespace korvel::update
