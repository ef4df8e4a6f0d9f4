// Faulty.lv2: Faulty as an LV2 plug-in, URI "https://korvel.dev/plugins/faulty", misbehaving as
// FAULTY_MODE says wherever a mode means something in LV2: in run() (hang, nan, noise, dc, burn,
// denormal, fixed-block, the four real-time misuses, latency-short, tail-short and blows-up-at-384k), in lv2_descriptor (crash-load) and in
// instantiate (crash-create). Its sound is the VST3 Faulty's, from the same code (faulty_core):
// a stereo pass-through with a Trim control input, and a latency output (lv2:latency). Its ports are its Turtle's, so the modes that
// change buses or parameters have no LV2 meaning here, and neither do the state modes: its state
// is its Trim, which the host keeps. The mode is read when the descriptor is first asked for (for
// crash-load) and whenever a plug-in is made, and an instance keeps the mode it was made with.
#include <lv2/core/lv2.h>

#include "faulty/crash.h"
#include "faulty/faulty_core.h"

namespace {

namespace f = korvel::plugins::faulty;
using f::Kind;

enum PortIndex : uint32_t { kInL, kInR, kOutL, kOutR, kTrim, kLatency, kPortCount };

struct Faulty {
  explicit Faulty(f::Mode mode) : core(mode) {}
  f::FaultyCore core;
  void* ports[kPortCount] = {};
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
  const f::Mode mode = f::mode_from_environment();
  if (mode.kind == Kind::crash_create) f::crash_now();
  auto* faulty = new Faulty(mode);
  if (!faulty->core.takes_rate(rate)) {
    delete faulty;
    return nullptr;  // LV2's own way to refuse a rate
  }
  faulty->core.set_rate(rate);
  return faulty;
}

void connect_port(LV2_Handle instance, uint32_t port, void* data) {
  if (port < kPortCount) static_cast<Faulty*>(instance)->ports[port] = data;
}

void activate(LV2_Handle instance) { static_cast<Faulty*>(instance)->core.activate(); }

void run(LV2_Handle instance, uint32_t frames) {
  const double started = f::FaultyCore::now_seconds();
  Faulty& faulty = *static_cast<Faulty*>(instance);
  faulty.core.enter_process();
  if (faulty.ports[kTrim] != nullptr) faulty.core.set_trim(f::to_normalized(*static_cast<const float*>(faulty.ports[kTrim])));
  const int n = static_cast<int>(frames);
  // LV2 has no way to refuse a block: "refuse" plays as a pass-through
  if (n <= 0 || (!faulty.core.begin_block(n) && faulty.core.mode().kind != Kind::refuse)) return;
  for (int ch = 0; ch < 2; ++ch)
    faulty.core.render(ch, static_cast<const float*>(faulty.ports[kInL + ch]), static_cast<float*>(faulty.ports[kOutL + ch]), n);
  // The latency it reports, as "latency-short" makes it short.
  if (faulty.ports[kLatency] != nullptr) *static_cast<float*>(faulty.ports[kLatency]) = static_cast<float>(faulty.core.latency_samples());
  faulty.core.end_block(started, n);
}

void cleanup(LV2_Handle instance) { delete static_cast<Faulty*>(instance); }
const void* extension_data(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {"https://korvel.dev/plugins/faulty", instantiate, connect_port, activate, run, nullptr,
                                    cleanup, extension_data};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  static const bool checked = [] {
    if (f::mode_from_environment().kind == Kind::crash_load) f::crash_now();
    return true;
  }();
  (void)checked;
  return index == 0 ? &kDescriptor : nullptr;
}
