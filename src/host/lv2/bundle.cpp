/*
 * Turns a bundle folder on disk into a checked Bundle and answers cheaper questions about folders
 * that may not be one. Loading goes in a fixed order: the path is looked up in a process-wide
 * cache, every Turtle file is parsed with serd, lilv loads the bundle, each plug-in's binary is
 * opened and asked for its URI, and only then are ports, properties and classes read. A bundle
 * that fails after lilv has loaded it is unloaded again, and only a success enters the cache. The
 * lilv world is shared, so loading and preset listing work under its lock. The manifest is also
 * read with serd alone, which tells what it declares without touching lilv's model.
 */
#include "host/lv2/bundle.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

#include <fmt/format.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <serd/serd.h>

#include "common/ascii.h"
#include "host/lv2/world.h"
#include "host/path_key.h"
#include "platform/module.h"

namespace korvel::host::lv2 {

namespace fs = std::filesystem;

namespace {

// Serves two purposes: with "Plugin" appended it is the type that marks a plug-in in the manifest,
// and as a prefix it is cut off the class names.
constexpr std::string_view kCorePrefix = "http://lv2plug.in/ns/lv2core#";
// Bounds the walk over a library's descriptors, so that an lv2_descriptor which never returns null
// cannot keep the check running forever.
constexpr std::size_t kMaxDescriptors = 100000;

struct Cache {
  std::mutex lock;
  // Holds successes only: a path that failed has no entry, so the next load tries it from the
  // start.
  std::map<PathKey, std::shared_ptr<const Bundle>> by_path;
};

// Allocated once and never deleted, so no destructor runs at exit and the bundles stay usable by
// code that runs late in shutdown.
Cache& cache() {
  static Cache* const instance = new Cache;
  return *instance;
}

// The name must be longer than the extension: "amp.lv2" (7 characters against 4) compares its last
// four, while a bare ".lv2" is refused.
bool ends_with_lv2(const std::string& name) {
  constexpr std::string_view ext = ".lv2";
  return name.size() > ext.size() && same_ascii(std::string_view(name).substr(name.size() - ext.size()), ext);
}

// The first error serd meets in one file, as "line {}, column {}: {}".
struct ParseError {
  // Empty until an error arrives, which is how the sink knows that it is looking at the first one.
  std::string text;
};

// Later errors are often only consequences of the first, so they are dropped.
SerdStatus on_serd_error(void* handle, const SerdError* e) {
  auto* out = static_cast<ParseError*>(handle);
  if (!out->text.empty()) return SERD_SUCCESS;
  // A longer message is cut to 511 characters and the terminator.
  char message[512] = "";
  va_list args;
  // The argument list belongs to serd and formatting uses it up, so a copy is consumed instead.
  va_copy(args, *e->args);
  std::vsnprintf(message, sizeof message, e->fmt, args);
  va_end(args);
  std::string text = message;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  out->text = fmt::format("line {}, column {}: {}", e->line, e->col, text);
  return SERD_SUCCESS;
}

// Turtle read by `read` (serd reading a file or a string): nothing when it parses, else what serd
// said of its first fault.
template <class Read>
Status parse_turtle(Read&& read) {
  // Declared before the reader because the sink writes into it for as long as the reader lives.
  ParseError error_seen;
  // Without sinks for statements or prefixes the data is thrown away and only the syntax is
  // tested: an undeclared prefix goes unnoticed here.
  SerdReader* reader = serd_reader_new(SERD_TURTLE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  serd_reader_set_error_sink(reader, on_serd_error, &error_seen);
  const SerdStatus status = read(reader);
  serd_reader_free(reader);
  // SERD_FAILURE is serd's non-fatal outcome, so it counts as parsed here; read_manifest is
  // stricter and accepts SERD_SUCCESS alone.
  if (status == SERD_SUCCESS || status == SERD_FAILURE) return {};
  return error(error_seen.text.empty() ? std::string("it cannot be read") : error_seen.text);
}

// Every Turtle file of the bundle parses: the first that does not, named.
Status check_turtle(const fs::path& path, const std::string& shown) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    // Entries directly in the bundle have depth 0, so a/b/c/d/e/x.ttl (depth 5) is still read, but
    // a folder at depth 5 is not entered.
    if (it.depth() > 4) it.disable_recursion_pending();
    if (it->is_regular_file(ec) && it->path().extension() == ".ttl") files.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the same file be named each time when several
  // are broken.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const Status parsed = parse_turtle(
        [&](SerdReader* reader) { return serd_reader_read_file(reader, reinterpret_cast<const std::uint8_t*>(file.c_str())); });
    if (!parsed)
      return error(fmt::format("{}: {} does not parse as Turtle: {}", shown, file.lexically_relative(path).string(),
                               parsed.message()));
  }
  return {};
}

}  // namespace

