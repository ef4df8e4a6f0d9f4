// The rack stand-in's plug-in host: finds the class among the bundles of a VST3 folder, makes an
// instance through korvel's own host library, finds its plate by the rack's rule and joins the
// plate's controls to the plug-in's parameters. Then it answers one JSON line per command line on
// standard input: {"op":"params"}, {"op":"set","id":…,"value":…}.
//
//   rack_host <vst3 folder> <class id hex> <plates folder>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "common/json.h"
#include "host/vst3/instance.h"
#include "host/vst3/module.h"
#include "host/plate/plate.h"

namespace {

using korvel::Json;
namespace fs = std::filesystem;

void answer(const Json& j) { std::cout << j.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl; }

Json params_of(korvel::host::vst3::Instance& instance) {
  Json list = Json::array();
  for (const auto& p : instance.parameters()) list.push_back(Json{{"id", p.id}, {"title", p.title}, {"value", p.value}});
  return list;
}

// The plate the rack binds for this class: bound knobs, or why none.
Json plate_for(const korvel::host::vst3::ClassInfo& info, korvel::host::vst3::Instance& instance, const fs::path& plates) {
  auto found = korvel::plate::find(plates, info.id(), info.name, info.vendor);
  if (!found) return nullptr;
  auto checked = korvel::plate::check(*found);
  if (!checked) return Json{{"bound", false}, {"says", checked.message()}};
  const auto params = instance.parameters();
  auto joined = korvel::plate::resolve(checked->controls, params);
  if (!joined) return Json{{"bound", false}, {"says", joined.message()}};
  Json knobs = Json::array();
  const Json& doc = found->doc;
  for (std::size_t i = 0; i < joined->size(); ++i) {
    const auto& p = params[(*joined)[i]];
    Json at = doc["controls"][i].contains("at") ? doc["controls"][i]["at"] : Json::array({40 + 90 * i, 70});
    knobs.push_back(Json{{"at", at}, {"control", checked->controls[i].id}, {"id", p.id},
                         {"knob", checked->controls[i].id}, {"title", p.title}});
  }
  return Json{{"bound", true}, {"drawing", checked->drawing}, {"knobs", knobs}, {"name", found->name}, {"says", ""}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: rack_host <vst3 folder> <class id hex> <plates folder>\n";
    return 2;
  }
  const fs::path folder = argv[1];
  const std::string wanted = argv[2];
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".vst3") continue;
    auto loaded = korvel::host::vst3::load(it->path());
    if (!loaded) continue;
    for (const auto& info : korvel::host::vst3::classes(**loaded)) {
      if (info.id() != wanted) continue;
      auto made = korvel::host::vst3::Instance::create(*loaded, info.cid);
      if (!made) {
        answer(Json{{"error", made.message()}});
        return 1;
      }
      std::unique_ptr<korvel::host::vst3::Instance> instance = std::move(*made);
      answer(Json{{"name", info.name},
                  {"params", params_of(*instance)},
                  {"plate", plate_for(info, *instance, argv[3])},
                  {"vendor", info.vendor}});
      std::string line;
      while (std::getline(std::cin, line)) {
        const Json command = Json::parse(line, nullptr, false);
        const std::string op = command.is_object() && command.contains("op") && command["op"].is_string()
                                   ? command["op"].get<std::string>()
                                   : "";
        if (op == "set" && command.contains("id") && command["id"].is_number_unsigned() &&
            command.contains("value") && command["value"].is_number()) {
          double v = command["value"].get<double>();
          v = v < 0 ? 0 : v > 1 ? 1 : v;
          instance->set_normalized(command["id"].get<std::uint32_t>(), v);
          answer(Json{{"params", params_of(*instance)}});
        } else if (op == "params") {
          answer(Json{{"params", params_of(*instance)}});
        } else {
          answer(Json{{"error", "unknown command"}});
        }
      }
      instance->end();
      return 0;
    }
  }
  answer(Json{{"error", "no bundle in " + folder.string() + " has the class " + wanted}});
  return 1;
}
