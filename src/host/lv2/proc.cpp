#include "host/lv2/proc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include "host/lv2/world.h"

namespace korvel::host::lv2 {

Proc::Proc(std::shared_ptr<Core> core) : core_(std::move(core)), ports_(&core_->ports), silence_(kMaxFrames, 0.0f) {
  Urids& u = urids();
  midi_event_ = u.map(LV2_MIDI__MidiEvent);
  chunk_ = u.map(LV2_ATOM__Chunk);
  sequence_ = u.map(LV2_ATOM__Sequence);
  time_ = {u.map(LV2_TIME__Position), u.map(LV2_TIME__frame),       u.map(LV2_TIME__speed),
           u.map(LV2_TIME__beatsPerMinute), u.map(LV2_TIME__bar), u.map(LV2_TIME__barBeat),
           u.map(LV2_TIME__beat), u.map(LV2_TIME__beatsPerBar), u.map(LV2_TIME__beatUnit)};
  lv2_atom_forge_init(&forge_, u.map_feature());
  seen_serial_.assign(ports_->size(), 0);
  for (const Port& p : *ports_) {
    switch (p.kind) {
      case PortKind::audio: (p.input ? audio_in_ : audio_out_).push_back({p.index, std::vector<float>(kMaxFrames, 0.0f)}); break;
      case PortKind::cv: (p.input ? cv_in_ : cv_out_).push_back({p.index, std::vector<float>(kMaxFrames, 0.0f)}); break;
      case PortKind::atom:
        (p.input ? atom_in_ : atom_out_).push_back({p.index, p.midi, p.position, std::vector<std::uint64_t>(words_for(p), 0)});
        has_position_port_ = has_position_port_ || (p.input && p.position);
        break;
      case PortKind::control:
        if (p.input) control_inputs_.push_back(p.index);
        if (!p.input && p.latency && latency_port_ < 0) latency_port_ = p.index;
        break;
      case PortKind::other: unknown_.push_back({p.index, false, false, std::vector<std::uint64_t>(words_for(p), 0)}); break;
    }
  }
  for (AtomBuffer& b : atom_in_) {
    b.sequence()->atom = {sizeof(LV2_Atom_Sequence_Body), sequence_};
    b.sequence()->body = {0, 0};
  }
}

std::size_t Proc::words_for(const Port& port) {
  const std::size_t bytes = std::max<std::size_t>(kSequenceSize, port.minimum_size);
  return (bytes + 7) / 8;
}

std::uint32_t Proc::latency() const {
  if (latency_port_ < 0) return 0;
  const float v = core_->values[static_cast<std::size_t>(latency_port_)];
  return v > 0 && v < 1e9f ? static_cast<std::uint32_t>(v) : 0;
}

void Proc::take_host_values() {
  const std::uint64_t changes = core_->host_changes.load(std::memory_order_acquire);
  if (changes == host_changes_) return;
  host_changes_ = changes;
  for (std::uint32_t index : control_inputs_) {
    const std::uint32_t serial = core_->host_serial[index].load(std::memory_order_acquire);
    if (serial == seen_serial_[index]) continue;
    seen_serial_[index] = serial;
    core_->values[index] = core_->host[index].load(std::memory_order_relaxed);
  }
}

void Proc::connect(std::size_t start, const float* in_left, const float* in_right, float* out_left, float* out_right) {
  LilvInstance* instance = core_->instance;
  if (audio_in_.size() == 1) {
    // a mono input takes the average of the two, in korvel's own buffer (from 0: it is per run)
    lilv_instance_connect_port(instance, audio_in_[0].port, audio_in_[0].samples.data());
  } else {
    for (std::size_t k = 0; k < audio_in_.size(); ++k) {
      const float* from = k == 0 ? in_left : k == 1 ? in_right : silence_.data();
      lilv_instance_connect_port(instance, audio_in_[k].port, const_cast<float*>(from + start));
    }
  }
  for (std::size_t k = 0; k < audio_out_.size(); ++k) {
    float* to = k == 0 ? out_left : k == 1 ? out_right : audio_out_[k].samples.data();
    lilv_instance_connect_port(instance, audio_out_[k].port, to + start);
  }
  for (Buffer& b : cv_in_) lilv_instance_connect_port(instance, b.port, const_cast<float*>(in_left + start));
  for (Buffer& b : cv_out_) lilv_instance_connect_port(instance, b.port, b.samples.data() + start);
  for (AtomBuffer& b : atom_in_) lilv_instance_connect_port(instance, b.port, b.sequence());
  for (AtomBuffer& b : atom_out_) lilv_instance_connect_port(instance, b.port, b.sequence());
  for (AtomBuffer& b : unknown_) lilv_instance_connect_port(instance, b.port, b.words.data());
}

void Proc::append_midi(AtomBuffer& buffer, std::int64_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  struct {
    LV2_Atom_Event event;
    std::uint8_t bytes[8];
  } midi{};
  midi.event.time.frames = time;
  midi.event.body = {3, midi_event_};
  midi.bytes[0] = status;
  midi.bytes[1] = data1 & 0x7F;
  midi.bytes[2] = data2 & 0x7F;
  (void)lv2_atom_sequence_append_event(buffer.sequence(), buffer.capacity(), &midi.event);
}

bool Proc::make_position(const Transport& transport, std::size_t frames) {
  const bool playing = transport.valid && transport.playing;
  const double tempo = transport.valid && transport.tempo > 0 ? transport.tempo : 120.0;
  const bool follows = told_ && playing == told_playing_ && tempo == told_tempo_ && transport.sample_position == next_sample_;
  told_ = true;
  told_playing_ = playing;
  told_tempo_ = tempo;
  next_sample_ = transport.sample_position + (playing ? static_cast<std::int64_t>(frames) : 0);
  if (follows) return false;
  double beats = transport.musical_position;
  if (!std::isfinite(beats))
    beats = transport.rate > 0 ? static_cast<double>(transport.sample_position) / transport.rate * tempo / 60.0 : 0.0;
  constexpr double kBeatsPerBar = 4.0;
  const double bar = std::floor(beats / kBeatsPerBar);
  auto* event = reinterpret_cast<LV2_Atom_Event*>(position_event_.data());
  event->time.frames = 0;
  // the object right after the event's time, written through the array, not through the event's body
  lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(position_event_.data() + 1),
                            sizeof position_event_ - sizeof event->time);
  LV2_Atom_Forge_Frame frame;
  lv2_atom_forge_object(&forge_, &frame, 0, time_.position);
  lv2_atom_forge_key(&forge_, time_.frame);
  lv2_atom_forge_long(&forge_, transport.sample_position);
  lv2_atom_forge_key(&forge_, time_.speed);
  lv2_atom_forge_float(&forge_, playing ? 1.0f : 0.0f);
  lv2_atom_forge_key(&forge_, time_.bpm);
  lv2_atom_forge_float(&forge_, static_cast<float>(tempo));
  lv2_atom_forge_key(&forge_, time_.beats_per_bar);
  lv2_atom_forge_float(&forge_, static_cast<float>(kBeatsPerBar));
  lv2_atom_forge_key(&forge_, time_.beat_unit);
  lv2_atom_forge_int(&forge_, 4);
  lv2_atom_forge_key(&forge_, time_.bar);
  lv2_atom_forge_long(&forge_, static_cast<std::int64_t>(bar));
  lv2_atom_forge_key(&forge_, time_.bar_beat);
  lv2_atom_forge_float(&forge_, static_cast<float>(beats - bar * kBeatsPerBar));
  lv2_atom_forge_key(&forge_, time_.beat);
  lv2_atom_forge_double(&forge_, beats);
  lv2_atom_forge_pop(&forge_, &frame);
  return true;
}

