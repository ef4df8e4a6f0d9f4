// The processing side of a started instance: one block of stereo audio in and out,
// with its note and controller events, the parameter edits queued on the link and a
// process context. Everything a block needs is made when the Proc is built; a block
// allocates nothing, takes no lock and makes no system call.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "host/block.h"
#include "host/link.h"
#include "host/plugin.h"
#include "host/vst3/vst3.h"

namespace korvel::host::vst3 {

// Host side of IEventList: a fixed list the plug-in reads (input) or a sink (output).
class EventList final : public vst3::Object<vst3::IEventList> {
 public:
  static constexpr int kSlots = 256;
  explicit EventList(bool input) : input_(input) {}

  vst3::int32 getEventCount() override;
  vst3::tresult getEvent(vst3::int32 index, vst3::Event& e) override;
  vst3::tresult addEvent(vst3::Event& e) override;

  void clear() { count_ = 0; }
  bool add(const vst3::Event& e);  // false when full
  int count() const { return count_; }

 private:
  bool input_;
  int count_ = 0;
  std::array<vst3::Event, kSlots> events_{};
};

// Host side of IParamValueQueue: up to kPoints points in offset order (input) or a sink that keeps
// nothing (output).
class ParamQueue final : public vst3::Object<vst3::IParamValueQueue> {
 public:
  static constexpr int kPoints = 8;
  explicit ParamQueue(bool input) : input_(input) {}

  vst3::ParamID getParameterId() override { return id_; }
  vst3::int32 getPointCount() override { return input_ ? count_ : 0; }
  vst3::tresult getPoint(vst3::int32 index, vst3::int32& sampleOffset, vst3::ParamValue& value) override;
  vst3::tresult addPoint(vst3::int32 sampleOffset, vst3::ParamValue value, vst3::int32& index) override;

  // One point only.
  void set(vst3::ParamID id, double value, vst3::int32 offset) {
    id_ = id;
    points_[0] = {offset, value};
    count_ = 1;
  }
  // One more point after the others; false when the queue is full.
  bool add(double value, vst3::int32 offset) {
    if (count_ >= kPoints) return false;
    points_[static_cast<std::size_t>(count_++)] = {offset, value};
    return true;
  }

 private:
  struct Point {
    vst3::int32 offset = 0;
    double value = 0;
  };
  bool input_;
  vst3::ParamID id_ = 0;
  std::array<Point, kPoints> points_{};
  int count_ = 1;
};

// Host side of IParameterChanges: up to 128 queues (input) or one sink queue (output).
class ParamChanges final : public vst3::Object<vst3::IParameterChanges> {
 public:
  static constexpr int kQueues = static_cast<int>(Processor::kMaxParameters);
  explicit ParamChanges(bool input);

  vst3::int32 getParameterCount() override;
  vst3::IParamValueQueue* getParameterData(vst3::int32 index) override;
  vst3::IParamValueQueue* addParameterData(const vst3::ParamID& id, vst3::int32& index) override;

  void clear() { active_ = 0; }
  // The last change of a parameter in a block wins; beyond 128 parameters a change is dropped.
  void put(vst3::ParamID id, double value, vst3::int32 offset);
  // Adds a point after the parameter's others in this block (a first one when it has none);
  // beyond 128 parameters, or ParamQueue::kPoints points, the point is dropped.
  void add_point(vst3::ParamID id, double value, vst3::int32 offset);
  int active() const { return active_; }

 private:
  bool input_;
  int active_ = 0;
  std::vector<vst3::IPtr<ParamQueue>> queues_;
  std::array<vst3::ParamID, kQueues> ids_{};
};

// What `Instance::start` hands to a new Proc.
struct ProcParts {
  vst3::IPtr<vst3::IAudioProcessor> processor;
  vst3::IPtr<vst3::FUnknown> controller;  // asked for IMidiMapping; may be empty
  std::shared_ptr<Link> link;
  std::vector<int> input_channels;
  std::vector<int> output_channels;
  bool has_event_input = false;
  double sample_rate = 0;
};

class Proc final : public Processor {
 public:
  static constexpr int kMidiControllers = 130;  // 0..127, 128 aftertouch, 129 pitch bend