Status parses_whole(const std::string& text) {
  return parse_turtle(
      [&](SerdReader* reader) { return serd_reader_read_string(reader, reinterpret_cast<const std::uint8_t*>(text.c_str())); });
}

namespace {

// The subjects manifest.ttl says are an lv2:Plugin, as full URIs, and how many things of other
// kinds it types.
struct ManifestRead {
  // Owned by read_manifest and valid only while it reads; null before and after.
  SerdEnv* env = nullptr;
  std::vector<std::string> plugins;
  // Counts type statements, not subjects: one subject typed lv2:Plugin and lv2:InstrumentPlugin
  // adds one to plugins and one here.
  std::size_t others = 0;
  bool parsed = false;
};

// An @base in the file replaces the folder URI that the environment started with, for the
// statements after it.
SerdStatus on_base(void* handle, const SerdNode* uri) { return serd_env_set_base_uri(static_cast<ManifestRead*>(handle)->env, uri); }
SerdStatus on_prefix(void* handle, const SerdNode* name, const SerdNode* uri) {
  return serd_env_set_prefix(static_cast<ManifestRead*>(handle)->env, name, uri);
}
// Resolves a prefixed name or relative URI against the prefixes and base seen so far. One that
// cannot be resolved becomes an empty string, which matches neither of the URIs on_statement
// compares with.
std::string expanded(SerdEnv* env, const SerdNode* node) {
  SerdNode full = serd_env_expand_node(env, node);
  std::string text = full.buf != nullptr ? reinterpret_cast<const char*>(full.buf) : "";
  serd_node_free(&full);
  return text;
}
// Called by serd for each triple as it is read, so a manifest that breaks off midway still leaves
// what came before the fault in the result.
SerdStatus on_statement(void* handle, SerdStatementFlags, const SerdNode*, const SerdNode* subject, const SerdNode* predicate,
                        const SerdNode* object, const SerdNode*, const SerdNode*) {
  auto* read = static_cast<ManifestRead*>(handle);
  if (expanded(read->env, predicate) != "http://www.w3.org/1999/02/22-rdf-syntax-ns#type") return SERD_SUCCESS;
  if (expanded(read->env, object) == std::string(kCorePrefix) + "Plugin") read->plugins.push_back(expanded(read->env, subject));
  else ++read->others;
  return SERD_SUCCESS;
}

ManifestRead read_manifest(const fs::path& manifest, const std::string& base) {
  ManifestRead read;
  SerdNode base_node = serd_node_from_string(SERD_URI, reinterpret_cast<const std::uint8_t*>(base.c_str()));
  // Must exist before reading starts, since all three callbacks go through it. The base turns a
  // relative subject such as <amp> into a URI inside the bundle folder.
  read.env = serd_env_new(&base_node);
  SerdReader* reader = serd_reader_new(SERD_TURTLE, &read, nullptr, on_base, on_prefix, on_statement, nullptr);
  // Swallows the messages, which serd would otherwise print to stderr; the outcome is kept in
  // `parsed`.
  serd_reader_set_error_sink(reader, [](void*, const SerdError*) { return SERD_SUCCESS; }, nullptr);
  read.parsed = serd_reader_read_file(reader, reinterpret_cast<const std::uint8_t*>(manifest.c_str())) == SERD_SUCCESS;
  serd_reader_free(reader);
  serd_env_free(read.env);
  // The struct is returned by value, so the freed pointer must not travel with it.
  read.env = nullptr;
  return read;
}

std::vector<std::string> manifest_plugins(const fs::path& manifest, const std::string& base) {
  return read_manifest(manifest, base).plugins;
}

// Gives one spelling for one folder: "/a/b/../x.lv2//" and "/a/x.lv2" both end as the URI of
// "/a/x.lv2/". The closing slash matters, because relative URIs resolve inside the folder only
// with it and lilv expects it of a bundle URI.
std::string folder_uri(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  text += '/';
  World& w = world();
  LilvNode* node = lilv_new_file_uri(w.world, nullptr, text.c_str());
  std::string uri = text_of(node);
  lilv_node_free(node);
  return uri;
}

// Takes ownership of the collection and frees it, so callers can pass a lilv result straight in;
// null gives an empty list.
std::vector<std::string> uris_of(LilvNodes* nodes) {
  std::vector<std::string> out;
  if (nodes == nullptr) return out;
  LILV_FOREACH (nodes, it, nodes) out.push_back(text_of(lilv_nodes_get(nodes, it)));
  lilv_nodes_free(nodes);
  return out;
}

// The lv2 classes of the plug-in from its own rdf:type statements (the core vocabulary's class tree
// is not loaded): "Instrument" for lv2:InstrumentPlugin.
std::string classes_of(const LilvPlugin* plugin) {
  World& w = world();
  std::string out;
  for (const std::string& type : uris_of(lilv_world_find_nodes(w.world, lilv_plugin_get_uri(plugin), w.nodes.rdf_type, nullptr))) {
    // Types from other vocabularies are left out.
    if (type.rfind(kCorePrefix, 0) != 0) continue;
    std::string name = type.substr(kCorePrefix.size());
    // The base class says nothing about the kind of plug-in, so one with no other core type gets
    // an empty string.
    if (name == "Plugin") continue;
    // "InstrumentPlugin" has 16 characters and is cut to the first 10, "Instrument"; several
    // classes are then joined with "|".
    if (name.size() > 6 && name.ends_with("Plugin")) name.resize(name.size() - 6);
    out += (out.empty() ? "" : "|") + name;
  }
  return out;
}

// Needs both numbers, and takes the first value of each: minor 2 and micro 4 give "2.4", while
// either one missing gives an empty string.
std::string version_of(const LilvPlugin* plugin) {
  World& w = world();
  LilvNodes* minor = lilv_plugin_get_value(plugin, w.nodes.minor_version);
  LilvNodes* micro = lilv_plugin_get_value(plugin, w.nodes.micro_version);
  std::string out;
  if (minor != nullptr && micro != nullptr && lilv_nodes_size(minor) > 0 && lilv_nodes_size(micro) > 0) {
    out = fmt::format("{}.{}", lilv_node_as_int(lilv_nodes_get(minor, lilv_nodes_begin(minor))),
                      lilv_node_as_int(lilv_nodes_get(micro, lilv_nodes_begin(micro))));
  }
  lilv_nodes_free(minor);
  lilv_nodes_free(micro);
  return out;
}

// The plug-in's binary is there, an ELF file, loads, and its lv2_descriptor lists the URI.
Status check_binary(const PluginInfo& info, const std::string& shown) {
  std::error_code ec;
  const std::string name = info.binary.filename().string();
  if (info.binary.empty()) return error(fmt::format("{}: {} names no binary (lv2:binary)", shown, info.uri));
  if (!fs::is_regular_file(info.binary, ec)) return error(fmt::format("{}: the binary of {}, {}, is not there", shown, info.uri, name));
  if (!platform::is_object_file(info.binary))
    return error(fmt::format("{} is not an LV2 plug-in: {} is not an {} file", shown, name, platform::kObjectFormat));
  // Held until the function returns, because the descriptors and their URI strings live inside the
  // library.
  auto code = platform::load_code_file(info.binary);
  if (!code) return error(fmt::format("{}: {}", shown, code.message()));
  if (platform::find_symbol(*code, "lv2_lib_descriptor") != nullptr) return {};  // lists its plug-ins only when asked with features
  auto* descriptor_fn = reinterpret_cast<LV2_Descriptor_Function>(platform::find_symbol(*code, "lv2_descriptor"));
  if (descriptor_fn == nullptr) return error(fmt::format("{} is not an LV2 plug-in: {} exports no lv2_descriptor", shown, name));
  for (std::uint32_t i = 0; i < kMaxDescriptors; ++i) {
    // LV2 libraries are listed by index from 0 until the function returns null.
    const LV2_Descriptor* d = descriptor_fn(i);
    if (d == nullptr) break;
    if (d->URI != nullptr && info.uri == d->URI) return {};
  }
  return error(fmt::format("{}: {} does not list {}", shown, name, info.uri));
}

// What the binary check needs: the URI and the binary's path, before lilv reads the ports.
PluginInfo binary_of(const LilvPlugin* plugin) {
  // A missing or non-file library URI leaves `binary` empty, which check_binary then reports by
  // the plug-in's URI.
  PluginInfo info;
  info.plugin = plugin;
  info.uri = text_of(lilv_plugin_get_uri(plugin));
  if (const LilvNode* library = lilv_plugin_get_library_uri(plugin)) {
    if (char* file = lilv_file_uri_parse(lilv_node_as_uri(library), nullptr)) {
      info.binary = file;
      lilv_free(file);
    }
  }
  return info;
}

// The rest of what the Turtle says of a plug-in.
void describe(PluginInfo& info) {
  World& w = world();
  const LilvPlugin* plugin = info.plugin;
  info.ports = read_ports(plugin);
  info.properties = read_properties(plugin);
  if (LilvNode* name = lilv_plugin_get_name(plugin)) {
    info.name = text_of(name);
    lilv_node_free(name);
  }
  // The name is never left empty, unless the URI itself is.
  if (info.name.empty()) info.name = info.uri;
  if (LilvNode* author = lilv_plugin_get_author_name(plugin)) {
    info.vendor = text_of(author);
    lilv_node_free(author);
  }
  // The project's name stands in as vendor only when the plug-in gives no author name; otherwise
  // the project is not even looked up.
  if (LilvNode* project = info.vendor.empty() ? lilv_plugin_get_project(plugin) : nullptr) {
    if (LilvNodes* names = lilv_world_find_nodes(w.world, project, w.nodes.doap_name, nullptr)) {
      if (lilv_nodes_size(names) > 0) info.vendor = text_of(lilv_nodes_get(names, lilv_nodes_begin(names)));
      lilv_nodes_free(names);
    }
    lilv_node_free(project);
  }
  info.version = version_of(plugin);
  info.classes = classes_of(plugin);
  info.required_features = uris_of(lilv_plugin_get_required_features(plugin));
  info.required_options = uris_of(lilv_plugin_get_value(plugin, w.nodes.required_option));
  info.optional_features = uris_of(lilv_plugin_get_optional_features(plugin));
  // Naming the feature in either list is enough, as it is a statement about the plug-in rather
  // than a demand on the host.
  for (const auto* list : {&info.required_features, &info.optional_features})
    info.hard_rt_capable = info.hard_rt_capable || std::find(list->begin(), list->end(), LV2_CORE__hardRTCapable) != list->end();
  auto requires_feature = [&](std::string_view uri) {
    return std::find(info.required_features.begin(), info.required_features.end(), uri) != info.required_features.end();
  };
  // Fixed and power-of-two lengths bind only when required: a plug-in listing them as optional
  // leaves both flags false. Coarse is set from either list.
  info.block_shape.fixed = requires_feature(LV2_BUF_SIZE__fixedBlockLength);
  info.block_shape.power_of_two = requires_feature(LV2_BUF_SIZE__powerOf2BlockLength);
  info.block_shape.coarse = requires_feature(LV2_BUF_SIZE__coarseBlockLength) ||
                            std::find(info.optional_features.begin(), info.optional_features.end(),
                                      LV2_BUF_SIZE__coarseBlockLength) != info.optional_features.end();
}

}  // namespace