void Proc::fill_events(std::size_t start, std::size_t end, std::size_t frames, std::span<const MidiEvent> events, bool position) {
  for (AtomBuffer& b : atom_in_) {
    b.sequence()->atom = {sizeof(LV2_Atom_Sequence_Body), sequence_};
    b.sequence()->body = {0, 0};
    if (position && b.position)
      (void)lv2_atom_sequence_append_event(b.sequence(), b.capacity(),
                                           reinterpret_cast<const LV2_Atom_Event*>(position_event_.data()));
    if (!b.midi) continue;
    for (const MidiEvent& m : events) {
      const std::size_t at = std::min<std::size_t>(m.offset, frames - 1);
      if (at < start || at >= end) continue;
      const auto time = static_cast<std::int64_t>(at - start);
      const std::uint8_t channel = m.channel & 0x0F;
      switch (m.kind) {
        case MidiEvent::kNoteOn:
          append_midi(b, time, static_cast<std::uint8_t>(LV2_MIDI_MSG_NOTE_ON | channel), m.data1, m.data2);
          held_[channel].set(m.data1 & 0x7F);
          break;
        case MidiEvent::kNoteOff:
          append_midi(b, time, static_cast<std::uint8_t>(LV2_MIDI_MSG_NOTE_OFF | channel), m.data1, 0);
          held_[channel].reset(m.data1 & 0x7F);
          break;
        case MidiEvent::kAllNotesOff:
          // a note-off for every held note, then All Notes Off on each channel that held one
          for (std::uint8_t c = 0; c < 16; ++c) {
            if (held_[c].none()) continue;
            for (std::uint8_t key = 0; key < 128; ++key)
              if (held_[c].test(key)) append_midi(b, time, static_cast<std::uint8_t>(LV2_MIDI_MSG_NOTE_OFF | c), key, 0);
            append_midi(b, time, static_cast<std::uint8_t>(LV2_MIDI_MSG_CONTROLLER | c), LV2_MIDI_CTL_ALL_NOTES_OFF, 0);
            held_[c].reset();
          }
          break;
        case MidiEvent::kController:
          append_midi(b, time, static_cast<std::uint8_t>(LV2_MIDI_MSG_CONTROLLER | channel), m.data1, m.data2);
          break;
        case MidiEvent::kPitchBend: {
          const unsigned bend = static_cast<unsigned>(m.data1 | (m.data2 << 8)) & 0x3FFF;
          append_midi(b, time, static_cast<std::uint8_t>(LV2_MIDI_MSG_BENDER | channel), static_cast<std::uint8_t>(bend & 0x7F),
                      static_cast<std::uint8_t>(bend >> 7));
          break;
        }
        default: break;
      }
    }
  }
  for (AtomBuffer& b : atom_out_) {
    b.sequence()->atom = {b.capacity(), chunk_};
  }
}

