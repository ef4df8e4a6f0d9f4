// The one LilvWorld of the process, the URIs korvel asks it about, and the URID map every LV2
// instance of the process shares. The world holds only the bundles korvel loaded by name, never
// the system's LV2_PATH, so what a check reads is the bundle under test.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

namespace korvel::host::lv2 {

// The URIs korvel asks the world about, made once.
struct Nodes {
  LilvNode* audio_port;
  LilvNode* cv_port;
  LilvNode* control_port;
  LilvNode* atom_port;
  LilvNode* input_port;
  LilvNode* output_port;
  LilvNode* connection_optional;
  LilvNode* integer;
  LilvNode* toggled;
  LilvNode* enumeration;
  LilvNode* logarithmic;
  LilvNode* not_automatic;
  LilvNode* expensive;
  LilvNode* designation;
  LilvNode* enabled;
  LilvNode* free_wheeling;
  LilvNode* reports_latency;
  LilvNode* latency;  // the designation lv2:latency, which has taken the place of lv2:reportsLatency
  LilvNode* supports;
  LilvNode* buffer_type;
  LilvNode* sequence;
  LilvNode* midi_event;
  LilvNode* rdf_type;
  LilvNode* rdfs_label;
  LilvNode* preset;
  LilvNode* unit;
  LilvNode* state_interface;
  LilvNode* required_option;
  LilvNode* minor_version;
  LilvNode* micro_version;
  LilvNode* extension_data;
  LilvNode* binary;
  LilvNode* doap_name;
  LilvNode* state_state;
  LilvNode* time_position;
  LilvNode* minimum_size;
  LilvNode* patch_message;
  LilvNode* control;
  LilvNode* sample_rate;  // lv2:sampleRate, the port property
  LilvNode* event_port;   // lv2ev:EventPort, the event extension's port of LV2_Event_Buffer
};

// The world and what goes with it. Every use of the world holds `lock`.
struct World {
  std::recursive_mutex lock;
  LilvWorld* world = nullptr;
  Nodes nodes{};
};

// Made on first use and kept for the life of the process.
World& world();

// The URID map of the process: any thread, never in a block (LV2 calls it non-real-time).
class Urids {
 public:
  LV2_URID map(std::string_view uri);
  // The URI of a mapped URID, null for one never handed out. Valid for the life of the process.
  const char* unmap(LV2_URID urid);

  LV2_URID_Map* map_feature() { return &map_; }
  LV2_URID_Unmap* unmap_feature() { return &unmap_; }

 private:
  static LV2_URID map_fn(LV2_URID_Map_Handle handle, const char* uri);
  static const char* unmap_fn(LV2_URID_Unmap_Handle handle, LV2_URID urid);

  std::mutex lock_;
  std::unordered_map<std::string, LV2_URID> ids_;
  std::deque<std::string> uris_;  // urid - 1 -> uri
  LV2_URID_Map map_{this, map_fn};
  LV2_URID_Unmap unmap_{this, unmap_fn};
};

Urids& urids();

// A node's text, empty for null.
std::string text_of(const LilvNode* node);
// The file a file URI node names, empty for null or another URI.
std::string path_of(const LilvNode* uri);

}  // namespace korvel::host::lv2