// Judges the spelling alone and never touches the disk; trailing slashes are ignored, so
// "amp.lv2/" passes.
bool is_lv2_name(const fs::path& path) {
  std::string name = path.native();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return ends_with_lv2(name);
}

// The name is tested first, which spares the disk for most other paths. A file system error reads
// as "no" instead of throwing.
bool is_lv2_path(const fs::path& path) {
  std::error_code ec;
  return is_lv2_name(path) && fs::is_directory(path, ec) && fs::is_regular_file(path / "manifest.ttl", ec);
}

// Does not look at the folder's name, and says which of the two conditions failed.
Status bundle_has_code(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return error(fmt::format("{} is a plain file, not a bundle", path.string()));
  if (fs::is_regular_file(path / "manifest.ttl", ec)) return {};
  return error(fmt::format("{} is a folder without manifest.ttl", path.string()));
}

bool looks_like_bundle(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && fs::is_regular_file(folder / "manifest.ttl", ec);
}

// True for a bundle of, say, presets only: no plug-in typed and at least one other type statement.
// A manifest that does not parse, or types nothing, gives false, so it is not mistaken for data.
bool holds_data_only(const fs::path& path) {
  if (!looks_like_bundle(path)) return false;
  const ManifestRead read = read_manifest(path / "manifest.ttl", folder_uri(path));
  return read.parsed && read.plugins.empty() && read.others > 0;
}

