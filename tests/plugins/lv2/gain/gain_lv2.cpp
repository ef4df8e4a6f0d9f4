// Gain.lv2: the VST3 Gain's sound as an LV2 plug-in, URI "https://korvel.dev/plugins/gain", written
// against the installed LV2 headers.
//
// Stereo in and out; control inputs Gain (dB), Mix (%), Mode (an enumeration of Clean, Warm and
// Invert), Trim (dB, not automatic: VST3's hidden trim) and Enabled (the lv2:enabled designation:
// off passes the input through); control outputs Meter (the block's output peak), Hold (the
// largest peak since the plug-in was made) and Latency (lv2:reportsLatency, always 0). Its own
// state (state:interface) is Hold, so a state round trip shows in an output.
//
// Built with KORVEL_LV2_MULTI=<n>, it is Multi.so: n such plug-ins, "https://korvel.dev/plugins/multi#gain-1"
// to "...#gain-<n>", in one binary.
#include <algorithm>
#include <array>
#include <string>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include "lv2/common/features.h"
#include "gain/gain_model.h"

namespace {

namespace g = korvel::plugins::gain;

enum PortIndex : uint32_t { kInL, kInR, kOutL, kOutR, kGain, kMix, kMode, kTrim, kEnabled, kMeter, kHold, kLatency, kPortCount };

#ifndef KORVEL_LV2_MULTI
constexpr const char* kUri = "https://korvel.dev/plugins/gain";
#endif
constexpr const char* kHoldKey = "https://korvel.dev/plugins/gain#hold";

struct Gain {
  void* ports[kPortCount] = {};
  float held = 0.0f;
  LV2_URID hold_key = 0;
  LV2_URID float_type = 0;

  const float* in(uint32_t i) const { return static_cast<const float*>(ports[i]); }
  float* out(uint32_t i) const { return static_cast<float*>(ports[i]); }
  float control(uint32_t i, float fallback) const { return ports[i] != nullptr ? *in(i) : fallback; }
};

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
  const LV2_URID_Map* map = korvel::plugins::lv2::find_map(features);
  if (map == nullptr) return nullptr;
  auto* gain = new Gain;
  gain->hold_key = map->map(map->handle, kHoldKey);
  gain->float_type = map->map(map->handle, LV2_ATOM__Float);
  return gain;
}

void connect_port(LV2_Handle instance, uint32_t port, void* data) {
  if (port < kPortCount) static_cast<Gain*>(instance)->ports[port] = data;
}

void run(LV2_Handle instance, uint32_t frames) {
  Gain& gain = *static_cast<Gain*>(instance);
  g::ComponentState state = g::default_state();
  state.gain = g::to_normalized(g::kGain, gain.control(kGain, 0.0f));
  state.mix = g::to_normalized(g::kMix, gain.control(kMix, 100.0f));
  state.mode = g::to_normalized(g::kMode, gain.control(kMode, 0.0f));
  state.trim = g::to_normalized(g::kTrim, gain.control(kTrim, 0.0f));
  const g::Shaper shaper = g::shaper_of(state);
  const bool enabled = gain.control(kEnabled, 1.0f) >= 0.5f;
  float peak = 0.0f;
  for (uint32_t ch = 0; ch < 2; ++ch) {
    const float* in = gain.in(kInL + ch);
    float* out = gain.out(kOutL + ch);
    for (uint32_t i = 0; i < frames; ++i) {
      const float x = in[i];
      const float y = enabled ? static_cast<float>(g::shape(shaper, x)) : x;
      out[i] = y;
      if (std::isfinite(y)) peak = std::max(peak, std::fabs(y));
    }
  }
  gain.held = std::max(gain.held, peak);
  if (gain.ports[kMeter] != nullptr) *gain.out(kMeter) = peak;
  if (gain.ports[kHold] != nullptr) *gain.out(kHold) = gain.held;
  if (gain.ports[kLatency] != nullptr) *gain.out(kLatency) = 0.0f;
}

void cleanup(LV2_Handle instance) { delete static_cast<Gain*>(instance); }

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const*) {
  const Gain& gain = *static_cast<Gain*>(instance);
  return store(handle, gain.hold_key, &gain.held, sizeof gain.held, gain.float_type,
               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const*) {
  Gain& gain = *static_cast<Gain*>(instance);
  size_t size = 0;
  uint32_t type = 0, flags = 0;
  const void* value = retrieve(handle, gain.hold_key, &size, &type, &flags);
  if (value == nullptr) return LV2_STATE_SUCCESS;  // a state without Hold keeps it
  if (size != sizeof(float) || type != gain.float_type) return LV2_STATE_ERR_BAD_TYPE;
  float held = 0.0f;
  std::memcpy(&held, value, sizeof held);
  if (!std::isfinite(held) || held < 0.0f) return LV2_STATE_ERR_BAD_TYPE;
  gain.held = held;
  return LV2_STATE_SUCCESS;
}

const LV2_State_Interface kState = {save, restore};

const void* extension_data(const char* uri) { return std::strcmp(uri, LV2_STATE__interface) == 0 ? &kState : nullptr; }

#ifndef KORVEL_LV2_MULTI
const LV2_Descriptor kDescriptor = {kUri, instantiate, connect_port, nullptr, run, nullptr, cleanup, extension_data};
#else
struct Multi {
  std::array<std::string, KORVEL_LV2_MULTI> uris;
  std::array<LV2_Descriptor, KORVEL_LV2_MULTI> descriptors;
  Multi() {
    for (std::size_t i = 0; i < uris.size(); ++i) {
      uris[i] = "https://korvel.dev/plugins/multi#gain-" + std::to_string(i + 1);
      descriptors[i] = {uris[i].c_str(), instantiate, connect_port, nullptr, run, nullptr, cleanup, extension_data};
    }
  }
};
#endif

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
#ifndef KORVEL_LV2_MULTI
  return index == 0 ? &kDescriptor : nullptr;
#else
  static const Multi multi;
  return index < multi.descriptors.size() ? &multi.descriptors[index] : nullptr;
#endif
}
