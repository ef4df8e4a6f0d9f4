// korvel verify and korvel unpack: a pack checked against its manifest, and
// its targets copied out only when it verifies.
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "host/format.h"
#include "pack/pack.h"
#include "pack/report.h"

namespace korvel::pack {

namespace fs = std::filesystem;

namespace {

std::string text_of(const Json& j, const char* key, const std::string& fallback) {
  if (!j.is_object()) return fallback;
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

int verify_command(const std::vector<std::string>& args) {
  if (args.empty()) return complain("usage: korvel verify <file.korvel>");
  auto opened = open(args[0]);
  if (!opened) return complain(opened.message());
  opened->staging.remove();

  const Json& m = opened->manifest;
  fmt::print("{} {}\n", text_of(m, "name", "?"), text_of(m, "version", "?"));
  for (const auto& target : m["targets"]) {
    const std::string path = text_of(target, "path", "");
    bool failed = false;
    for (const auto& p : opened->problems)
      if (p.rfind(path, 0) == 0) failed = true;
    const Json signature = target.is_object() && target.contains("signature") ? target["signature"] : Json();
    const std::string named = text_of(target, "target", "");  // lined up with the others, unless there is none
    fmt::print("  {}  {:<{}}  {}\n", failed ? "FAIL" : "ok  ", named, named.empty() ? 0 : host::target_width(),
               text_of(signature, "text", ""));
  }
  for (const auto& p : opened->problems) fmt::print("  -> {}\n", p);
  return opened->problems.empty() ? 0 : 1;
}

int unpack_command(const std::vector<std::string>& args) {
  if (args.size() < 2) return complain("usage: korvel unpack <file.korvel> <folder>");
  auto opened = open(args[0]);
  if (!opened) return complain(opened.message());
  if (!opened->problems.empty()) {
    opened->staging.remove();
    for (const auto& p : opened->problems) complain(p);
    return complain("the pack does not verify; nothing was unpacked");
  }
  const fs::path folder = args[1];
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return complain(ec.message());
  if (auto copied = run_tool({"cp", "-R", (opened->staging.path() / "targets").string(), folder.string()}, "cp");
      !copied)
    return complain(copied.message());
  opened->staging.remove();
  fmt::print("unpacked to {}\n", folder.string());
  return 0;
}

}  // namespace korvel::pack
