#include "host/block.h"

#include <cmath>

namespace korvel::host {

namespace {
std::uint8_t byte_of(int v) { return static_cast<std::uint8_t>(v & 0xFF); }
}  // namespace

MidiEvent MidiEvent::note_on(int channel, int note, int velocity, std::uint32_t offset) {
  return {kNoteOn, byte_of(channel), byte_of(note), byte_of(velocity), offset};
}
MidiEvent MidiEvent::note_off(int channel, int note, std::uint32_t offset) {
  return {kNoteOff, byte_of(channel), byte_of(note), 0, offset};
}
MidiEvent MidiEvent::all_notes_off(std::uint32_t offset) { return {kAllNotesOff, 0, 0, 0, offset}; }
MidiEvent MidiEvent::controller(int channel, int number, int value, std::uint32_t offset) {
  return {kController, byte_of(channel), byte_of(number), byte_of(value), offset};
}
MidiEvent MidiEvent::pitch_bend(int channel, int bend, std::uint32_t offset) {
  return {kPitchBend, byte_of(channel), byte_of(bend), byte_of(bend >> 8), offset};
}

bool clock_of(const Transport& transport, Clock& clock) {
  if (!transport.valid) return false;
  clock = Clock{};
  clock.playing = transport.playing;
  clock.seconds = transport.rate > 0 ? static_cast<double>(transport.sample_position) / transport.rate : 0.0;
  double beats = transport.musical_position;
  if (transport.tempo > 0) {
    clock.has_tempo = true;
    clock.tempo = transport.tempo;
    if (!std::isfinite(beats) && transport.rate > 0) beats = transport.tempo * clock.seconds / 60.0;
  }
  if (std::isfinite(beats)) {
    const double bar = std::floor(beats / 4.0);
    clock.has_beats = true;
    clock.beats = beats;
    clock.bar_start = bar * 4.0;
    clock.bar = static_cast<std::int32_t>(bar);
  }
  return true;
}

}  // namespace korvel::host
