// Synth.lv2: the VST3 Synth's voices as an LV2 instrument, URI "https://korvel.dev/plugins/synth",
// written against the installed LV2 headers.
//
// A MIDI input (an atom:Sequence of midi:MidiEvent), no audio input, a stereo output. Control
// inputs Volume (dB), Mod (%), Bend (semitones), Release (ms, logarithmic) and All Notes Off (a
// toggle, not automatic, whose every change releases the voices); a control output Voices (the
// voices sounding). Note on and off, pitch bend and CC 123 (All Notes Off) apply at their frames.
// No state:interface: its state is its control inputs, kept by the host.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include "lv2/common/features.h"
#include "common/params.h"
#include "synth/synth_model.h"
#include "synth/voices.h"

namespace {

namespace s = korvel::plugins::synth;

enum PortIndex : uint32_t { kMidiIn, kOutL, kOutR, kVolume, kMod, kBend, kRelease, kAllOff, kVoices, kPortCount };

constexpr const char* kUri = "https://korvel.dev/plugins/synth";

struct Synth {
  void* ports[kPortCount] = {};
  s::Voices voices;
  LV2_URID midi_event = 0;
  float last_all_off = 0.0f;
  double bend_semitones = 0.0;  // from MIDI pitch bend, on top of the Bend port

  float control(uint32_t i, float fallback) const { return ports[i] != nullptr ? *static_cast<const float*>(ports[i]) : fallback; }
  double release() const { return std::clamp<double>(control(kRelease, 10.0f), 1.0, 1000.0) / 1000.0; }
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
  const LV2_URID_Map* map = korvel::plugins::lv2::find_map(features);
  if (map == nullptr) return nullptr;
  auto* synth = new Synth;
  synth->midi_event = map->map(map->handle, LV2_MIDI__MidiEvent);
  synth->voices.set_rate(rate);
  return synth;
}

void connect_port(LV2_Handle instance, uint32_t port, void* data) {
  if (port < kPortCount) static_cast<Synth*>(instance)->ports[port] = data;
}

void activate(LV2_Handle instance) { static_cast<Synth*>(instance)->voices.reset(); }

void midi(Synth& synth, const uint8_t* data, uint32_t size) {
  if (size < 3) return;
  const int kind = data[0] & 0xF0;
  const int channel = data[0] & 0x0F;
  if (kind == LV2_MIDI_MSG_NOTE_ON && data[2] > 0) synth.voices.note_on(channel, data[1], data[2] / 127.0, 0.0);
  else if (kind == LV2_MIDI_MSG_NOTE_OFF || kind == LV2_MIDI_MSG_NOTE_ON) synth.voices.note_off(channel, data[1], synth.release());
  else if (kind == LV2_MIDI_MSG_CONTROLLER && data[1] == LV2_MIDI_CTL_ALL_NOTES_OFF) synth.voices.release_all(synth.release());
  else if (kind == LV2_MIDI_MSG_BENDER) synth.bend_semitones = 2.0 * ((((data[2] << 7) | data[1]) - 8192) / 8192.0);
}

void render(Synth& synth, uint32_t from, uint32_t to) {
  if (from >= to) return;
  auto* left = static_cast<float*>(synth.ports[kOutL]);
  auto* right = static_cast<float*>(synth.ports[kOutR]);
  const double gain = korvel::plugins::db_to_gain(std::clamp<double>(synth.control(kVolume, 0.0f), -60.0, 6.0));
  const double vibrato = s::vibrato_semitones(std::clamp<double>(synth.control(kMod, 0.0f), 0.0, 100.0) / 100.0);
  const double bend = std::clamp<double>(synth.control(kBend, 0.0f), -2.0, 2.0) + synth.bend_semitones;
  synth.voices.render(left, right, static_cast<int>(from), static_cast<int>(to - from), gain, vibrato, bend);
}

void run(LV2_Handle instance, uint32_t frames) {
  Synth& synth = *static_cast<Synth*>(instance);
  for (uint32_t ch : {kOutL, kOutR})
    if (synth.ports[ch] != nullptr) std::memset(synth.ports[ch], 0, sizeof(float) * frames);
  const float all_off = synth.control(kAllOff, 0.0f);
  if (all_off != synth.last_all_off) synth.voices.release_all(synth.release());
  synth.last_all_off = all_off;
  uint32_t at = 0;
  if (const auto* seq = static_cast<const LV2_Atom_Sequence*>(synth.ports[kMidiIn])) {
    LV2_ATOM_SEQUENCE_FOREACH (seq, ev) {
      if (ev->body.type != synth.midi_event) continue;
      const auto time = static_cast<uint32_t>(std::clamp<int64_t>(ev->time.frames, 0, frames));
      if (time > at) {
        render(synth, at, time);
        at = time;
      }
      midi(synth, static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&ev->body)), ev->body.size);
    }
  }
  render(synth, at, frames);
  if (synth.ports[kVoices] != nullptr) *static_cast<float*>(synth.ports[kVoices]) = static_cast<float>(synth.voices.sounding());
}

void cleanup(LV2_Handle instance) { delete static_cast<Synth*>(instance); }

const void* extension_data(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {kUri, instantiate, connect_port, activate, run, nullptr, cleanup, extension_data};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &kDescriptor : nullptr; }
