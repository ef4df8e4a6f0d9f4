// What one block carries besides its audio (the rig's note and controller events, the transport
// facts and points of sample-accurate automation), and what every format's block path does alike:
// the rig's stereo onto a bus's channels, the transport as a clock, and the silence of a refused block.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "platform/realtime.h"

namespace korvel::host {

// The rig's 8-byte event for one block.
struct MidiEvent {
  enum Kind : std::uint8_t {
    kNoteOn = 0,
    kNoteOff = 1,
    kAllNotesOff = 2,
    kController = 3,
    kPitchBend = 4,  // data1 | data2 << 8 is the 14-bit bend value
  };
  std::uint8_t kind = 0;
  std::uint8_t channel = 0;  // low 4 bits used
  std::uint8_t data1 = 0;    // note or controller number
  std::uint8_t data2 = 0;    // velocity or controller value
  std::uint32_t offset = 0;  // sample offset within the block

  static MidiEvent note_on(int channel, int note, int velocity, std::uint32_t offset = 0);
  static MidiEvent note_off(int channel, int note, std::uint32_t offset = 0);
  static MidiEvent all_notes_off(std::uint32_t offset = 0);
  static MidiEvent controller(int channel, int number, int value, std::uint32_t offset = 0);
  static MidiEvent pitch_bend(int channel, int bend, std::uint32_t offset = 0);
};
static_assert(sizeof(MidiEvent) == 8);

// The per-block transport facts the caller passes on.
struct Transport {
  double tempo = 0;                 // beats per minute, <= 0 when unknown
  double musical_position = std::numeric_limits<double>::quiet_NaN();  // quarter notes; not finite: unknown
  std::int64_t sample_position = 0;
  double rate = 0;                  // for deriving a musical position
  bool valid = false;
  bool playing = false;
};

// A point of sample-accurate automation: the parameter's value at a sample of the block.
struct Point {
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
  double value = 0;
};

// Which input buses a block's signal goes to: every one (a side-chain hears what the main input
// hears, as on a track whose signal also keys the plug-in), or the main bus alone, the others silent.
enum class InputFeed : std::uint8_t { every_bus, main_bus };

// The rig's stereo onto the `count` channels of one bus, `n` samples each: a mono bus takes the
// average of the two, a bus of two or more takes left and right on its first two and silence on the rest.
template <class Sample>
void feed_bus(Sample* const* channels, std::size_t count, const float* left, const float* right, std::size_t n) {
  if (channels == nullptr) return;
  if (count == 1) {
    Sample* mono = channels[0];
    for (std::size_t i = 0; i < n; ++i) mono[i] = static_cast<Sample>((left[i] + right[i]) * 0.5f);
    return;
  }
  for (std::size_t c = 0; c < count; ++c) {
    if (c < 2) std::copy_n(c == 0 ? left : right, n, channels[c]);
    else std::fill_n(channels[c], n, Sample{0});
  }
}

// Silence on every channel of one bus.
template <class Sample>
void silence_bus(Sample* const* channels, std::size_t count, std::size_t n) {
  if (channels == nullptr) return;
  for (std::size_t c = 0; c < count; ++c) std::fill_n(channels[c], n, Sample{0});
}

// The silence a block gives the caller when the plug-in refused it or had no output to give.
inline void silence(std::span<float> left, std::span<float> right, std::size_t n) {
  std::fill_n(left.data(), n, 0.0f);
  std::fill_n(right.data(), n, 0.0f);
}

// What a plug-in said of its last block besides its samples, in the terms its format gives it, and
// what the host said of that block's main input. Bit n of a mask stands for channel n of the main bus.
struct BlockReport {
  // How a format lets a plug-in mark output channels: not at all, as silent (every sample zero), or
  // as constant (every sample equal to the first).
  enum class Marks : std::uint8_t { none, silent, constant };
  // Whether the plug-in asked to go on being called: no such answer in the format, always, while its
  // output is not quiet, as long as its tail lasts, or not until its input or events change.
  enum class Answer : std::uint8_t { unsaid, go_on, go_on_if_not_quiet, tail, sleep };

  Marks marks = Marks::none;
  Answer answer = Answer::unsaid;
  std::uint32_t output_channels = 0;  // of the main output bus
  std::uint64_t output_marked = 0;    // the main output's channels the plug-in marked
  std::uint64_t input_marked = 0;     // the main input's channels the host marked (silent, or constant)
};

// The input channels a host may honestly mark for a block whose stereo is `left` and `right` (`n`
// samples each) on a bus of `count` channels, fed as `feed_bus` feeds it: bit n set when channel n
// is silence throughout. `silent` marks every channel (a bus fed silence).
std::uint64_t silent_channels(const float* left, const float* right, std::size_t n, std::size_t count, bool silent = false);

// The transport as the formats' clocks hold it: a musical position in quarter notes is the caller's
// when finite, else worked out from the tempo and the sample position; the bar is a 4/4 one.
struct Clock {
  bool playing = false;
  double seconds = 0;  // sample position / rate, 0 when the rate is unknown
  bool has_tempo = false;
  double tempo = 0;
  bool has_beats = false;
  double beats = 0;      // quarter notes
  double bar_start = 0;  // quarter notes, at the bar holding `beats`
  std::int32_t bar = 0;  // the bar's number from 0
};

// Nothing to pass on when the transport is not valid.
bool clock_of(const Transport& transport, Clock& clock);

// While alive, the calling thread is the host's own, waiting inside a plug-in's process call on the
// plug-in's behalf (a block waiting for the work it scheduled): the real-time watch does not count
// its calls, and its time is kept apart from the block's cost (`host_waited`).
class HostWait {
 public:
  HostWait() noexcept;
  ~HostWait();
  HostWait(const HostWait&) = delete;
  HostWait& operator=(const HostWait&) = delete;

 private:
  platform::realtime::Unwatched quiet_;
  std::chrono::steady_clock::time_point begun_;
};

// The seconds the calling thread has spent in a HostWait, all together: whoever times a block reads
// it before and after and takes the difference out of the block's cost.
double host_waited() noexcept;

}  // namespace korvel::host
