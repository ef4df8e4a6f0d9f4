// LV2 bundles: a folder holding manifest.ttl, loaded into the process's one world by itself, its
// Turtle read, each plug-in it describes checked against its binary. A plug-in is a class named by
// its URI. Loading once per process and path; any fault is one line.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <lilv/lilv.h>

#include "common/result.h"
#include "host/lv2/features.h"
#include "host/lv2/ports.h"
#include "host/lv2/properties.h"

namespace korvel::host::lv2 {

// One plug-in of a bundle, as its Turtle data describes it.
struct PluginInfo {
  std::string uri;
  std::string name;
  std::string vendor;          // doap:maintainer's or the project's name, empty when none
  std::string version;         // "<minor>.<micro>" of lv2:minorVersion and lv2:microVersion, empty when none
  std::string classes;         // its lv2 classes without "Plugin", "|"-joined: "Instrument", "Amplifier"
  std::filesystem::path binary;
  // Why its binary cannot give it (missing, not an object file, not loading, not listing its URI),
  // empty when it can: such a plug-in is listed but never made.
  std::string unsound;
  std::vector<Port> ports;
  // Its numeric patch:writable and patch:readable properties: parameters beside the control inputs,
  // korvel's ids from the number of ports on, in this order.
  std::vector<Property> properties;
  std::vector<std::string> required_features;  // lv2:requiredFeature URIs
  std::vector<std::string> optional_features;  // lv2:optionalFeature URIs
  std::vector<std::string> required_options;   // opts:requiredOption URIs
  // It claims lv2:hardRTCapable (as a feature it requires or may use): run() is real-time safe.
  bool hard_rt_capable = false;
  // The shape it asks of its blocks (bufsz:fixedBlockLength and powerOf2BlockLength as required
  // features, bufsz:coarseBlockLength as either).
  BlockShape block_shape;
  const LilvPlugin* plugin = nullptr;          // the world's, for the life of the process
};

struct Bundle {
  std::filesystem::path path;  // as given to `load`
  std::string uri;             // file URI of the folder, with its trailing slash
  std::vector<PluginInfo> plugins;
};

// A preset of a plug-in: its URI and rdfs:label (empty when none).
struct Preset {
  std::string uri;
  std::string label;
};

// Whether `path` is named as an LV2 bundle: its name ends in ".lv2", in any case, slashes after it aside.
bool is_lv2_name(const std::filesystem::path& path);
// Whether `path` is an LV2 bundle: so named, and a folder holding manifest.ttl.
bool is_lv2_path(const std::filesystem::path& path);

// Whether an existing path named as a bundle holds what korvel loads: nothing, or "{} is a plain
// file, not a bundle" or "{} is a folder without manifest.ttl".
Status bundle_has_code(const std::filesystem::path& path);
// Whether a folder holds what a bundle holds (manifest.ttl), whatever its name.
bool looks_like_bundle(const std::filesystem::path& folder);

// Whether the bundle at `path` holds data alone: its manifest.ttl parses and describes things, none of
// them an lv2:Plugin (a bundle of vocabularies, or of presets or UIs for plug-ins of other bundles).
bool holds_data_only(const std::filesystem::path& path);

// Whether Turtle `text` parses to its end: nothing, or where it stops ("line {}, column {}: {}").
Status parses_whole(const std::string& text);

// Loads the bundle at `path`, or hands back the one already loaded from that path. Every Turtle file
// of the bundle must parse, it must describe a plug-in, and a plug-in's binary must be an ELF file
// whose lv2_descriptor lists its URI: a plug-in whose binary does not is kept with the line that
// says why (`unsound`), so that the bundle's other plug-ins load, and a bundle none of whose
// plug-ins its binaries give fails with the first such line. A failed load leaves the world and the
// cache as they were.
Result<std::shared_ptr<const Bundle>> load(const std::filesystem::path& path);

// The presets (pset:Preset) the bundle gives for `plugin`, by label then URI.
std::vector<Preset> presets_of(const PluginInfo& plugin);

}  // namespace korvel::host::lv2
