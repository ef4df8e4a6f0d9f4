#include "host/vst3/proc.h"

#include <algorithm>
#include <cmath>

#include "host/vst3/null_ref.h"
#include "platform/realtime.h"

namespace korvel::host::vst3 {

namespace vst = korvel::vst3;

// ---- EventList -----------------------------------------------------------------------

vst::int32 EventList::getEventCount() { return input_ ? count_ : 0; }

vst::tresult EventList::getEvent(vst::int32 index, vst::Event& e) {
  if (!input_ || index < 0 || index >= count_ || null_ref(e)) return vst::kResultFalse;
  e = events_[static_cast<std::size_t>(index)];
  return vst::kResultOk;
}

vst::tresult EventList::addEvent(vst::Event&) { return input_ ? vst::kResultFalse : vst::kResultOk; }

bool EventList::add(const vst::Event& e) {
  if (count_ >= kSlots) return false;
  events_[static_cast<std::size_t>(count_++)] = e;
  return true;
}

// ---- ParamQueue / ParamChanges -------------------------------------------------------

vst::tresult ParamQueue::getPoint(vst::int32 index, vst::int32& sampleOffset, vst::ParamValue& value) {
  if (!input_ || index < 0 || index >= count_ || null_ref(sampleOffset) || null_ref(value)) return vst::kResultFalse;
  sampleOffset = points_[static_cast<std::size_t>(index)].offset;
  value = points_[static_cast<std::size_t>(index)].value;
  return vst::kResultOk;
}

vst::tresult ParamQueue::addPoint(vst::int32, vst::ParamValue, vst::int32& index) {
  if (input_) return vst::kResultFalse;
  if (!null_ref(index)) index = 0;
  return vst::kResultOk;
}

ParamChanges::ParamChanges(bool input) : input_(input) {
  const int count = input ? kQueues : 1;
  queues_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) queues_.push_back(vst::make_object<ParamQueue>(input));
}

vst::int32 ParamChanges::getParameterCount() { return input_ ? active_ : 0; }

vst::IParamValueQueue* ParamChanges::getParameterData(vst::int32 index) {
  if (!input_ || index < 0 || index >= active_) return nullptr;
  return queues_[static_cast<std::size_t>(index)].get();
}

vst::IParamValueQueue* ParamChanges::addParameterData(const vst::ParamID& id, vst::int32& index) {
  if (input_) return nullptr;
  ParamQueue* sink = queues_[0].get();
  sink->set(!null_ref(id) ? id : 0, 0, 0);
  if (!null_ref(index)) index = 0;
  return sink;
}

void ParamChanges::put(vst::ParamID id, double value, vst::int32 offset) {
  for (int i = 0; i < active_; ++i) {
    if (ids_[static_cast<std::size_t>(i)] == id) {
      queues_[static_cast<std::size_t>(i)]->set(id, value, offset);
      return;
    }
  }
  if (active_ >= kQueues) return;
  ids_[static_cast<std::size_t>(active_)] = id;
  queues_[static_cast<std::size_t>(active_)]->set(id, value, offset);
  ++active_;
}

void ParamChanges::add_point(vst::ParamID id, double value, vst::int32 offset) {
  for (int i = 0; i < active_; ++i) {
    if (ids_[static_cast<std::size_t>(i)] == id) {
      (void)queues_[static_cast<std::size_t>(i)]->add(value, offset);
      return;
    }
  }
  put(id, value, offset);
}

// ---- Proc ----------------------------------------------------------------------------

void Proc::Buses::build(const std::vector<int>& counts) {
  channels = counts;
  storage.clear();
  pointers.clear();
  buffers.assign(counts.size(), vst::AudioBusBuffers{});
  // Every bus is handed over with the channels of its arrangement, each with a buffer of its own,
  // whether it is active or not. The pointers are placed once all exist, so none moves afterwards.
  std::size_t total = 0;
  for (int count : counts) total += static_cast<std::size_t>(std::max(count, 0));
  storage.assign(total, std::vector<float>(kMaxFrames, 0.0f));
  for (auto& channel : storage) pointers.push_back(channel.data());
  std::size_t at = 0;
  for (std::size_t bus = 0; bus < counts.size(); ++bus) {
    const int count = std::max(counts[bus], 0);
    buffers[bus].numChannels = count;
    buffers[bus].channelBuffers32 = count > 0 ? pointers.data() + at : nullptr;
    at += static_cast<std::size_t>(count);
  }
}

