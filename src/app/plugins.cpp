// The private home's plug-in folder: the bundle under test, and the user's own bundles that
// cannot be mistaken for it.
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "common/files.h"
#include "common/ascii.h"
#include "common/utf8.h"

namespace korvel::app {

namespace fs = std::filesystem;

namespace {

// Whether the bundle's moduleinfo.json lists a class with this id (hex, either case). A bundle
// without one, or with one that does not read, declares nothing.
bool declares_class(const fs::path& bundle, const std::string& class_id) {
  if (class_id.empty()) return false;
  for (const fs::path& info : {bundle / "Contents" / "Resources" / "moduleinfo.json", bundle / "Contents" / "moduleinfo.json"}) {
    auto text = read_file(info);
    if (!text) continue;
    const Json j = Json::parse(utf8_lossy(*text), nullptr, false, true);
    if (!j.is_object() || !j.contains("Classes") || !j["Classes"].is_array()) return false;
    for (const Json& c : j["Classes"])
      if (c.is_object() && c.contains("CID") && c["CID"].is_string() &&
          same_ascii(c["CID"].get<std::string>(), class_id))
        return true;
    return false;
  }
  return false;
}

// The bundle's path as given, made absolute, without a trailing separator.
fs::path exact(const fs::path& bundle) {
  fs::path p = fs::absolute(bundle).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  return p;
}

}  // namespace

Status fill_plugin_folder(const fs::path& folder, const UnderTest& under_test, const fs::path& user_plugins) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return error(fmt::format("{}: {}", folder.string(), ec.message()));
  const fs::path bundle = exact(under_test.bundle);
  if (!bundle.empty() && bundle.has_filename()) {
    fs::create_directory_symlink(bundle, folder / bundle.filename(), ec);
    if (ec) return error(fmt::format("{}: {}", (folder / bundle.filename()).string(), ec.message()));
  }
  for (fs::directory_iterator it(user_plugins, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (name == bundle.filename() || declares_class(it->path(), under_test.class_id)) continue;
    std::error_code ignored;  // a user's bundle the test copy cannot see is no reason to fail
    fs::create_directory_symlink(it->path(), folder / name, ignored);
  }
  return {};
}

}  // namespace korvel::app
