// VST3 modules: loading a bundle once per process, its plug-in factory, and the
// factory's audio classes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "host/plugin.h"
#include "host/vst3/vst3.h"

namespace korvel::host::vst3 {

// A 16-byte class id exactly as a factory reports it.
using Cid = std::array<std::uint8_t, 16>;

// The id as 32 upper-case hexadecimal digits, two per byte, in stored order.
std::string cid_hex(const Cid& cid);

// One loaded module. The bundle's code is never unloaded; the factory reference is
// released when the last holder lets go.
struct Loaded {
  std::filesystem::path path;  // as given to `load`
  vst3::IPtr<vst3::IPluginFactory> factory;
};

// One audio class of a factory.
struct ClassInfo {
  Cid cid{};
  std::string name;
  std::string vendor;         // the class's own vendor, else the factory's
  std::string version;        // empty when unknown
  std::string subcategories;  // "|"-separated, empty when unknown

  std::string id() const { return cid_hex(cid); }
  bool is_instrument() const { return host::is_instrument(subcategories); }
  PluginClass plugin_class() const { return {id(), name, vendor, version, subcategories}; }
};

// Loads the bundle at `path`, or hands back the module already loaded from that path
// (paths compared component by component, ignoring repeated and trailing separators
// and "." components). A failed load leaves the cache unchanged.
Result<std::shared_ptr<const Loaded>> load(const std::filesystem::path& path);

// The factory's classes of category "Audio Module Class", in factory index order.
std::vector<ClassInfo> classes(const Loaded& module);

}  // namespace korvel::host::vst3
