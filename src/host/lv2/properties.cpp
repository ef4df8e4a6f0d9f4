/*
 * Finds the parameters a plug-in declares through patch:writable and patch:readable, and turns
 * numeric atoms into plain floats. read_properties gathers the declared URIs, asks lilv's world
 * for each one's range, label, unit and limits, and keeps those whose range is one of five atom
 * number types. Where a standard parameter has no range in the world yet, the installed vocabulary
 * is loaded and the question put again. The remaining functions link those five types to URIDs and
 * decode atom bodies by them, without touching the world.
 */
#include "host/lv2/properties.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>

#include "host/lv2/world.h"

namespace korvel::host::lv2 {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRdfsRange = "http://www.w3.org/2000/01/rdf-schema#range";

// Frees its node at the end of the scope, on every way out. Copying is deleted because two owners
// would free the same node twice.
struct Owned {
  LilvNode* node;
  explicit Owned(LilvNode* n) : node(n) {}
  ~Owned() { lilv_node_free(node); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
};

// Matches the whole URI exactly; a range outside these five gives nullopt, which makes
// read_properties drop the property.
std::optional<ValueType> type_of(const std::string& range) {
  static constexpr std::pair<std::string_view, ValueType> kTypes[] = {
      {LV2_ATOM__Int, ValueType::int32},      {LV2_ATOM__Long, ValueType::int64}, {LV2_ATOM__Float, ValueType::float32},
      {LV2_ATOM__Double, ValueType::float64}, {LV2_ATOM__Bool, ValueType::boolean}};
  for (const auto& [uri, type] : kTypes)
    if (uri == range) return type;
  return std::nullopt;
}

// LV2's parameters vocabulary as installed, loaded once, for the ranges of its properties.
void load_parameters_vocabulary(LilvWorld* w) {
  // Set before the search, so a failed search is not repeated for later properties. The flag has
  // no guard of its own: the caller holds the world's lock.
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  std::vector<fs::path> places;
  if (const char* path = std::getenv("LV2_PATH"); path != nullptr && *path != '\0') {
    std::string_view rest = path;
    while (!rest.empty()) {
      // With "/a:/b" the first turn takes "/a" and leaves "/b"; the second finds no colon, takes
      // the rest and ends the loop. These places come before the fixed ones, and the first with a
      // manifest wins.
      const std::size_t colon = rest.find(':');
      places.emplace_back(std::string(rest.substr(0, colon)));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  for (const char* place : {"/usr/lib/lv2", "/usr/local/lib/lv2", "/usr/lib/x86_64-linux-gnu/lv2"}) places.emplace_back(place);
  std::error_code ec;
  for (const fs::path& place : places) {
    const fs::path bundle = place / "parameters.lv2";
    if (!fs::is_regular_file(bundle / "manifest.ttl", ec)) continue;
    // The trailing slash matters: lilv takes a bundle's URI to be that of a directory.
    Owned node(lilv_new_file_uri(w, nullptr, (bundle.string() + "/").c_str()));
    lilv_world_load_bundle(w, node.node);
    lilv_world_load_specifications(w);
    return;
  }
}

}  // namespace

std::vector<Property> read_properties(const LilvPlugin* plugin) {
  World& w = world();
  // Held to the end, so it also covers loading the vocabulary and its flag.
  std::lock_guard guard(w.lock);
  LilvWorld* lw = w.world;
  Owned writable(lilv_new_uri(lw, LV2_PATCH__writable)), readable(lilv_new_uri(lw, LV2_PATCH__readable));
  Owned range(lilv_new_uri(lw, kRdfsRange)), minimum(lilv_new_uri(lw, LV2_CORE__minimum)),
      maximum(lilv_new_uri(lw, LV2_CORE__maximum)), default_value(lilv_new_uri(lw, LV2_CORE__default));
  std::vector<Property> out;
  auto add = [&](const LilvNodes* listed, bool as_writable) {
    LILV_FOREACH (nodes, it, listed) {
      const LilvNode* node = lilv_nodes_get(listed, it);
      if (!lilv_node_is_uri(node)) continue;
      const std::string uri = text_of(node);
      // A URI listed as both writable and readable becomes one property with both flags set, so
      // each URI occurs once in the list.
      const auto found = std::find_if(out.begin(), out.end(), [&](const Property& p) { return p.uri == uri; });
      if (found != out.end()) {
        (as_writable ? found->writable : found->readable) = true;
        continue;
      }
      Property p;
      p.uri = uri;
      (as_writable ? p.writable : p.readable) = true;
      out.push_back(std::move(p));
    }
  };
  LilvNodes* w_list = lilv_plugin_get_value(plugin, writable.node);
  LilvNodes* r_list = lilv_plugin_get_value(plugin, readable.node);
  if (w_list != nullptr) add(w_list, true);
  if (r_list != nullptr) add(r_list, false);
  lilv_nodes_free(w_list);
  lilv_nodes_free(r_list);

  std::vector<Property> numeric;
  for (Property& p : out) {
    Owned node(lilv_new_uri(lw, p.uri.c_str()));
    LilvNode* type = lilv_world_get(lw, node.node, range.node, nullptr);
    // Only URIs under the parameters prefix are worth a second look, since the vocabulary
    // describes no others.
    if (type == nullptr && p.uri.rfind(LV2_PARAMETERS_PREFIX, 0) == 0) {
      load_parameters_vocabulary(lw);
      type = lilv_world_get(lw, node.node, range.node, nullptr);
    }
    const auto value_type = type_of(text_of(type));
    lilv_node_free(type);
    if (!value_type) continue;
    p.type = *value_type;
    p.urid = urids().map(p.uri);
    if (LilvNode* label = lilv_world_get(lw, node.node, w.nodes.rdfs_label, nullptr)) {
      p.label = text_of(label);
      lilv_node_free(label);
    }
    // Without a label the URI's tail serves: "urn:x/plug#gain" gives "gain". With neither '#' nor
    // '/', npos + 1 wraps to 0 and the whole URI is used.
    if (p.label.empty()) p.label = p.uri.substr(p.uri.find_last_of("#/") + 1);
    Port& r = p.range;
    r.symbol = p.uri;
    r.name = p.label;
    r.kind = PortKind::control;
    r.input = p.writable;
    if (LilvNode* unit = lilv_world_get(lw, node.node, w.nodes.unit, nullptr)) {
      r.unit = unit_symbol(text_of(unit));
      lilv_node_free(unit);
    }
    LilvNode* lo = lilv_world_get(lw, node.node, minimum.node, nullptr);
    LilvNode* hi = lilv_world_get(lw, node.node, maximum.node, nullptr);
    LilvNode* def = lilv_world_get(lw, node.node, default_value.node, nullptr);
    if (p.type == ValueType::boolean) {
      r.toggled = true;
      r.min = 0;
      r.max = 1;
      p.ranged = true;
      r.default_value = def != nullptr && lilv_node_is_bool(def) ? (lilv_node_as_bool(def) ? 1.0f : 0.0f) : number_of(def, 0.0f);
    } else {
      r.integer = p.type == ValueType::int32 || p.type == ValueType::int64;
      // Limits count only as a pair with the maximum above the minimum. A minimum of 20 alone, or
      // 20 and 20, leaves ranged false and the range at 0..1; a missing default then falls to 0.
      p.ranged = lo != nullptr && hi != nullptr && number_of(hi, 0) > number_of(lo, 0);
      r.min = p.ranged ? number_of(lo, 0) : 0.0f;
      r.max = p.ranged ? number_of(hi, 1) : 1.0f;
      r.default_value = number_of(def, r.min);
    }
    lilv_node_free(lo);
    lilv_node_free(hi);
    lilv_node_free(def);
    numeric.push_back(std::move(p));
  }
  // URIs are unique here, so the order is the same however lilv lists them, and an index into the
  // result stays with its property.
  std::sort(numeric.begin(), numeric.end(), [](const Property& a, const Property& b) { return a.uri < b.uri; });
  return numeric;
}

LV2_URID atom_type(ValueType type) {
  switch (type) {
    case ValueType::int32: return urids().map(LV2_ATOM__Int);
    case ValueType::int64: return urids().map(LV2_ATOM__Long);
    case ValueType::float32: return urids().map(LV2_ATOM__Float);
    case ValueType::float64: return urids().map(LV2_ATOM__Double);
    case ValueType::boolean: return urids().map(LV2_ATOM__Bool);
  }
  // 0 is never a valid URID, so it stands for no type.
  return 0;
}

NumberTypes NumberTypes::make() {
  Urids& u = urids();
  // Filled by position, so this order has to follow that of the struct's fields. Mapping once up
  // front lets number_in compare plain integers.
  return {u.map(LV2_ATOM__Int), u.map(LV2_ATOM__Long), u.map(LV2_ATOM__Float), u.map(LV2_ATOM__Double), u.map(LV2_ATOM__Bool)};
}

// Gives nullopt for a null atom, another type, or a body shorter than its type needs. The body
// starts right after the atom's header and is copied out with memcpy, which asks nothing of its
// alignment.
std::optional<float> number_in(const LV2_Atom* atom, const NumberTypes& t) {
  if (atom == nullptr) return std::nullopt;
  const void* body = atom + 1;
  if ((atom->type == t.int32 || atom->type == t.boolean) && atom->size >= sizeof(std::int32_t)) {
    std::int32_t v;
    std::memcpy(&v, body, sizeof v);
    // Any nonzero boolean becomes 1, so a body of 7 reads as 1.0.
    return atom->type == t.boolean ? (v != 0 ? 1.0f : 0.0f) : static_cast<float>(v);
  }
  if (atom->type == t.int64 && atom->size >= sizeof(std::int64_t)) {
    std::int64_t v;
    std::memcpy(&v, body, sizeof v);
    // A float holds whole numbers exactly only up to 2^24: 16777217 comes out as 16777216.
    return static_cast<float>(v);
  }
  if (atom->type == t.float32 && atom->size >= sizeof(float)) {
    float v;
    std::memcpy(&v, body, sizeof v);
    return v;
  }
  if (atom->type == t.float64 && atom->size >= sizeof(double)) {
    double v;
    std::memcpy(&v, body, sizeof v);
    return static_cast<float>(v);
  }
  return std::nullopt;
}

}  // namespace korvel::host::lv2
