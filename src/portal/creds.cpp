#include "portal/creds.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "common/files.h"
#include "platform/private_file.h"
#include "platform/process_id.h"
#include "portal/http.h"

namespace korvel::portal {

namespace {

const char* env_value(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

Json fresh_document() { return Json{{"servers", Json::object()}, {"version", 1}}; }

}  // namespace

std::filesystem::path config_dir() {
  if (const char* dir = env_value("KORVEL_CONFIG_DIR")) return dir;
  if (const char* xdg = env_value("XDG_CONFIG_HOME")) return std::filesystem::path(xdg) / "korvel";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : ".") / ".config" / "korvel";
}

std::filesystem::path cred_file() { return config_dir() / "credentials.json"; }

Json load_creds() {
  auto text = read_file(cred_file());
  if (!text) return fresh_document();
  Json doc = Json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("servers") || !doc["servers"].is_object())
    return fresh_document();
  return doc;
}

Status save_creds(const Json& doc) {
  const auto dir = config_dir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return error(fmt::format("{}: {}", dir.string(), ec.message()));
  if (auto err = platform::make_folder_private(dir)) return error(*err);

  const std::string text = json_indented(doc, false);
  const auto temp = dir / fmt::format("credentials.json.{}.tmp", platform::process_id());
  const NotedPending pending(temp);  // a stop in the middle leaves the old credentials and no temporary copy
  if (auto written = write_private(temp, text); !written) return error(fmt::format("{}: {}", temp.string(), written.message()));
  std::filesystem::rename(temp, dir / "credentials.json", ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return error(ec.message());
  }
  return {};
}

std::string iso_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", utc);
}

}  // namespace korvel::portal