Proc::Proc(ProcParts parts)
    : processor_(std::move(parts.processor)),
      link_(std::move(parts.link)),
      input_events_(vst::make_object<EventList>(true)),
      output_events_(vst::make_object<EventList>(false)),
      input_changes_(vst::make_object<ParamChanges>(true)),
      output_changes_(vst::make_object<ParamChanges>(false)),
      has_event_input_(parts.has_event_input),
      sample_rate_(parts.sample_rate) {
  for (auto& channel : midi_map_) channel.fill(vst::kNoParamId);
  if (auto mapping = vst::query<vst::IMidiMapping>(parts.controller)) {
    for (int channel = 0; channel < 16; ++channel) {
      for (int number = 0; number < kMidiControllers; ++number) {
        vst::ParamID id = vst::kNoParamId;
        if (mapping->getMidiControllerAssignment(0, static_cast<vst::int16>(channel),
                                                 static_cast<vst::CtrlNumber>(number), id) == vst::kResultOk) {
          midi_map_[static_cast<std::size_t>(channel)][static_cast<std::size_t>(number)] = id;
        }
      }
    }
  }
  inputs_.build(parts.input_channels);
  outputs_.build(parts.output_channels);
  keep_own_outputs();
}

void Proc::keep_own_outputs() {
  own_out_ = {};
  for (std::size_t c = 0; c < own_out_.size() && c < outputs_.pointers.size(); ++c) own_out_[c] = outputs_.pointers[c];
}

vst::ParamID Proc::midi_param(int channel, int controller) const {
  if (channel < 0 || channel > 15 || controller < 0 || controller >= kMidiControllers) return vst::kNoParamId;
  return midi_map_[static_cast<std::size_t>(channel)][static_cast<std::size_t>(controller)];
}

void Proc::restarted(double sample_rate, const std::vector<int>& input_channels,
                     const std::vector<int>& output_channels) {
  for (auto& notes : held_notes_) notes.reset();
  sample_rate_ = sample_rate;
  if (input_channels != inputs_.channels) inputs_.build(input_channels);
  if (output_channels != outputs_.channels) outputs_.build(output_channels);
  keep_own_outputs();
}

std::span<const vst::AudioBusBuffers> Proc::buses(vst::BusDirection direction) const {
  return direction == vst::kInput ? inputs_.buffers : outputs_.buffers;
}

void Proc::queue_note_off(int channel, int note, vst::int32 offset) {
  vst::Event e{};
  e.busIndex = 0;
  e.sampleOffset = offset;
  e.ppqPosition = 0;
  e.flags = vst::Event::kIsLive;
  e.type = vst::Event::kNoteOffEvent;
  e.noteOff = vst::NoteOffEvent{static_cast<vst::int16>(channel), static_cast<vst::int16>(note), 0.0f, -1, 0.0f};
  input_events_->add(e);
}

vst::tresult Proc::call_process(std::size_t n, vst::ProcessContext& context) {
  // The input flags are the caller's; the output flags start as "not silent", the plug-in's to set.
  for (auto& bus : outputs_.buffers) bus.silenceFlags = 0;
  vst::ProcessData data{};
  data.processMode = vst::kRealtime;
  data.symbolicSampleSize = vst::kSample32;
  data.numSamples = static_cast<vst::int32>(n);
  data.numInputs = static_cast<vst::int32>(inputs_.buffers.size());
  data.numOutputs = static_cast<vst::int32>(outputs_.buffers.size());
  data.inputs = inputs_.buffers.empty() ? nullptr : inputs_.buffers.data();
  data.outputs = outputs_.buffers.empty() ? nullptr : outputs_.buffers.data();
  data.inputParameterChanges = input_changes_.get();
  data.outputParameterChanges = output_changes_.get();
  data.inputEvents = has_event_input_ ? input_events_.get() : nullptr;
  data.outputEvents = output_events_.get();
  data.processContext = &context;
  // The plug-in's own calls that a real-time thread must not make are counted here only.
  const platform::realtime::Watch watch;
  return processor_->process(data);
}

