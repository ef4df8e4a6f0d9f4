#include "update/fetch.h"

#include <fmt/format.h>

#include "common/files.h"
#include "common/text.h"
#include "platform/process.h"

namespace korvel::update {

namespace {

Result<std::string> fetch_with_curl(std::string_view address) {
  std::vector<std::string> argv = {"curl", "-fsSL", "--max-time", "60"};
  // What comes over https may only be redirected to https: the manifest vouches
  // for the download's digest, so it must not be open to a plain-text detour.
  if (starts_with(address, "https://")) {
    argv.push_back("--proto-redir");
    argv.push_back("=https");
  }
  argv.emplace_back(address);
  platform::ToolOptions options;
  options.timeout_seconds = 90;  // curl stops itself after 60 s; this is only a backstop
  const platform::ToolRun run = platform::run_tool(argv, options);
  if (!run.started) return error(fmt::format("curl would not start: {}", run.start_error));
  if (!run.succeeded()) return error(fmt::format("could not fetch {}: {}", address, trim(run.err)));
  return run.out;
}

}  // namespace

Result<std::string> fetch(std::string_view source) {
  if (starts_with(source, "file://")) return read_file(std::string(source.substr(7)));
  if (starts_with(source, "http://") || starts_with(source, "https://")) return fetch_with_curl(source);
  return read_file(std::string(source));
}

std::string resolve_url(std::string_view manifest_source, std::string_view url) {
  if (url.find("://") != std::string_view::npos || starts_with(url, "/")) return std::string(url);
  const auto slash = manifest_source.rfind('/');
  if (slash == std::string_view::npos) return std::string(url);
  return fmt::format("{}/{}", manifest_source.substr(0, slash), url);
}

}  // namespace korvel::update
