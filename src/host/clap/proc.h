// The audio-thread side of an active CLAP instance: start and stop processing, reset, one block
// of the rig's stereo audio with its notes and parameter changes as CLAP events at their sample
// offsets, and a flush of parameter changes while active but not processing. Every audio port
// carries real buffers of the channels it declares (64-bit where it prefers them); the plug-in's
// output events are read and kept until the next block. Everything a block needs is made when
// the proc is built: a block allocates nothing, takes no lock and makes no system call.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/result.h"
#include "host/clap/instance.h"
#include "host/plugin.h"

namespace korvel::host::clap {

// One event the plug-in sent back: a parameter value, gesture or a note's end, as CLAP says it.
struct ClapOutEvent {
  std::uint16_t type = 0;  // clap::EventType
  std::uint32_t time = 0;
  clap::Id param_id = clap::kInvalidId;  // parameter events
  double value = 0;                      // a parameter's plain value, or a note's velocity
  std::int32_t note_id = -1;
  std::int16_t channel = -1;
  std::int16_t key = -1;
};

// What `ClapInstance::activate` hands to a new proc.
struct ClapProcParts {
  const clap::Plugin* plugin = nullptr;
  std::shared_ptr<ClapLifecycle> life;
  std::shared_ptr<Link> link;  // pending changes in plain values
  std::vector<ClapAudioPort> inputs, outputs;
  std::vector<ClapNotePort> notes;
  std::vector<ClapParam> params;
  double sample_rate = 0;
  std::uint32_t max_frames = 1024;
};

class ClapProc {
 public:
  static constexpr std::size_t kMaxFrames = Processor::kMaxFrames;
  static constexpr std::size_t kMaxEvents = 512;
  static constexpr std::size_t kMaxOutEvents = 256;

  explicit ClapProc(ClapProcParts parts);
  ClapProc(const ClapProc&) = delete;
  ClapProc& operator=(const ClapProc&) = delete;

  // activated -> processing (start_processing) and back (stop_processing), on the audio thread.
  Status start();
  Status stop();
  // Clears the plug-in's buffers and voices; active, processing or not.
  Status reset();

  // One block while processing, as `Proc::process_points` takes it: the link's pending changes
  // at sample 0, `points` (korvel's 0..1 values) at their offsets, the rig's events at theirs.
  // Answers false when the plug-in answered an error (the block is silence then) or was not
  // processing (nothing is called).
  bool process(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
               std::span<float> out_right, std::size_t frames, std::span<const MidiEvent> events,
               const Transport& transport, std::span<const Point> points = {});
  // The pending changes and `extra` (plain values) through params.flush, while active and not
  // processing; the output events are kept as a block's are.
  Status flush(std::span<const Edit> extra = {});

  // The events the plug-in sent back in the last block or flush (at most kMaxOutEvents).
  std::span<const ClapOutEvent> out_events() const { return {out_.data(), out_count_}; }
  std::uint64_t processed() const { return processed_; }
  std::uint64_t refused() const { return refused_; }
  clap::ProcessStatus last_status() const { return last_status_; }
  // What the plug-in said of the last block: its answer and its output's constant channels.
  const BlockReport& report() const { return report_; }

  // The buses a block's signal goes to.
  InputFeed input_feed = InputFeed::every_bus;

 private:
  friend class ClapInstance;  // its flush while deactivated goes the same way
  // params.flush with the pending changes and `extra`, in whatever state the caller checked.
  void flush_now(std::span<const Edit> extra);

  union InEvent {
    clap::EventHeader header;
    clap::EventNote note;
    clap::EventParamValue param;
    clap::EventMidi midi;
  };
  struct Ports {
    std::vector<std::vector<float>> f32;
    std::vector<std::vector<double>> f64;
    std::vector<float*> p32;    // every 32-bit port's channels, in port order
    std::vector<double*> p64;   // every 64-bit port's channels, in port order
    std::vector<clap::AudioBuffer> buffers;
    void build(const std::vector<ClapAudioPort>& ports, std::size_t frames);
  };

  // A parameter as a block needs it: its cookie, and korvel's 0..1 onto its range as
  // ClapParam::plain maps it, with the range's numbers worked out once.
  struct Mapping {
    void* cookie = nullptr;
    double min = 0, span = 0;  // span: max - min
    double lo = 0, hi = 0;     // a stepped parameter's first and last whole values
    bool stepped = false;      // and lo <= hi
    double plain(double normalized) const;
  };

  InEvent& next_event(std::uint32_t time, std::uint16_t type, std::uint32_t size);
  void add_param(clap::Id id, const Mapping* mapping, double plain, std::uint32_t time);
  void add_midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  void add_note(std::uint16_t type, std::uint32_t time, int channel, int key, double velocity);
  void add_rig_event(const MidiEvent& m, std::uint32_t time);
  const Mapping* mapping(clap::Id id) const;  // none for an id the plug-in did not list
  void sort_events();

  static std::uint32_t list_size(const clap::InputEvents* list);
  static const clap::EventHeader* list_get(const clap::InputEvents* list, std::uint32_t index);
  static bool list_push(const clap::OutputEvents* list, const clap::EventHeader* event);

  const clap::Plugin* plugin_;
  std::shared_ptr<ClapLifecycle> life_;
  std::shared_ptr<Link> link_;
  std::vector<clap::Id> ids_;      // the parameters' ids, in order
  std::vector<Mapping> mappings_;  // in the order of ids_
  bool notes_ = false;             // a note input port
  bool midi_only_ = false;         // and it speaks MIDI, not CLAP's notes
  double sample_rate_ = 0;
  std::size_t max_frames_ = kMaxFrames;
  Ports inputs_, outputs_;
  // The first output port is 32-bit stereo: the plug-in writes straight into the rig's buffers
  // (when they are two), and these are its own again otherwise.
  bool direct_out_ = false;
  std::array<float*, 2> own_out_{};
  std::array<std::bitset<128>, 16> held_{};

  std::array<InEvent, kMaxEvents> in_{};
  std::array<const clap::EventHeader*, kMaxEvents> order_{};
  std::size_t in_count_ = 0;
  std::array<ClapOutEvent, kMaxOutEvents> out_{};
  std::size_t out_count_ = 0;
  clap::InputEvents in_list_{};
  clap::OutputEvents out_list_{};

  std::uint64_t processed_ = 0;
  std::uint64_t refused_ = 0;
  clap::ProcessStatus last_status_ = clap::kProcessContinue;
  BlockReport report_;
};

}  // namespace korvel::host::clap
