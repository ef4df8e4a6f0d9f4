#include <cerrno>
#include <cmath>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "common/build_info.h"
#include "common/text.h"
#include "common/utf8.h"
#include "platform/process.h"
#include "platform/process_id.h"
#include "portal/http.h"

namespace korvel::portal {

namespace {

// Removes the temporary body file however the request ends.
struct BodyFile {
  std::filesystem::path path;
  ~BodyFile() {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

long whole_seconds(std::chrono::duration<double> timeout) {
  const double s = std::floor(timeout.count());
  return s < 1 ? 1 : static_cast<long>(s);
}

}  // namespace

std::string cfg_quote(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  out += '"';
  return out;
}

std::string curl_config(const Url& url, std::string_view method, const std::string& full_path, const Headers& headers,
                        const std::filesystem::path& body_file, std::chrono::duration<double> timeout) {
  std::string cfg = "silent\nshow-error\ninclude\n";
  cfg += fmt::format("max-time = {}\n", whole_seconds(timeout));
  cfg += "request = " + cfg_quote(method) + "\n";
  cfg += "url = " + cfg_quote(url.origin() + full_path) + "\n";
  cfg += "header = " + cfg_quote(fmt::format("User-Agent: korvel/{}", kVersion)) + "\n";
  cfg += "header = \"Accept: application/json\"\n";
  cfg += "header = \"Expect:\"\n";
  for (const auto& [name, value] : headers) cfg += "header = " + cfg_quote(name + ": " + value) + "\n";
  if (!body_file.empty()) cfg += "data-binary = " + cfg_quote("@" + body_file.string()) + "\n";
  return cfg;
}

Result<Resp> request_curl(const Url& url, std::string_view method, const std::string& full_path, const Headers& headers,
                          const Body& body, std::chrono::duration<double> timeout) {
  BodyFile temp;
  std::filesystem::path body_file;
  if (body.kind == Body::Kind::file) {
    // curl reads a file it cannot open as an empty body and sends that: refuse first.
    std::ifstream probe(body.file, std::ios::binary);
    std::error_code ec;
    if (!probe || std::filesystem::is_directory(body.file, ec))
      return error(fmt::format("{}: {}", body.file.string(),
                               std::generic_category().message(probe ? EISDIR : (errno ? errno : ENOENT))));
    body_file = body.file;
  } else if (body.kind == Body::Kind::bytes) {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) return error(ec.message());
    body_file = dir / fmt::format("korvel-req-{}-{}", platform::process_id(), body.bytes.size());
    if (auto written = write_private(body_file, body.bytes); !written) return error(written.message());
    temp.path = body_file;
  }

  platform::ToolOptions options;
  options.input = curl_config(url, method, full_path, headers, body_file, timeout);
  // curl's own max-time ends the exchange; this only guards against a curl that hangs.
  options.timeout_seconds = static_cast<double>(whole_seconds(timeout)) + 30;
  const auto run = platform::run_tool({"curl", "--config", "-"}, options);
  if (!run.started) return error(fmt::format("curl is needed for https:// and could not start: {}", run.start_error));
  if (!run.succeeded()) return error(fmt::format("cannot reach {}: {}", url.origin(), trim(utf8_lossy(run.err))));
  return parse_response(run.out, Mode::curl);
}

}  // namespace korvel::portal
