/*
 * Holds what the LV2 host shares across the process: one lilv world with its ready-made URI nodes,
 * and one table of URIDs. Both are built on first use and never destroyed, so references to them
 * stay good until the process ends. The two helpers at the end copy lilv nodes into strings.
 */
#include "host/lv2/world.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/event/event.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/units/units.h>

namespace korvel::host::lv2 {

namespace {

constexpr const char* kRdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

World* make_world() {
  auto* made = new World;
  LilvWorld* w = lilv_world_new();
  made->world = w;
  auto uri = [w](const char* text) { return lilv_new_uri(w, text); };
  // Filled by position: the order here must match the fields of Nodes, and two swapped lines would
  // still compile.
  made->nodes = Nodes{
      uri(LV2_CORE__AudioPort),
      uri(LV2_CORE__CVPort),
      uri(LV2_CORE__ControlPort),
      uri(LV2_ATOM__AtomPort),
      uri(LV2_CORE__InputPort),
      uri(LV2_CORE__OutputPort),
      uri(LV2_CORE__connectionOptional),
      uri(LV2_CORE__integer),
      uri(LV2_CORE__toggled),
      uri(LV2_CORE__enumeration),
      uri(LV2_PORT_PROPS__logarithmic),
      uri(LV2_PORT_PROPS__notAutomatic),
      uri(LV2_PORT_PROPS__expensive),
      uri(LV2_CORE__designation),
      uri(LV2_CORE__enabled),
      uri(LV2_CORE__freeWheeling),
      uri(LV2_CORE__reportsLatency),
      uri(LV2_CORE__latency),
      uri(LV2_ATOM__supports),
      uri(LV2_ATOM__bufferType),
      uri(LV2_ATOM__Sequence),
      uri(LV2_MIDI__MidiEvent),
      uri(kRdfType),
      uri(kRdfsLabel),
      uri(LV2_PRESETS__Preset),
      uri(LV2_UNITS__unit),
      uri(LV2_STATE__interface),
      uri(LV2_OPTIONS__requiredOption),
      uri(LV2_CORE__minorVersion),
      uri(LV2_CORE__microVersion),
      uri(LV2_CORE__extensionData),
      uri(LV2_CORE__binary),
      uri("http://usefulinc.com/ns/doap#name"),
      uri(LV2_STATE__state),
      uri(LV2_TIME__Position),
      uri(LV2_RESIZE_PORT__minimumSize),
      uri(LV2_PATCH__Message),
      uri(LV2_CORE__control),
      uri(LV2_CORE__sampleRate),
      uri(LV2_EVENT__EventPort),
  };
  return made;
}

}  // namespace

World& world() {
  // The language makes this initialisation happen once even if threads race to it; being a
  // pointer, it has no destructor run at exit.
  static World* const instance = make_world();
  return *instance;
}

// One lock covers the lookup and the insertion, so two threads cannot give the same URI two ids.
// The id is the list's size after adding: the first URI gets 1, and 0 stays free to mean none.
LV2_URID Urids::map(std::string_view uri) {
  std::lock_guard guard(lock_);
  const auto found = ids_.find(std::string(uri));
  if (found != ids_.end()) return found->second;
  uris_.emplace_back(uri);
  const auto id = static_cast<LV2_URID>(uris_.size());
  ids_.emplace(uris_.back(), id);
  return id;
}

// Id 1 is entry 0. The pointer is used after the lock is released, so entries must not move,
// change or go as others are added.
const char* Urids::unmap(LV2_URID urid) {
  std::lock_guard guard(lock_);
  if (urid == 0 || urid > uris_.size()) return nullptr;
  return uris_[urid - 1].c_str();
}

LV2_URID Urids::map_fn(LV2_URID_Map_Handle handle, const char* uri) {
  // A null is caught here because a string_view cannot be made from one.
  return uri != nullptr ? static_cast<Urids*>(handle)->map(uri) : 0;
}

const char* Urids::unmap_fn(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
  return static_cast<Urids*>(handle)->unmap(urid);
}

Urids& urids() {
  static Urids* const instance = new Urids;
  return *instance;
}

// The copy outlives the node: Ui::open relies on this when it frees the UI list before using the
// strings.
std::string text_of(const LilvNode* node) {
  if (node == nullptr) return {};
  const char* text = lilv_node_as_string(node);
  return text != nullptr ? std::string(text) : std::string();
}

// Empty for a null node, a node that is no URI, or a URI that does not parse as a file's. lilv
// allocates the path, hence lilv_free once it is copied.
std::string path_of(const LilvNode* uri) {
  if (uri == nullptr || !lilv_node_is_uri(uri)) return {};
  char* path = lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr);
  std::string out = path != nullptr ? path : "";
  lilv_free(path);
  return out;
}

}  // namespace korvel::host::lv2