bool Proc::process_with(std::span<const float> in_left, std::span<const float> in_right,
                        std::span<float> out_left, std::span<float> out_right, std::size_t frames,
                        std::span<const MidiEvent> events, const Transport& transport,
                        std::span<const Edit> extra) {
  const std::size_t n = std::min({frames, in_left.size(), in_right.size(), out_left.size(),
                                  out_right.size(), kMaxFrames});
  if (n == 0) return true;

  // Audio in: the rig's stereo onto every input bus, or onto the first alone with the others silent,
  // each channel that is silence throughout marked silent.
  const bool every = input_feed() == InputFeed::every_bus;
  for (std::size_t bus = 0; bus < inputs_.buffers.size(); ++bus) {
    vst::AudioBusBuffers& b = inputs_.buffers[bus];
    const auto count = static_cast<std::size_t>(b.numChannels);
    const bool fed = bus == 0 || every;
    if (fed) feed_bus(b.channelBuffers32, count, in_left.data(), in_right.data(), n);
    else silence_bus(b.channelBuffers32, count, n);
    b.silenceFlags = silent_channels(in_left.data(), in_right.data(), n, count, !fed);
  }
  // Audio out: the plug-in writes the main stereo straight into the caller's buffers, which start
  // as the caller prepared them; a mono output, or one pair of buffers for both sides, starts from
  // the caller's left (and right) in the bus's own.
  const int out_channels = outputs_.first_channels();
  const bool direct = out_channels >= 2 && out_left.data() != out_right.data();
  if (direct) {
    outputs_.pointers[0] = out_left.data();
    outputs_.pointers[1] = out_right.data();
  } else if (out_channels >= 1) {
    std::copy_n(out_left.data(), n, outputs_.pointers[0]);
    if (out_channels >= 2) std::copy_n(out_right.data(), n, outputs_.pointers[1]);
  }

  // Parameter changes: the link's pending edits, then the extra ones, all at offset 0.
  input_changes_->clear();
  Edit edit;
  while (link_->pop(edit)) input_changes_->put(edit.id, edit.value, 0);
  for (const Edit& change : extra) input_changes_->put(change.id, change.value, 0);
  for (const Point& point : points_)
    input_changes_->add_point(point.id, point.value,
                              static_cast<vst::int32>(std::min<std::size_t>(point.offset, n - 1)));

  // Events.
  input_events_->clear();
  const auto last = static_cast<vst::int32>(n - 1);
  for (const MidiEvent& m : events) {
    const int channel = m.channel & 0x0F;
    const auto offset = static_cast<vst::int32>(std::min<std::uint32_t>(m.offset, static_cast<std::uint32_t>(last)));
    switch (m.kind) {
      case MidiEvent::kNoteOn:
        if (m.data2 > 0) {
          const int note = m.data1 & 0x7F;
          held_notes_[static_cast<std::size_t>(channel)].set(static_cast<std::size_t>(note));
          vst::Event e{};
          e.busIndex = 0;
          e.sampleOffset = offset;
          e.ppqPosition = 0;
          e.flags = vst::Event::kIsLive;
          e.type = vst::Event::kNoteOnEvent;
          e.noteOn = vst::NoteOnEvent{static_cast<vst::int16>(channel), static_cast<vst::int16>(note), 0.0f,
                                      static_cast<float>(std::min<int>(m.data2, 127)) / 127.0f, 0, -1};
          input_events_->add(e);
          break;
        }
        [[fallthrough]];
      case MidiEvent::kNoteOff: {
        const int note = m.data1 & 0x7F;
        held_notes_[static_cast<std::size_t>(channel)].reset(static_cast<std::size_t>(note));
        queue_note_off(channel, note, offset);
        break;
      }
      case MidiEvent::kAllNotesOff:
        for (int c = 0; c < 16; ++c) {
          auto& held = held_notes_[static_cast<std::size_t>(c)];
          for (int note = 0; note < 128 && held.any(); ++note) {
            if (held.test(static_cast<std::size_t>(note))) queue_note_off(c, note, offset);
          }
        }
        for (auto& held : held_notes_) held.reset();
        break;
      case MidiEvent::kController: {
        const vst::ParamID id = midi_map_[static_cast<std::size_t>(channel)][m.data1 & 0x7F];
        if (id != vst::kNoParamId) {
          input_changes_->put(id, static_cast<double>(std::min<int>(m.data2, 127)) / 127.0, offset);
        }
        break;
      }
      case MidiEvent::kPitchBend: {
        const vst::ParamID id = midi_map_[static_cast<std::size_t>(channel)][vst::kPitchBend];
        if (id != vst::kNoParamId) {
          const int bend = m.data1 | (m.data2 << 8);
          input_changes_->put(id, static_cast<double>(std::min(bend, 16383)) / 16383.0, offset);
        }
        break;
      }
      default:
        break;
    }
  }

  // Process context.
  vst::ProcessContext context{};
  context.state = vst::ProcessContext::kContTimeValid | vst::ProcessContext::kTimeSigValid;
  context.sampleRate = sample_rate_;
  context.continousTimeSamples = static_cast<vst::TSamples>(processed_);
  context.timeSigNumerator = 4;
  context.timeSigDenominator = 4;
  if (Clock clock; clock_of(transport, clock)) {
    context.projectTimeSamples = transport.sample_position;
    if (clock.playing) context.state |= vst::ProcessContext::kPlaying;
    if (clock.has_tempo) {
      context.tempo = clock.tempo;
      context.state |= vst::ProcessContext::kTempoValid;
    }
    if (clock.has_beats) {
      context.projectTimeMusic = clock.beats;
      context.barPositionMusic = clock.bar_start;
      context.state |= vst::ProcessContext::kProjectTimeMusicValid | vst::ProcessContext::kBarPositionValid;
    }
  }

  const vst::tresult answer = call_process(n, context);
  processed_ += n;
  report_.marks = BlockReport::Marks::silent;
  report_.output_channels = static_cast<std::uint32_t>(std::max(out_channels, 0));
  report_.output_marked = outputs_.buffers.empty() ? 0 : outputs_.buffers[0].silenceFlags;
  report_.input_marked = inputs_.buffers.empty() ? 0 : inputs_.buffers[0].silenceFlags;
  if (direct) {
    outputs_.pointers[0] = own_out_[0];
    outputs_.pointers[1] = own_out_[1];
  }

  if (answer != vst::kResultOk) {
    ++refused_;
    silence(out_left, out_right, n);
    return false;
  }
  // Audio out of the bus's own buffers: samples as the plug-in wrote them.
  if (direct) return true;
  if (out_channels >= 1) {
    std::copy_n(outputs_.pointers[0], n, out_left.data());
    std::copy_n(outputs_.pointers[out_channels >= 2 ? 1 : 0], n, out_right.data());
  } else {
    silence(out_left, out_right, n);
  }
  return true;
}

bool Proc::process_points(std::span<const float> in_left, std::span<const float> in_right,
                          std::span<float> out_left, std::span<float> out_right, std::size_t frames,
                          std::span<const MidiEvent> events, const Transport& transport,
                          std::span<const Point> points) {
  points_ = points;
  const bool accepted = process_with(in_left, in_right, out_left, out_right, frames, events, transport, {});
  points_ = {};
  return accepted;
}

bool Proc::flush(std::span<const Edit> extra) {
  input_changes_->clear();
  Edit edit;
  while (link_->pop(edit)) input_changes_->put(edit.id, edit.value, 0);
  for (const Edit& change : extra) input_changes_->put(change.id, change.value, 0);
  input_events_->clear();
  for (auto& bus : inputs_.buffers) bus.silenceFlags = 0;

  vst::ProcessContext context{};
  context.state = vst::ProcessContext::kContTimeValid;
  context.sampleRate = sample_rate_;
  context.continousTimeSamples = static_cast<vst::TSamples>(processed_);
  const vst::tresult answer = call_process(0, context);
  if (answer != vst::kResultOk) ++refused_;
  return answer == vst::kResultOk;
}

}  // namespace korvel::host::vst3
