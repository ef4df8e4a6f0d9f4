// The audio-thread side of an LV2 instance: one block of the rig's stereo audio with its notes as
// MIDI events in an atom:Sequence and its parameter changes on the control inputs. Audio inputs
// take the rig's left and right (further ones silence; a single one the average of the two), the first two audio outputs write into the
// rig's buffers (further ones into korvel's own), a mono output is copied to the right; CV inputs
// carry the left input's signal. Every port is connected before the first run(), and connected
// again whenever the plug-in is made anew. Points of automation split the block into runs at their
// offsets, so a control input changes at its sample. An atom input that supports time:Position
// gets the transport as a time:Position object at the start of a block whenever it does not follow
// on from the last one (a jump, a new tempo, play or stop). Control outputs and atom outputs are read
// after each run, worker responses handed over after it; a port of a kind korvel does not know is
// connected to zeroed memory of its own. Everything a block needs is made when the
// proc is built: a block allocates nothing, takes no lock and makes no system call.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>

#include "host/lv2/instance.h"
#include "host/plugin.h"

namespace korvel::host::lv2 {

class Proc {
 public:
  static constexpr std::size_t kMaxFrames = Processor::kMaxFrames;
  static constexpr std::size_t kMaxRuns = 64;  // runs one block may split into

  explicit Proc(std::shared_ptr<Core> core);
  Proc(const Proc&) = delete;
  Proc& operator=(const Proc&) = delete;

  // One block while active: the host's changed control inputs, `points` (korvel's 0..1, ids are
  // port indices) at their offsets, the rig's events at theirs. False (silence, nothing called)
  // when the instance is not active.
  bool process(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
               std::span<float> out_right, std::size_t frames, std::span<const MidiEvent> events,
               const Transport& transport, std::span<const Point> points = {});

  std::uint64_t processed() const { return processed_; }
  std::uint64_t refused() const { return refused_; }
  // Events the plug-in wrote into its atom outputs, all blocks together.
  std::uint64_t atom_events_out() const { return atom_events_out_; }
  // The lv2:reportsLatency output as the last run left it, 0 without one.
  std::uint32_t latency() const;

 private:
  struct Buffer {
    std::uint32_t port = 0;
    std::vector<float> samples;
  };
  struct AtomBuffer {
    std::uint32_t port = 0;
    bool midi = false;
    bool position = false;
    std::vector<std::uint64_t> words;  // 8-byte aligned, as atoms need
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(words.data()); }
    // The bytes a sequence's body may take: the buffer less its atom header.
    std::uint32_t capacity() const { return static_cast<std::uint32_t>(words.size() * 8 - sizeof(LV2_Atom)); }
  };

  // One block of `n` samples, the instance active and marked as running a block.
  bool run_block(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
                 std::span<float> out_right, std::size_t n, std::span<const MidiEvent> events, const Transport& transport,
                 std::span<const Point> points);
  void take_host_values();
  void connect(std::size_t start, const float* in_left, const float* in_right, float* out_left, float* out_right);
  void fill_events(std::size_t start, std::size_t end, std::size_t frames, std::span<const MidiEvent> events, bool position);
  void append_midi(AtomBuffer& buffer, std::int64_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  // The transport as a time:Position event into `position_event_`; false when it follows on from the last block.
  bool make_position(const Transport& transport, std::size_t frames);
  void apply_points(std::span<const Point> points, std::size_t at, std::size_t frames);
  void read_outputs();

  std::shared_ptr<Core> core_;
  const std::vector<Port>* ports_;
  std::uint64_t host_changes_ = 0;
  std::vector<std::uint32_t> seen_serial_;  // per port
  std::vector<std::uint32_t> control_inputs_;
  std::vector<Buffer> audio_in_, audio_out_, cv_in_, cv_out_;
  std::vector<AtomBuffer> atom_in_, atom_out_;
  std::vector<float> silence_;
  // The words of a port's buffer: kSequenceSize bytes, or the port's rsz:minimumSize when larger.
  static std::size_t words_for(const Port& port);
  // Ports of a kind korvel does not know, each connected to zeroed bytes of its own, as LV2 wants every port connected.
  std::vector<AtomBuffer> unknown_;
  std::int64_t latency_port_ = -1;
  std::array<std::size_t, kMaxRuns + 1> cuts_{};
  std::array<std::bitset<128>, 16> held_{};
  LV2_URID midi_event_ = 0, chunk_ = 0, sequence_ = 0;
  struct TimeUrids {
    LV2_URID position, frame, speed, bpm, bar, bar_beat, beat, beats_per_bar, beat_unit;
  } time_{};
  LV2_Atom_Forge forge_{};
  std::array<std::uint64_t, 32> position_event_{};  // an LV2_Atom_Event: its time, then the object
  bool has_position_port_ = false;
  bool told_ = false;  // a position was sent, and these say where the transport was to be next
  bool told_playing_ = false;
  double told_tempo_ = 0;
  std::int64_t next_sample_ = 0;

  std::uint64_t processed_ = 0;
  std::uint64_t refused_ = 0;
  std::uint64_t atom_events_out_ = 0;
};

}  // namespace korvel::host::lv2
