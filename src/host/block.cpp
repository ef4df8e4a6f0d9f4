/*
 * Builds the packed events of a block, works out which input channels are silent, and turns the
 * caller's transport into a clock with seconds, beats and bars. The event, mask and clock
 * functions work only on their arguments. The wait timing keeps a running total per thread, which
 * HostWait's destructor adds to and host_waited reads.
 */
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
// The bend is split into whole bytes, not MIDI's 7-bit halves: 8192 (0x2000) gives data1 0x00 and
// data2 0x20.
MidiEvent MidiEvent::pitch_bend(int channel, int bend, std::uint32_t offset) {
  return {kPitchBend, byte_of(channel), byte_of(bend), byte_of(bend >> 8), offset};
}

namespace {
bool all_zero(const float* samples, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (samples[i] != 0.0f) return false;
  }
  return true;
}
}  // namespace

std::uint64_t silent_channels(const float* left, const float* right, std::size_t n, std::size_t count, bool silent) {
  if (count == 0) return 0;
  // Shifting a 64-bit value by 64 is undefined, so 64 or more channels take the full mask; a count
  // of 2 gives binary 11.
  const std::uint64_t every = count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  if (silent) return every;
  const bool quiet_left = all_zero(left, n);
  // When both sides point at the same samples, one scan answers for both.
  const bool quiet_right = left == right ? quiet_left : all_zero(right, n);
  // A mono bus carries the average of both sides, so its one channel is marked only when both are
  // silent.
  if (count == 1) return quiet_left && quiet_right ? 1 : 0;
  // Channels after the first two are fed silence.
  std::uint64_t marked = every & ~std::uint64_t{3};
  if (quiet_left) marked |= 1;
  if (quiet_right) marked |= 2;
  return marked;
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
    // At 120 beats per minute, 2 seconds in gives beat 4.
    if (!std::isfinite(beats) && transport.rate > 0) beats = transport.tempo * clock.seconds / 60.0;
  }
  if (std::isfinite(beats)) {
    // Rounding down keeps positions before zero in order: beat 9.5 is in bar 2, starting at 8, and
    // beat -1 is in bar -1, starting at -4.
    const double bar = std::floor(beats / 4.0);
    clock.has_beats = true;
    clock.beats = beats;
    clock.bar_start = bar * 4.0;
    clock.bar = static_cast<std::int32_t>(bar);
  }
  return true;
}

namespace {
thread_local double t_waited = 0;
}  // namespace

HostWait::HostWait() noexcept : begun_(std::chrono::steady_clock::now()) {}

HostWait::~HostWait() { t_waited += std::chrono::duration<double>(std::chrono::steady_clock::now() - begun_).count(); }

double host_waited() noexcept { return t_waited; }

}  // namespace korvel::host
