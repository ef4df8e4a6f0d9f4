#include "host/clap/module.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "common/text.h"
#include "host/clap/rules.h"
#include "host/format.h"
#include "host/path_key.h"
#include "host/plugin.h"
#include "platform/module.h"

namespace korvel::host::clap {

namespace fs = std::filesystem;

bool ClapPluginInfo::is_instrument() const {
  return std::find(features.begin(), features.end(), clap::kFeatureInstrument) != features.end();
}

namespace {

// Every module initialised in this process, by the path it was asked for and by its loaded
// code (two paths to one shared object share its single init). The lock is held through
// every load and through the end: a module's init and deinit never run at the same time as
// another call of the loader.
struct Cache {
  std::mutex lock;
  std::map<PathKey, std::shared_ptr<const ClapModule>> by_path;
  std::map<void*, std::shared_ptr<const ClapModule>> by_code;
  std::vector<std::shared_ptr<const ClapModule>> in_order;  // as initialised
};

// Created on first use and kept for the life of the process.
Cache& cache() {
  static Cache* const instance = new Cache;
  return *instance;
}

// A descriptor's text, empty for null.
std::string text_of(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

bool blank(const char* text) { return text == nullptr || trim(text).empty(); }

// The shared object of a `.clap`: the path itself, or the one its folder holds (clap_folder_code).
Result<fs::path> code_of(const fs::path& path, const PathKey& key, const std::string& shown) {
  std::error_code ec;
  if (key.empty() || !fs::exists(path, ec)) return error(fmt::format("{} is not there", shown));
  if (!fs::is_directory(path, ec)) return path;
  auto code = clap_folder_code(path);
  if (!code) return error(fmt::format("{} is not a CLAP plug-in: it {}", shown, code.message()));
  return code;
}

// The factory's plug-ins, every descriptor checked.
Result<std::vector<ClapPluginInfo>> read_plugins(const clap::PluginFactory& factory,
                                                 const std::string& shown) {
  std::vector<ClapPluginInfo> plugins;
  std::set<std::string> ids;
  const std::uint32_t count =
      factory.get_plugin_count != nullptr ? factory.get_plugin_count(&factory) : 0;
  for (std::uint32_t index = 0; index < count; ++index) {
    const clap::PluginDescriptor* desc =
        factory.get_plugin_descriptor != nullptr ? factory.get_plugin_descriptor(&factory, index)
                                                 : nullptr;
    if (desc == nullptr) {
      return error(fmt::format("{}: its factory gave no descriptor for plug-in {}", shown, index));
    }
    if (!clap::is_compatible(desc->clap_version)) {
      return error(fmt::format("{}: plug-in {} of its factory speaks CLAP {}, which korvel cannot host",
                               shown, index, version_text(desc->clap_version)));
    }
    if (blank(desc->id)) return error(fmt::format("{}: plug-in {} of its factory has no id", shown, index));
    ClapPluginInfo info;
    info.id = desc->id;
    if (blank(desc->name)) return error(fmt::format("{}: plug-in {} has no name", shown, info.id));
    if (!ids.insert(info.id).second) {
      return error(fmt::format("{}: its factory lists plug-in {} twice", shown, info.id));
    }
    info.name = desc->name;
    info.vendor = text_of(desc->vendor);
    info.version = text_of(desc->version);
    info.description = text_of(desc->description);
    info.clap_version = desc->clap_version;
    if (desc->features != nullptr) {
      for (const char* const* feature = desc->features; *feature != nullptr; ++feature) {
        info.features.emplace_back(*feature);
      }
    }
    plugins.push_back(std::move(info));
  }
  return plugins;
}

}  // namespace

extern const Format kFormat;

Result<std::shared_ptr<const ClapModule>> load_clap(const fs::path& path) {
  const PathKey key = path_key(path);
  std::lock_guard guard(cache().lock);
  const auto found = cache().by_path.find(key);
  if (found != cache().by_path.end()) return found->second;

  const std::string shown = path.string();
  auto code_path = code_of(path, key, shown);
  if (!code_path) return error(code_path.message());
  if (!platform::is_object_file(*code_path)) {
    return error(fmt::format("{} is not a CLAP plug-in: it is not an {} file", shown,
                             platform::kObjectFormat));
  }
  auto code = platform::load_code_file(*code_path);
  if (!code) return error(fmt::format("{}: {}", shown, code.message()));
  const auto same_code = cache().by_code.find(code->handle);
  if (same_code != cache().by_code.end()) {
    cache().by_path[key] = same_code->second;
    return same_code->second;
  }

  const auto* entry =
      static_cast<const clap::PluginEntry*>(platform::find_symbol(*code, clap::kEntrySymbol));
  if (entry == nullptr) {
    return error(fmt::format("{} is not a CLAP plug-in: it has no {}", shown, clap::kEntrySymbol));
  }
  // The version is read before init: the functions of an interface korvel cannot host are
  // not called at all.
  if (!clap::is_compatible(entry->clap_version)) {
    return error(fmt::format("{}: it speaks CLAP {}, which korvel cannot host", shown,
                             version_text(entry->clap_version)));
  }
  if (entry->init == nullptr || entry->deinit == nullptr || entry->get_factory == nullptr) {
    return error(fmt::format("{} is not a CLAP plug-in: its {} lacks init, deinit or get_factory",
                             shown, clap::kEntrySymbol));
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(*code_path, ec);
  if (ec) absolute = *code_path;
  const std::string init_path = absolute.lexically_normal().string();
  if (!entry->init(init_path.c_str())) {
    return error(fmt::format("{}: its {}.init refused", shown, clap::kEntrySymbol));
  }

  // From here on every failure pairs the init with its deinit.
  const auto* factory =
      static_cast<const clap::PluginFactory*>(entry->get_factory(clap::kPluginFactoryId));
  if (factory == nullptr) {
    entry->deinit();
    return error(fmt::format("{}: it gave no plug-in factory", shown));
  }
  auto plugins = read_plugins(*factory, shown);
  if (!plugins) {
    entry->deinit();
    return error(plugins.message());
  }

  auto module = std::make_shared<ClapModule>();
  module->path = path;
  module->code = *code_path;
  module->version = entry->clap_version;
  module->entry = entry;
  module->factory = factory;
  module->plugins = std::move(*plugins);
  cache().by_path[key] = module;
  cache().by_code[code->handle] = module;
  cache().in_order.push_back(module);
  return std::shared_ptr<const ClapModule>(std::move(module));
}

void end_clap_modules() {
  std::lock_guard guard(cache().lock);
  for (auto it = cache().in_order.rbegin(); it != cache().in_order.rend(); ++it) (*it)->entry->deinit();
  cache().in_order.clear();
  cache().by_code.clear();
  cache().by_path.clear();
}

}  // namespace korvel::host::clap