  explicit Proc(ProcParts parts);
  Proc(const Proc&) = delete;
  Proc& operator=(const Proc&) = delete;

  // One block (Processor::process) processes min(frames, the four buffer lengths, 1024) samples. A
  // main output of two channels or more writes its first two into the caller's buffers directly.
  // The same, with extra parameter changes applied at the start of the block.
  bool process_with(std::span<const float> in_left, std::span<const float> in_right,
                    std::span<float> out_left, std::span<float> out_right, std::size_t frames,
                    std::span<const MidiEvent> events, const Transport& transport,
                    std::span<const Edit> extra) override;

  using Point = host::Point;
  // One block as `process` does, with `points` added to the parameter changes after the pending
  // edits, each at its offset (clamped to the block), several per parameter in offset order.
  bool process_points(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
                      std::span<float> out_right, std::size_t frames, std::span<const MidiEvent> events,
                      const Transport& transport, std::span<const Point> points) override;

  // A call with no samples, as a host makes to hand over parameter changes alone: the link's
  // pending edits and `extra`, at offset 0. Answers whether the processor accepted it.
  bool flush(std::span<const Edit> extra) override;

  std::uint64_t processed() const { return processed_; }
  std::uint64_t refused() const { return refused_; }
  double sample_rate() const { return sample_rate_; }
  const std::array<std::bitset<128>, 16>& held_notes() const { return held_notes_; }
  // The parameter a MIDI controller (0..129) of a channel is mapped to, or kNoParamId.
  vst3::ParamID midi_param(int channel, int controller) const;

  // After a restart: forget the held notes and take the new rate and the buses' channel counts
  // (counts of blocks are kept).
  void restarted(double sample_rate, const std::vector<int>& input_channels, const std::vector<int>& output_channels);

  // The audio buses a block hands to the plug-in: one per bus the plug-in has, each with the
  // channels of its arrangement.
  std::span<const vst3::AudioBusBuffers> buses(vst3::BusDirection direction) const;

 private:
  struct Buses {
    std::vector<int> channels;                // per bus
    std::vector<std::vector<float>> storage;  // every bus's channels in bus order, kMaxFrames each
    std::vector<float*> pointers;             // the channel list of every bus, in bus order
    std::vector<vst3::AudioBusBuffers> buffers;
    void build(const std::vector<int>& counts);
    int first_channels() const { return channels.empty() ? 0 : channels[0]; }
  };

  void queue_note_off(int channel, int note, vst3::int32 offset);
  // Notes the output's first two channel buffers, which a block hands back after writing straight
  // into the caller's.
  void keep_own_outputs();
  // Hands the prepared buffers, changes, events and `context` to the processor for `n` samples,
  // with the real-time watch on; answers the processor's answer.
  vst3::tresult call_process(std::size_t n, vst3::ProcessContext& context);

  vst3::IPtr<vst3::IAudioProcessor> processor_;
  std::shared_ptr<Link> link_;
  vst3::IPtr<EventList> input_events_;
  vst3::IPtr<EventList> output_events_;
  vst3::IPtr<ParamChanges> input_changes_;
  vst3::IPtr<ParamChanges> output_changes_;
  std::array<std::array<vst3::ParamID, kMidiControllers>, 16> midi_map_{};
  Buses inputs_;
  Buses outputs_;
  std::array<float*, 2> own_out_{};
  bool has_event_input_ = false;
  std::array<std::bitset<128>, 16> held_notes_{};
  double sample_rate_ = 0;
  std::span<const Point> points_;  // the points of the block under way (process_points)
  std::uint64_t processed_ = 0;
  std::uint64_t refused_ = 0;
};

}  // namespace korvel::host::vst3
