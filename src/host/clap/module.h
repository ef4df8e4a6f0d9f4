// CLAP modules: loading a `.clap` once per process, its plug-in factory, and the plug-ins
// the factory lists. A CLAP class is a plug-in id.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "host/clap/clap.h"

namespace korvel::host::clap {

// One plug-in a factory lists, as its descriptor tells it.
struct ClapPluginInfo {
  std::string id;  // the class: a reverse-DNS text
  std::string name;
  std::string vendor;       // empty when unknown
  std::string version;      // empty when unknown
  std::string description;  // empty when unknown
  std::vector<std::string> features;
  clap::Version clap_version{};  // as its descriptor declares it

  // True when "instrument" is among the features.
  bool is_instrument() const;
};

// One initialised module. Its code is never unloaded; its deinit is called by
// `end_clap_modules`.
struct ClapModule {
  std::filesystem::path path;  // as given to `load_clap`
  std::filesystem::path code;  // the shared object, whose absolute path init was given
  clap::Version version{};     // of its entry
  const clap::PluginEntry* entry = nullptr;
  const clap::PluginFactory* factory = nullptr;
  std::vector<ClapPluginInfo> plugins;  // in factory index order, ids all different
};

// The shared object that a `.clap` folder holds: Gain.clap/Gain.clap (beside its resources/), or
// Gain.clap/Gain.so. A folder holding neither, or both, is refused with what it holds ("holds neither
// Gain.clap nor Gain.so"), to follow the folder's path and "is a folder that" or "it".
Result<std::filesystem::path> clap_folder_code(const std::filesystem::path& folder);

// Loads the `.clap` at `path`, a shared object or a folder of that name holding it
// (clap_folder_code), or hands back the module already loaded from that path or from the same shared
// object. A new module's entry is initialised (once per process) and its factory's
// descriptors read; any fault is one line, and a module whose init succeeded is
// deinitialised again before the failure returns. A failed load leaves the cache unchanged.
Result<std::shared_ptr<const ClapModule>> load_clap(const std::filesystem::path& path);

// Calls deinit, once, for every module `load_clap` initialised, and forgets them. For the
// end of the process, when no plug-in of theirs lives any more: their code stays loaded, but
// no call may be made into it afterwards.
void end_clap_modules();

}  // namespace korvel::host::clap
