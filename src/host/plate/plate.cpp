#include "host/plate/plate.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/files.h"
#include "common/ascii.h"
#include "common/text.h"
#include "common/utf8.h"
#include "host/plate/text.h"

namespace korvel::plate {

namespace fs = std::filesystem;

namespace {

std::optional<Json> plate_json_of(const fs::path& folder) {
  std::error_code ec;
  const fs::path file = folder / "plate.json";
  if (!fs::is_regular_file(file, ec) || ec) return std::nullopt;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size > kMaxPlateJson) return std::nullopt;
  auto text = read_file(file);
  if (!text || text->size() > kMaxPlateJson || !is_utf8(*text)) return std::nullopt;
  Json doc = Json::parse(*text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

bool names_class(const Json& hosted, std::string_view class_id, std::string_view class_name,
                 std::string_view class_vendor) {
  if (hosted.contains("id") && hosted["id"].is_string())
    return same_ascii(trim(hosted["id"].get_ref<const std::string&>()), class_id);
  if (hosted.contains("name") && hosted["name"].is_string()) {
    if (!same(hosted["name"].get_ref<const std::string&>(), class_name)) return false;
    return !(hosted.contains("vendor") && hosted["vendor"].is_string()) ||
           same(hosted["vendor"].get_ref<const std::string&>(), class_vendor);
  }
  return false;
}

// A JSON value as it is written, "null" for a missing key.
std::string written(const Json& doc, const char* key) {
  return doc.contains(key) ? doc[key].dump(-1, ' ', false, Json::error_handler_t::replace) : "null";
}

Result<std::string> drawing_text(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  const fs::path path = folder / name;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return error(fmt::format("the drawing {} is not in the plate's folder", name));
  if (!fs::is_regular_file(status)) return error(fmt::format("the drawing {} is not a file of the plate's folder", name));
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return error(fmt::format("the drawing {} could not be read as text", name));
  if (size > kMaxDrawing)
    return error(fmt::format("the drawing {} is {} bytes: a plate's drawing is at most {} KiB", name, size,
                             kMaxDrawing / 1024));
  auto text = read_file(path);
  if (!text || !is_utf8(*text)) return error(fmt::format("the drawing {} could not be read as text", name));
  return std::move(*text);
}

Result<std::vector<Control>> controls_of(const Json& doc) {
  std::vector<Control> controls;
  if (!doc.contains("controls") || doc["controls"].is_null()) return controls;
  const Json& list = doc["controls"];
  if (!list.is_array()) return error("plate.json: `controls` is not a list");
  if (list.size() > kMaxControls)
    return error(fmt::format("the plate has {} controls: a hosted plate has at most {}", list.size(), kMaxControls));
  std::set<std::string> ids;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& element = list[i];
    if (!element.is_object() || !element.contains("id") || !element["id"].is_string() ||
        element["id"].get_ref<const std::string&>().empty())
      return error(fmt::format("control {} has no id", i + 1));
    const std::string& id = element["id"].get_ref<const std::string&>();
    if (!ids.insert(id).second) return error(fmt::format("two controls have the id {}", json_quoted(id)));
    const Json* param = element.contains("param") ? &element["param"] : nullptr;
    if (param && param->is_number()) {
      if (!param->is_number_unsigned() || param->get<std::uint64_t>() > 4294967295ULL)
        return error(fmt::format("control {}: `param` {} is not a parameter id (a whole number)", json_quoted(id),
                                 param->dump()));
      controls.push_back({id, static_cast<std::uint32_t>(param->get<std::uint64_t>())});
    } else if (param && param->is_string()) {
      controls.push_back({id, param->get<std::string>()});
    } else {
      return error(fmt::format(
          "control {} names no parameter: `param` is the plug-in's parameter id (a number) or its title (a string)",
          json_quoted(id)));
    }
  }
  return controls;
}

}  // namespace

bool same(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

bool bare_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::optional<Found> find(const fs::path& parent, std::string_view class_id, std::string_view class_name,
                          std::string_view class_vendor) {
  std::error_code ec;
  fs::directory_iterator it(parent, ec);
  if (ec) return std::nullopt;
  std::vector<std::pair<std::string, fs::path>> candidates;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    if (!it->is_directory(entry_ec) || entry_ec) continue;
    const fs::path path = it->path();
    if (!path.has_filename()) continue;
    candidates.emplace_back(utf8_lossy(path.filename().string()), path);
  }
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.native() < b.second.native();
  });
  for (auto& [name, path] : candidates) {
    std::optional<Json> doc = plate_json_of(path);
    if (!doc || !doc->is_object() || !doc->contains("hosted") || !(*doc)["hosted"].is_object()) continue;
    if (!names_class((*doc)["hosted"], class_id, class_name, class_vendor)) continue;
    return Found{name, parent / name, std::move(*doc)};
  }
  return std::nullopt;
}

Result<Checked> check(const Found& found) {
  const Json& doc = found.doc;
  if (!doc.is_object()) return error("plate.json is not an object");
  if (!(doc.contains("format") && doc["format"].is_number_unsigned() && doc["format"].get<std::uint64_t>() == 1))
    return error(fmt::format("plate.json says format {}: this Rack reads format 1", written(doc, "format")));
  if (!(doc.contains("kit") && doc["kit"].is_string() && doc["kit"].get_ref<const std::string&>() == "svg"))
    return error(fmt::format("plate.json says kit {}: a plate for a hosted plug-in is of the \"svg\" kit",
                             written(doc, "kit")));
  if (!doc.contains("drawing") || !doc["drawing"].is_string()) return error("plate.json names no drawing");
  const std::string& name = doc["drawing"].get_ref<const std::string&>();
  if (!bare_name(name))
    return error(fmt::format(
        "the drawing {} is outside the plate's folder: `drawing` is a file's name, in that folder", json_quoted(name)));
  auto drawing = drawing_text(found.path, name);
  if (!drawing) return error(drawing.message());
  if (auto fault = drawing_fault(*drawing)) return error(*fault);
  auto controls = controls_of(doc);
  if (!controls) return error(controls.message());
  return Checked{std::move(*drawing), std::move(*controls)};
}

Result<std::vector<std::size_t>> resolve(const std::vector<Control>& controls,
                                         const std::vector<host::ParamInfo>& params) {
  std::vector<std::size_t> joined;
  for (const Control& control : controls) {
    const auto hit = std::find_if(params.begin(), params.end(), [&](const host::ParamInfo& p) {
      if (const auto* id = std::get_if<std::uint32_t>(&control.param)) return p.id == *id;
      return p.title == std::get<std::string>(control.param);
    });
    if (hit != params.end()) {
      joined.push_back(static_cast<std::size_t>(hit - params.begin()));
      continue;
    }
    if (const auto* id = std::get_if<std::uint32_t>(&control.param))
      return error(fmt::format("control {}: the plug-in has no parameter with the id {}", json_quoted(control.id), *id));
    return error(fmt::format("control {}: the plug-in has no parameter titled {}", json_quoted(control.id),
                             json_quoted(std::get<std::string>(control.param))));
  }
  return joined;
}

}  // namespace korvel::plate