void Proc::apply_points(std::span<const Point> points, std::size_t at, std::size_t frames) {
  for (const Point& point : points) {
    const std::size_t offset = std::min<std::size_t>(point.offset, frames - 1);
    if (offset != at || point.id >= ports_->size()) continue;
    const Port& port = (*ports_)[point.id];
    if (port.control_input()) core_->values[point.id] = port.plain(point.value);
  }
}

void Proc::read_outputs() {
  for (AtomBuffer& b : atom_out_) {
    LV2_Atom_Sequence* seq = b.sequence();
    if (seq->atom.type != sequence_ || seq->atom.size > b.capacity()) continue;
    LV2_ATOM_SEQUENCE_FOREACH (seq, ev) ++atom_events_out_;
  }
}

bool Proc::process(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
                   std::span<float> out_right, std::size_t frames, std::span<const MidiEvent> events,
                   const Transport& transport, std::span<const Point> points) {
  const std::size_t n = std::min({frames, in_left.size(), in_right.size(), out_left.size(), out_right.size(), kMaxFrames});
  // a block never runs beside an instantiation-class call (instance.h)
  core_->in_block.store(true, std::memory_order_seq_cst);
  if (core_->held.load(std::memory_order_seq_cst) || core_->state.load(std::memory_order_seq_cst) != State::active ||
      core_->instance == nullptr) {
    core_->in_block.store(false, std::memory_order_release);
    std::fill(out_left.begin(), out_left.end(), 0.0f);
    std::fill(out_right.begin(), out_right.end(), 0.0f);
    ++refused_;
    return false;
  }
  const bool ran = run_block(in_left, in_right, out_left, out_right, n, events, transport, points);
  core_->in_block.store(false, std::memory_order_release);
  return ran;
}

bool Proc::run_block(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
                     std::span<float> out_right, std::size_t n, std::span<const MidiEvent> events, const Transport& transport,
                     std::span<const Point> points) {
  if (n == 0) return true;
  take_host_values();
  const bool position = has_position_port_ && make_position(transport, n);

  // The runs of this block: from 0 and from each later point's offset.
  std::size_t cut_count = 0;
  cuts_[cut_count++] = 0;
  for (const Point& point : points) {
    const std::size_t at = std::min<std::size_t>(point.offset, n - 1);
    if (at == 0 || cut_count == kMaxRuns) continue;
    if (std::find(cuts_.begin(), cuts_.begin() + static_cast<std::ptrdiff_t>(cut_count), at) != cuts_.begin() + static_cast<std::ptrdiff_t>(cut_count)) continue;
    cuts_[cut_count++] = at;
  }
  std::sort(cuts_.begin(), cuts_.begin() + static_cast<std::ptrdiff_t>(cut_count));
  cuts_[cut_count] = n;

  const LV2_Descriptor* descriptor = core_->instance->lv2_descriptor;
  LV2_Handle handle = core_->instance->lv2_handle;
  Worker* worker = core_->worker.get();
  for (std::size_t r = 0; r < cut_count; ++r) {
    const std::size_t start = cuts_[r], end = cuts_[r + 1];
    apply_points(points, start, n);
    if (audio_in_.size() == 1) {
      float* mono = audio_in_[0].samples.data();
      for (std::size_t i = start; i < end; ++i) mono[i - start] = 0.5f * (in_left[i] + in_right[i]);
    }
    connect(start, in_left.data(), in_right.data(), out_left.data(), out_right.data());
    fill_events(start, end, n, events, position && start == 0);
    descriptor->run(handle, static_cast<std::uint32_t>(end - start));
    if (worker != nullptr) worker->after_run();
    read_outputs();
  }
  if (audio_out_.empty()) {
    std::fill(out_left.begin(), out_left.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
    std::fill(out_right.begin(), out_right.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
  } else if (audio_out_.size() == 1) {
    std::copy(out_left.begin(), out_left.begin() + static_cast<std::ptrdiff_t>(n), out_right.begin());
  }
  ++processed_;
  return true;
}

}  // namespace korvel::host::lv2