Result<std::shared_ptr<const Bundle>> load(const fs::path& path) {
  const PathKey key = path_key(path);
  // Held for the whole load, so a second thread asking for the same path waits and then finds it
  // cached. The world's lock is taken inside this one; taking them the other way round elsewhere
  // could deadlock.
  std::lock_guard guard(cache().lock);
  if (const auto found = cache().by_path.find(key); found != cache().by_path.end()) return found->second;

  const std::string shown = path.string();
  std::error_code ec;
  if (key.empty() || !fs::exists(path, ec)) return error(fmt::format("{} is not there", shown));
  if (!fs::is_directory(path, ec)) return error(fmt::format("{} is not an LV2 bundle: it is not a folder", shown));
  if (!fs::is_regular_file(path / "manifest.ttl", ec))
    return error(fmt::format("{} is not an LV2 bundle: there is no manifest.ttl in it", shown));
  // Comes before lilv sees the bundle, so a syntax error is reported with file, line and column
  // and there is nothing to unload.
  if (Status parsed = check_turtle(path, shown); !parsed) return error(parsed.message());

  World& w = world();
  std::lock_guard world_guard(w.lock);
  auto bundle = std::make_shared<Bundle>();
  bundle->path = path;
  bundle->uri = folder_uri(path);
  LilvNode* uri = lilv_new_uri(w.world, bundle->uri.c_str());
  lilv_world_load_bundle(w.world, uri);
  // Every exit between loading and success must go through this, or the bundle would stay in the
  // shared world. It also frees `uri`, so it can run only once and not after the free further
  // down.
  auto fail = [&](const std::string& message) {
    lilv_world_unload_bundle(w.world, uri);
    lilv_node_free(uri);
    return error(message);
  };
  const LilvPlugins* all = lilv_world_get_all_plugins(w.world);
  LILV_FOREACH (plugins, it, all) {
    const LilvPlugin* plugin = lilv_plugins_get(all, it);
    // The world also holds the plug-ins of bundles loaded earlier, so only those whose bundle URI
    // is this folder's are taken.
    if (!lilv_node_equals(lilv_plugin_get_bundle_uri(plugin), uri)) continue;
    bundle->plugins.push_back(binary_of(plugin));
  }
  if (bundle->plugins.empty()) {
    // lilv keeps the first bundle that describes a plug-in URI: a plug-in of this one may be known already
    for (const std::string& described : manifest_plugins(path / "manifest.ttl", bundle->uri)) {
      LilvNode* node = lilv_new_uri(w.world, described.c_str());
      const LilvPlugin* known = lilv_plugins_get_by_uri(all, node);
      lilv_node_free(node);
      if (known == nullptr) continue;
      // The path reads better in the message; where the URI is not a file's, the URI itself is
      // shown.
      char* other = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(known)), nullptr);
      const std::string where = other != nullptr ? other : text_of(lilv_plugin_get_bundle_uri(known));
      lilv_free(other);
      return fail(fmt::format("{}: {} is loaded already, from {}", shown, described, where));
    }
    return fail(fmt::format("{} describes no LV2 plug-in", shown));
  }
  // Sorting by URI makes the plug-in order, and the error chosen when all are unsound, independent
  // of lilv's.
  std::sort(bundle->plugins.begin(), bundle->plugins.end(), [](const PluginInfo& a, const PluginInfo& b) { return a.uri < b.uri; });
  // every binary is checked before lilv reads any port: a bundle that fails leaves nothing of it behind
  const PluginInfo* first_sound = nullptr;
  for (PluginInfo& info : bundle->plugins) {
    // One bad binary does not sink the bundle: the plug-in stays listed with its reason in
    // `unsound`. With two plug-ins and one broken, the load succeeds; with both broken, it fails
    // with the first one's message.
    if (Status sound = check_binary(info, shown); !sound) info.unsound = sound.message();
    else if (first_sound == nullptr) first_sound = &info;
  }
  if (first_sound == nullptr) return fail(bundle->plugins.front().unsound);
  // Unsound plug-ins are described too, so they can still be shown by name.
  for (PluginInfo& info : bundle->plugins) describe(info);
  // Only the node is freed. The bundle stays loaded in the world, because each PluginInfo keeps a
  // pointer to lilv's plug-in.
  lilv_node_free(uri);
  cache().by_path[key] = bundle;
  return std::shared_ptr<const Bundle>(std::move(bundle));
}

std::vector<Preset> presets_of(const PluginInfo& plugin) {
  World& w = world();
  std::lock_guard guard(w.lock);
  std::vector<Preset> out;
  LilvNodes* related = lilv_plugin_get_related(plugin.plugin, w.nodes.preset);
  if (related == nullptr) return out;
  LILV_FOREACH (nodes, it, related) {
    const LilvNode* preset = lilv_nodes_get(related, it);
    // The manifest often only points to the file with the preset's data, so that file has to be
    // loaded before the label can be found.
    lilv_world_load_resource(w.world, preset);
    // Without a label the preset is still listed, with its URI and an empty label.
    Preset p{text_of(preset), {}};
    if (LilvNode* label = lilv_world_get(w.world, preset, w.nodes.rdfs_label, nullptr)) {
      p.label = text_of(label);
      lilv_node_free(label);
    }
    out.push_back(std::move(p));
  }
  lilv_nodes_free(related);
  // The URI breaks ties, so presets with the same label keep a fixed order; those without a label
  // come first.
  std::sort(out.begin(), out.end(), [](const Preset& a, const Preset& b) { return std::tie(a.label, a.uri) < std::tie(b.label, b.uri); });
  return out;
}

}  // namespace korvel::host::lv2
