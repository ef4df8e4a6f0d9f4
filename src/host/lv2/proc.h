// The audio-thread side of an LV2 instance: one block of the rig's stereo audio with its notes as
// MIDI events in an atom:Sequence (in an LV2_Event_Buffer for an lv2ev:EventPort, its events
// stamped in audio frames) and its parameter changes on the control inputs. Audio inputs
// take the rig's left and right (further ones silence; a single one the average of the two), the first two audio outputs write into the
// rig's buffers (further ones into korvel's own), a mono output is copied to the right; CV inputs
// carry the left input's signal. Every port is connected before the first run(), and connected
// again whenever the plug-in is made anew. Points of automation split the block into runs at their
// offsets, so a control input changes at its sample; a plug-in that asks for a block shape
// (features.h) gets it instead: runs of kFixedBlock (a block of another length is refused), runs
// of powers of two, or one run a block, the points then taking effect at the start of their run. An atom input that supports time:Position
// gets the transport as a time:Position object at the start of a block whenever it does not follow
// on from the last one (a jump, a new tempo, play or stop). The plug-in's properties (properties.h)
// go in on its control atom input (the one designated lv2:control, else the first that supports
// patch:Message): a patch:Set at the start of a block for each the host changed, one at a point's
// sample for each point of one, and a patch:Get for every value once the plug-in is made; what
// it tells in patch:Set and patch:Put messages on its atom outputs is read. Control outputs, atom and event outputs are read
// after each run, worker responses handed over after it (and a plug-in with a worker is pre-rolled
// with a run of 0 samples at the start of each instance's first block); a port of a kind korvel does not know is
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
  static constexpr std::size_t kMaxPropertyPoints = 512;

  explicit Proc(std::shared_ptr<Core> core);
  Proc(const Proc&) = delete;
  Proc& operator=(const Proc&) = delete;

  // One block while active: the host's changed control inputs and properties, `points` (korvel's
  // 0..1, ids are port indices, then the properties' from the number of ports on) at their
  // offsets, the rig's events at theirs; at most kMaxPropertyPoints points of properties a run. False (silence, nothing called)
  // when the instance is not active.
  bool process(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
               std::span<float> out_right, std::size_t frames, std::span<const MidiEvent> events,
               const Transport& transport, std::span<const Point> points = {});

  // Where the rig's stereo goes: every input pair (an LV2 plug-in's side-chain inputs are audio
  // inputs after the first two) or the first pair alone, the rest reading silence.
  InputFeed input_feed = InputFeed::every_bus;

  std::uint64_t processed() const { return processed_; }
  std::uint64_t refused() const { return refused_; }
  // Events the plug-in wrote into its atom and event outputs, all blocks together.
  std::uint64_t events_out() const { return events_out_; }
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
    // An lv2ev:EventPort's: the words hold its LV2_Event_Buffer, the header and then the data.
    bool event = false;
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(words.data()); }
    // The bytes a sequence's body may take: the buffer less its atom header.
    std::uint32_t capacity() const { return static_cast<std::uint32_t>(words.size() * 8 - sizeof(LV2_Atom)); }
  };

  // One block of `n` samples, the instance active and marked as running a block.
  bool run_block(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
                 std::span<float> out_right, std::size_t n, std::span<const MidiEvent> events, const Transport& transport,
                 std::span<const Point> points);
  void take_host_values();
  // A run of 0 samples, its inputs empty, and its worker's turn: the first block of each instance
  // made begins with one for a plug-in with a worker, so that the work its run() schedules at the
  // start (a sampler loading its kit) has answered before the block's events and audio reach it,
  // as they would in a host that pre-rolls it. Not for a plug-in that requires a block shape, whose
  // runs are never 0 samples long.
  void pre_roll(const float* in_left, const float* in_right, float* out_left, float* out_right);
  std::uint64_t primed_ = 0;  // the instance's generation the last pre-roll ran for
  void connect(std::size_t start, const float* in_left, const float* in_right, float* out_left, float* out_right);
  void fill_events(std::size_t start, std::size_t end, std::size_t frames, std::span<const MidiEvent> events, bool position,
                   std::span<const Point> points);
  void append_midi(AtomBuffer& buffer, std::int64_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  void append_note_event(AtomBuffer& buffer, std::int64_t time, const MidiEvent& m);
  // A patch:Set of property `k` to `plain`, or a patch:Get of every property (k past the last).
  void append_patch(AtomBuffer& buffer, std::int64_t time, std::size_t k, float plain);
  // The points of properties in [start, end) into `order_` by offset; answers how many.
  std::size_t order_property_points(std::span<const Point> points, std::size_t start, std::size_t end, std::size_t frames);
  // What a patch:Set or patch:Put on an atom output tells of the properties.
  void read_patch(const LV2_Atom* atom);
  // The transport as a time:Position event into `position_event_`; false when it follows on from the last block.
  bool make_position(const Transport& transport, std::size_t frames);
  // The control inputs' points in [start, end) of the block, each in its turn.
  void apply_points(std::span<const Point> points, std::size_t start, std::size_t end, std::size_t frames);
  void read_outputs();

  std::shared_ptr<Core> core_;
  const std::vector<Port>* ports_;
  std::uint64_t host_changes_ = 0;
  std::vector<std::uint32_t> seen_serial_;  // per port
  std::vector<std::uint32_t> control_inputs_;
  std::vector<Buffer> audio_in_, audio_out_, cv_in_, cv_out_;
  std::vector<AtomBuffer> atom_in_, atom_out_;
  std::vector<AtomBuffer> event_in_, event_out_;  // lv2ev:EventPorts
  // The event ports' buffers emptied for a run: the inputs' events gone, the outputs' room whole.
  void empty_event_buffers();
  // An atom input's sequence with no event in it.
  void empty_sequence(AtomBuffer& b);
  // Each atom output's whole room offered to the plug-in, as a Chunk of its capacity.
  void ready_atom_outputs();
  std::vector<float> silence_;
  // The words of a port's buffer: kSequenceSize bytes, or the port's rsz:minimumSize when larger.
  static std::size_t words_for(const Port& port);
  // Ports of a kind korvel does not know, each connected to zeroed bytes of its own, as LV2 wants every port connected.
  std::vector<AtomBuffer> unknown_;
  std::int64_t latency_port_ = -1;
  std::array<std::size_t, kMaxRuns + 1> cuts_{};
  std::array<std::bitset<128>, 16> held_{};
  LV2_URID midi_event_ = 0, chunk_ = 0, sequence_ = 0;
  std::uint16_t event_midi_ = 0;  // midi:MidiEvent as an event's 16-bit type, 0 when its id is wider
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

  const std::vector<Property>* properties_;
  std::vector<std::uint32_t> property_seen_;  // per property: the host's count of changes last taken
  std::vector<std::uint8_t> property_pending_;  // per property: a patch:Set goes with the next run
  std::int64_t control_in_ = -1;  // the atom input that takes patch messages, an index into atom_in_
  std::uint64_t generation_ = 0;  // the instance's generation the last patch:Get went to
  bool ask_ = false;              // a patch:Get goes with the next run
  std::array<std::uint32_t, kMaxPropertyPoints> order_{};
  std::array<std::uint64_t, 16> patch_event_{};  // an LV2_Atom_Event: its time, then the object
  struct PatchUrids {
    LV2_URID set, get, put, property, value, body, object, blank, resource, urid;
  } patch_{};
  NumberTypes numbers_{};

  // A UI's atoms taken at the start of a block, each its port (4 bytes), its size (4) and the
  // atom padded to 8 bytes; and a message for the UI as it is made.
  std::vector<std::uint8_t> staged_, message_;
  std::size_t staged_bytes_ = 0;
  void stage_ui_atoms();
  void append_ui_atoms(AtomBuffer& buffer);
  void tell_ui(std::uint32_t port, const LV2_Atom* atom);

  std::uint64_t processed_ = 0;
  std::uint64_t refused_ = 0;
  std::uint64_t events_out_ = 0;
};

}  // namespace korvel::host::lv2
