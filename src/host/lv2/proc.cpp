/*
 * Runs an LV2 plug-in instance over blocks of audio, with its notes, transport, parameter changes
 * and messages. process checks that the instance may run and passes the block to run_block, which
 * cuts it into runs; for each piece it connects the ports, fills the event inputs, calls the
 * plug-in, lets the worker follow up and reads the outputs before the next piece resets them.
 * Buffers are sized in the constructor and reused from run to run. Values, flags and rings shared
 * with the host and the UI live in Core and are reached through atomics and the rings.
 */
#include "host/lv2/proc.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <lv2/atom/util.h>
#include <lv2/event/event-helpers.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

#include "host/lv2/world.h"
#include "platform/realtime.h"

namespace korvel::host::lv2 {

namespace {

LV2_DISABLE_DEPRECATION_WARNINGS

// An event port's words: its LV2_Event_Buffer, then the data the header points to, in one piece
// as lv2_event_buffer_new lays it out.
constexpr std::size_t kEventHeaderWords = (sizeof(LV2_Event_Buffer) + 7) / 8;

LV2_Event_Buffer* event_buffer(std::vector<std::uint64_t>& words) { return reinterpret_cast<LV2_Event_Buffer*>(words.data()); }

// Empty for a run: its data after the header, its capacity the rest of the words, no events. An
// input is stamped in audio frames; an output's stamp type is the plug-in's, set when it was
// connected (in audio frames too until then, its words zeroed).
void empty_events(std::vector<std::uint64_t>& words, bool input) {
  // The whole header is rewritten except an output's stamp type, so nothing else the plug-in left
  // there in the last run carries over.
  LV2_Event_Buffer* buffer = event_buffer(words);
  buffer->data = reinterpret_cast<std::uint8_t*>(words.data() + kEventHeaderWords);
  buffer->header_size = sizeof(LV2_Event_Buffer);
  // The capacity is in bytes and leaves out the header's words, which sit in the same vector.
  buffer->capacity = static_cast<std::uint32_t>((words.size() - kEventHeaderWords) * 8);
  buffer->event_count = 0;
  buffer->size = 0;
  if (input) buffer->stamp_type = LV2_EVENT_AUDIO_STAMP;
}

// One event of plain data at the end of the buffer's events, at `frames` of the run; false when it is full.
bool write_event(std::vector<std::uint64_t>& words, std::uint32_t frames, std::uint16_t type, const std::uint8_t* data,
                 std::uint16_t size) {
  // The iterator starts at the buffer's size, which is the offset just past its last event, so the
  // write appends; the helper then advances the size and the event count.
  LV2_Event_Iterator at{event_buffer(words), event_buffer(words)->size};
  return lv2_event_write(&at, frames, 0, type, size, data);
}

// The events a plug-in wrote into an event output: each whose header lies within the size it
// gave and the buffer's capacity.
std::uint64_t count_events(std::vector<std::uint64_t>& words) {
  const LV2_Event_Buffer* buffer = event_buffer(words);
  const auto* data = reinterpret_cast<const std::uint8_t*>(words.data() + kEventHeaderWords);
  // The size is the plug-in's to write, so the walk stops at the smaller of it and the room really
  // there.
  const std::uint32_t end = std::min<std::uint32_t>(buffer->size, static_cast<std::uint32_t>((words.size() - kEventHeaderWords) * 8));
  std::uint64_t count = 0;
  for (std::uint32_t at = 0; at + sizeof(LV2_Event) <= end; ++count) {
    const auto* event = reinterpret_cast<const LV2_Event*>(data + at);
    // Events are padded to 8 bytes: a 12-byte header with 3 bytes of data advances by 16.
    at += (static_cast<std::uint32_t>(sizeof(LV2_Event)) + event->size + 7) & ~7u;
  }
  return count;
}

LV2_RESTORE_WARNINGS

}  // namespace

// ports_ and properties_ are taken through core_, so core_ must be declared before them: members
// are initialised in the order of their declaration. Holding the shared pointer keeps both targets
// alive as long as this object.
Proc::Proc(std::shared_ptr<Core> core)
    : core_(std::move(core)), ports_(&core_->ports), silence_(kMaxFrames, 0.0f), properties_(&core_->info->properties) {
  Urids& u = urids();
  midi_event_ = u.map(LV2_MIDI__MidiEvent);
  // The event extension has 16 bits for a type. An id that does not fit becomes 0, and append_midi
  // then writes no notes to event ports.
  event_midi_ = midi_event_ <= UINT16_MAX ? static_cast<std::uint16_t>(midi_event_) : 0;
  chunk_ = u.map(LV2_ATOM__Chunk);
  sequence_ = u.map(LV2_ATOM__Sequence);
  time_ = {u.map(LV2_TIME__Position), u.map(LV2_TIME__frame),       u.map(LV2_TIME__speed),
           u.map(LV2_TIME__beatsPerMinute), u.map(LV2_TIME__bar), u.map(LV2_TIME__barBeat),
           u.map(LV2_TIME__beat), u.map(LV2_TIME__beatsPerBar), u.map(LV2_TIME__beatUnit)};
  patch_ = {u.map(LV2_PATCH__Set),      u.map(LV2_PATCH__Get),    u.map(LV2_PATCH__Put),
            u.map(LV2_PATCH__property), u.map(LV2_PATCH__value),  u.map(LV2_PATCH__body),
            u.map(LV2_ATOM__Object),    u.map(LV2_ATOM__Blank),   u.map(LV2_ATOM__Resource), u.map(LV2_ATOM__URID)};
  numbers_ = NumberTypes::make();
  // One forge serves both make_position and append_patch; each points it at its own array before
  // writing.
  lv2_atom_forge_init(&forge_, u.map_feature());
  staged_.assign(Worker::kRingBytes * 2, 0);
  // This is scratch space shared by stage_ui_atoms, append_ui_atoms and tell_ui, so its content
  // does not outlast the call that wrote it.
  message_.assign(Worker::kRingBytes, 0);
  property_seen_.assign(properties_->size(), 0);
  property_pending_.assign(properties_->size(), 0);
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
        // The first control output that reports latency is used, and later ones are ignored.
        if (!p.input && p.latency && latency_port_ < 0) latency_port_ = p.index;
        break;
      case PortKind::event:
        (p.input ? event_in_ : event_out_)
            .push_back({p.index, p.midi, false, std::vector<std::uint64_t>(kEventHeaderWords + words_for(p), 0), true});
        break;
      // LV2 expects a port to be connected before a run unless it is optional, so a port of
      // unknown kind still gets zeroed memory.
      case PortKind::other: unknown_.push_back({p.index, false, false, std::vector<std::uint64_t>(words_for(p), 0)}); break;
    }
  }
  for (AtomBuffer& b : atom_in_) empty_sequence(b);
  empty_event_buffers();
  if (!properties_->empty()) {
    // the port designated lv2:control, else the first that takes patch messages, else the first
    std::int64_t patch = -1;
    for (std::size_t a = 0; a < atom_in_.size(); ++a) {
      const Port& port = (*ports_)[atom_in_[a].port];
      // control_in_ is a position in atom_in_, not a port number; it stays negative when there is
      // no atom input. The tests below zero make the first match win.
      if (port.control_designation && control_in_ < 0) control_in_ = static_cast<std::int64_t>(a);
      if (port.patch && patch < 0) patch = static_cast<std::int64_t>(a);
    }
    if (control_in_ < 0) control_in_ = patch >= 0 ? patch : atom_in_.empty() ? -1 : 0;
  }
}

std::size_t Proc::words_for(const Port& port) {
  // Whole 64-bit words, rounded up, hold at least the bytes the port asks for and give the 8-byte
  // alignment atoms need.
  const std::size_t bytes = std::max<std::size_t>(kSequenceSize, port.minimum_size);
  return (bytes + 7) / 8;
}

std::uint32_t Proc::latency() const {
  if (latency_port_ < 0) return 0;
  const float v = core_->values[static_cast<std::size_t>(latency_port_)];
  // NaN and negative values fail the comparison and count as 0, the upper limit keeps the cast in
  // range, and a fraction is cut off: 64.9 gives 64.
  return v > 0 && v < 1e9f ? static_cast<std::uint32_t>(v) : 0;
}

void Proc::take_host_values() {
  // The one counter spares a walk over all values in a block where nothing changed.
  const std::uint64_t changes = core_->host_changes.load(std::memory_order_acquire);
  if (changes == host_changes_) return;
  host_changes_ = changes;
  for (std::uint32_t index : control_inputs_) {
    // The serial is read before the value. If a writer stores the value and then raises the
    // serial, a change in between shows up as a new serial in the next pass and is not lost.
    const std::uint32_t serial = core_->host_serial[index].load(std::memory_order_acquire);
    if (serial == seen_serial_[index]) continue;
    seen_serial_[index] = serial;
    core_->values[index] = core_->host[index].load(std::memory_order_relaxed);
  }
  for (std::size_t k = 0; k < property_seen_.size(); ++k) {
    const std::uint32_t serial = core_->property_serial[k].load(std::memory_order_acquire);
    if (serial == property_seen_[k]) continue;
    property_seen_[k] = serial;
    // A property has no port to write to, so it is marked here and fill_events sends it as a
    // message. Several changes between two blocks become one message with the latest value.
    property_pending_[k] = 1;
  }
}

void Proc::connect(std::size_t start, const float* in_left, const float* in_right, float* out_left, float* out_right) {
  LilvInstance* instance = core_->instance;
  if (audio_in_.size() == 1) {
    // a mono input takes the average of the two, in korvel's own buffer (from 0: it is per run)
    lilv_instance_connect_port(instance, audio_in_[0].port, audio_in_[0].samples.data());
  } else {
    // Even positions take the left channel and odd ones the right. From the third input on, a port
    // hears silence unless the feed covers every bus.
    for (std::size_t k = 0; k < audio_in_.size(); ++k) {
      const bool fed = k < 2 || input_feed == InputFeed::every_bus;
      const float* from = !fed ? silence_.data() : k % 2 == 0 ? in_left : in_right;
      lilv_instance_connect_port(instance, audio_in_[k].port, const_cast<float*>(from + start));
    }
  }
  for (std::size_t k = 0; k < audio_out_.size(); ++k) {
    // Outputs from the third on write into their own buffers, which run_block does not mix into
    // the result.
    float* to = k == 0 ? out_left : k == 1 ? out_right : audio_out_[k].samples.data();
    lilv_instance_connect_port(instance, audio_out_[k].port, to + start);
  }
  for (Buffer& b : cv_in_) lilv_instance_connect_port(instance, b.port, const_cast<float*>(in_left + start));
  for (Buffer& b : cv_out_) lilv_instance_connect_port(instance, b.port, b.samples.data() + start);
  // Audio pointers move on by `start`, but event buffers do not: they are refilled for each run
  // and their times count from its start.
  for (AtomBuffer& b : atom_in_) lilv_instance_connect_port(instance, b.port, b.sequence());
  for (AtomBuffer& b : atom_out_) lilv_instance_connect_port(instance, b.port, b.sequence());
  for (AtomBuffer& b : event_in_) lilv_instance_connect_port(instance, b.port, b.words.data());
  for (AtomBuffer& b : event_out_) lilv_instance_connect_port(instance, b.port, b.words.data());
  for (AtomBuffer& b : unknown_) lilv_instance_connect_port(instance, b.port, b.words.data());
}

void Proc::empty_event_buffers() {
  for (AtomBuffer& b : event_in_) empty_events(b.words, true);
  for (AtomBuffer& b : event_out_) empty_events(b.words, false);
}

void Proc::append_midi(AtomBuffer& buffer, std::int64_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  // Event ports take the three raw bytes, atom ports a whole timed atom. In both, the data bytes
  // are masked to 7 bits, so that none can be read as a status byte.
  if (buffer.event) {
    const std::uint8_t bytes[3] = {status, static_cast<std::uint8_t>(data1 & 0x7F), static_cast<std::uint8_t>(data2 & 0x7F)};
    if (event_midi_ != 0) (void)write_event(buffer.words, static_cast<std::uint32_t>(time), event_midi_, bytes, sizeof bytes);
    return;
  }
  // The bytes must directly follow the event header, because the append copies the header and its
  // 3-byte body as one piece. A full sequence drops the event.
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
  // An invalid transport counts as stopped, at 120 beats per minute.
  const bool playing = transport.valid && transport.playing;
  const double tempo = transport.valid && transport.tempo > 0 ? transport.tempo : 120.0;
  // The plug-in is told again only on a break from what it would expect. After 512 frames played
  // from sample 1000 the next block should start at 1512; another position, tempo or play state
  // makes a new message.
  const bool follows = told_ && playing == told_playing_ && tempo == told_tempo_ && transport.sample_position == next_sample_;
  told_ = true;
  told_playing_ = playing;
  told_tempo_ = tempo;
  // The record is brought up to date before the early return, so the next block is always compared
  // with this one. While stopped, the position is expected to stay put.
  next_sample_ = transport.sample_position + (playing ? static_cast<std::int64_t>(frames) : 0);
  if (follows) return false;
  double beats = transport.musical_position;
  // Without a finite musical position the beats come from the samples: 48000 samples at a rate of
  // 48000 and a tempo of 120 make 2 beats.
  if (!std::isfinite(beats))
    beats = transport.rate > 0 ? static_cast<double>(transport.sample_position) / transport.rate * tempo / 60.0 : 0.0;
  constexpr double kBeatsPerBar = 4.0;
  // Bars are always four beats long here: 9.5 beats is bar 2, beat 1.5. floor keeps the beat
  // within the bar before zero too: -0.5 is bar -1, beat 3.5.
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

void Proc::append_note_event(AtomBuffer& b, std::int64_t time, const MidiEvent& m) {
  const std::uint8_t channel = m.channel & 0x0F;
  switch (m.kind) {
    case MidiEvent::kNoteOn:
      append_midi(b, time, static_cast<std::uint8_t>(LV2_MIDI_MSG_NOTE_ON | channel), m.data1, m.data2);
      // The held keys are kept per channel so that kAllNotesOff can send a note-off for each key
      // still down.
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
      // The bend arrives with its low 8 bits in data1 and the rest in data2, while MIDI wants 7
      // and 7. The centre, 8192, comes as 0 and 32 and leaves as 0 and 64.
      const unsigned bend = static_cast<unsigned>(m.data1 | (m.data2 << 8)) & 0x3FFF;
      append_midi(b, time, static_cast<std::uint8_t>(LV2_MIDI_MSG_BENDER | channel), static_cast<std::uint8_t>(bend & 0x7F),
                  static_cast<std::uint8_t>(bend >> 7));
      break;
    }
    default: break;
  }
}

void Proc::append_patch(AtomBuffer& buffer, std::int64_t time, std::size_t k, float plain) {
  auto* event = reinterpret_cast<LV2_Atom_Event*>(patch_event_.data());
  event->time.frames = time;
  lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(patch_event_.data() + 1),
                            sizeof patch_event_ - sizeof event->time);
  LV2_Atom_Forge_Frame frame;
  // An index at or past the last property stands for a patch:Get without a property, which asks
  // the plug-in for all its values; any other index makes a patch:Set.
  if (k >= properties_->size()) {
    lv2_atom_forge_object(&forge_, &frame, 0, patch_.get);
  } else {
    const Property& property = (*properties_)[k];
    lv2_atom_forge_object(&forge_, &frame, 0, patch_.set);
    lv2_atom_forge_key(&forge_, patch_.property);
    lv2_atom_forge_urid(&forge_, property.urid);
    lv2_atom_forge_key(&forge_, patch_.value);
    // The value goes out in the property's own type: 2.6 becomes 3 for an integer, and true for a
    // boolean, whose threshold is 0.5.
    switch (property.type) {
      case ValueType::int32: lv2_atom_forge_int(&forge_, static_cast<std::int32_t>(std::lround(plain))); break;
      case ValueType::int64: lv2_atom_forge_long(&forge_, std::llround(plain)); break;
      case ValueType::float32: lv2_atom_forge_float(&forge_, plain); break;
      case ValueType::float64: lv2_atom_forge_double(&forge_, plain); break;
      case ValueType::boolean: lv2_atom_forge_bool(&forge_, plain >= 0.5f); break;
    }
  }
  lv2_atom_forge_pop(&forge_, &frame);
  (void)lv2_atom_sequence_append_event(buffer.sequence(), buffer.capacity(), event);
}

// Fills order_ with the positions of this run's property points, sorted by insertion, and returns
// how many there are. Points beyond order_'s size are left out. `frames` must not be 0, which
// run_block sees to.
std::size_t Proc::order_property_points(std::span<const Point> points, std::size_t start, std::size_t end, std::size_t frames) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < points.size() && count < order_.size(); ++i) {
    const Point& point = points[i];
    // Ids after the last port are properties: with 10 ports, id 12 is property 2.
    if (point.id < ports_->size() || point.id - ports_->size() >= properties_->size()) continue;
    // An offset past the block counts as its last sample, so a late point still takes effect; the
    // other methods clamp in the same way.
    const std::size_t at = std::min<std::size_t>(point.offset, frames - 1);
    if (at < start || at >= end) continue;
    // in offset order, and in the caller's order at one offset
    std::size_t j = count++;
    // Shifting stops at an equal offset, which keeps the sort stable: offsets 30, 10, 10 come out
    // as the second, the third, then the first point.
    for (; j > 0 && std::min<std::size_t>(points[order_[j - 1]].offset, frames - 1) > at; --j) order_[j] = order_[j - 1];
    order_[j] = static_cast<std::uint32_t>(i);
  }
  return count;
}

void Proc::stage_ui_atoms() {
  staged_bytes_ = 0;
  std::uint32_t size = 0;
  // Room for the largest message is checked before the pop, since a popped message could not be
  // put back. What does not fit waits in the ring for the next block.
  while (staged_bytes_ + 8 + Worker::kRingBytes <= staged_.size() && core_->to_plugin->pop(message_, size)) {
    // A message too short to hold a port number and an atom header is dropped.
    if (size < sizeof(std::uint32_t) + sizeof(LV2_Atom)) continue;
    const std::uint32_t atom_size = size - static_cast<std::uint32_t>(sizeof(std::uint32_t));
    std::memcpy(staged_.data() + staged_bytes_, message_.data(), sizeof(std::uint32_t));
    std::memcpy(staged_.data() + staged_bytes_ + 4, &atom_size, sizeof atom_size);
    std::memcpy(staged_.data() + staged_bytes_ + 8, message_.data() + sizeof(std::uint32_t), atom_size);
    // Each record is a 4-byte port, a 4-byte size and the atom padded to 8 bytes: an atom of 20
    // bytes takes 32.
    staged_bytes_ += 8 + ((atom_size + 7) & ~std::size_t{7});
  }
}

void Proc::append_ui_atoms(AtomBuffer& b) {
  // The records are left in place, so each atom input can scan them all and pick out its own.
  for (std::size_t at = 0; at < staged_bytes_;) {
    std::uint32_t port = 0, size = 0;
    std::memcpy(&port, staged_.data() + at, sizeof port);
    std::memcpy(&size, staged_.data() + at + 4, sizeof size);
    if (port == b.port && size + sizeof(std::int64_t) <= message_.size()) {
      // the event: its time (0), then the atom
      const std::int64_t time = 0;
      std::memcpy(message_.data(), &time, sizeof time);
      std::memcpy(message_.data() + sizeof time, staged_.data() + at + 8, size);
      (void)lv2_atom_sequence_append_event(b.sequence(), b.capacity(), reinterpret_cast<const LV2_Atom_Event*>(message_.data()));
    }
    at += 8 + ((size + 7) & ~std::size_t{7});
  }
}

void Proc::tell_ui(std::uint32_t port, const LV2_Atom* atom) {
  const std::size_t size = sizeof(LV2_Atom) + atom->size;
  // An atom too large for the scratch buffer is dropped whole rather than cut short.
  if (size + sizeof port > message_.size()) return;
  std::memcpy(message_.data(), &port, sizeof port);
  std::memcpy(message_.data() + sizeof port, atom, size);
  (void)core_->to_ui->push(message_.data(), static_cast<std::uint32_t>(size + sizeof port));  // a full ring drops it
}

void Proc::fill_events(std::size_t start, std::size_t end, std::size_t frames, std::span<const MidiEvent> events, bool position,
                       std::span<const Point> points) {
  // The ring is emptied once per block; later runs of the same block neither read it nor add its
  // atoms again.
  if (start == 0) stage_ui_atoms();
  empty_event_buffers();
  // the atom inputs, then the event inputs, which take notes alone
  for (std::size_t a = 0; a < atom_in_.size() + event_in_.size(); ++a) {
    AtomBuffer& b = a < atom_in_.size() ? atom_in_[a] : event_in_[a - atom_in_.size()];
    if (!b.event) {
      // Starting each run from an empty sequence keeps events of the run before from being
      // delivered twice.
      empty_sequence(b);
      // The position goes in first because it is stamped 0, and a sequence must run forward in
      // time.
      if (position && b.position)
        (void)lv2_atom_sequence_append_event(b.sequence(), b.capacity(),
                                             reinterpret_cast<const LV2_Atom_Event*>(position_event_.data()));
      if (start == 0) append_ui_atoms(b);
    }
    std::size_t patches = 0, next = 0;
    // control_in_ counts atom inputs alone, so an event input, whose number starts after them,
    // never matches.
    if (static_cast<std::int64_t>(a) == control_in_) {
      if (start == 0) {
        for (std::size_t k = 0; k < property_pending_.size(); ++k) {
          if (property_pending_[k] == 0) continue;
          // The flag is cleared as the message is written, so a host change is sent once, in the
          // first run of a block, ahead of the points that fall inside the block.
          property_pending_[k] = 0;
          append_patch(b, 0, k, core_->property_host[k].load(std::memory_order_relaxed));
        }
        // Passing the number of properties makes append_patch write the request for all values; it
        // is sent once for each new instance.
        if (ask_) append_patch(b, 0, properties_->size(), 0.0f);
        ask_ = false;
      }
      patches = order_property_points(points, start, end, frames);
    }
    // the properties' points up to sample `upto` of the block, in offset order
    auto patches_until = [&](std::size_t upto) {
      // `next` lives outside the lambda, so each call goes on where the last one stopped and no
      // point is sent twice.
      for (; next < patches; ++next) {
        const Point& point = points[order_[next]];
        const std::size_t at = std::min<std::size_t>(point.offset, frames - 1);
        if (at > upto) break;
        const std::size_t k = point.id - ports_->size();
        append_patch(b, static_cast<std::int64_t>(at - start), k, (*properties_)[k].range.plain(point.value));
      }
    };
    if (b.midi) {
      // Notes are appended in the caller's order, so the events need to come sorted by offset.
      for (const MidiEvent& m : events) {
        const std::size_t at = std::min<std::size_t>(m.offset, frames - 1);
        if (at < start || at >= end) continue;
        // Property points at or before the note's sample go first, which keeps the sequence in
        // time order and lets the note meet the new value.
        patches_until(at);
        append_note_event(b, static_cast<std::int64_t>(at - start), m);
      }
    }
    // `frames` lies past every clamped offset, so this sends whatever is left after the last note,
    // or all of it on a port without notes.
    patches_until(frames);
  }
  ready_atom_outputs();
}

void Proc::empty_sequence(AtomBuffer& b) {
  // The size of an empty sequence is not 0: it counts the 8-byte body header. The unit 0 on the
  // next line stands for audio frames.
  b.sequence()->atom = {sizeof(LV2_Atom_Sequence_Body), sequence_};
  b.sequence()->body = {0, 0};
}

void Proc::ready_atom_outputs() {
  // By LV2's convention an output is handed over as a Chunk whose size is the room available, and
  // the plug-in replaces it with its own sequence. This has to be done before every run, as the
  // last one overwrote the size.
  for (AtomBuffer& b : atom_out_) b.sequence()->atom = {b.capacity(), chunk_};
}

void Proc::apply_points(std::span<const Point> points, std::size_t start, std::size_t end, std::size_t frames) {
  // The points are applied in the caller's order, so the last one for a port within the run wins
  // and holds from the run's first sample. Ids of properties are passed over here, since
  // fill_events sends those.
  for (const Point& point : points) {
    const std::size_t offset = std::min<std::size_t>(point.offset, frames - 1);
    if (offset < start || offset >= end || point.id >= ports_->size()) continue;
    const Port& port = (*ports_)[point.id];
    if (port.control_input()) core_->values[point.id] = port.plain(point.value);
  }
}

void Proc::read_patch(const LV2_Atom* atom) {
  if (atom->type != patch_.object && atom->type != patch_.blank && atom->type != patch_.resource) return;
  if (atom->size < sizeof(LV2_Atom_Object_Body)) return;
  const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
  auto tell = [&](LV2_URID key, const LV2_Atom* value) {
    if (value == nullptr) return;
    // A value that is not a number is ignored, and the last told one stays.
    const auto number = number_in(value, numbers_);
    if (!number) return;
    for (std::size_t k = 0; k < properties_->size(); ++k)
      if ((*properties_)[k].urid == key) core_->property_told[k].store(*number, std::memory_order_relaxed);
  };
  if (object->body.otype == patch_.set) {
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    // A key the object lacks leaves its pointer null; the 0 ends the list of pairs.
    lv2_atom_object_get(object, patch_.property, &property, patch_.value, &value, 0);
    if (property != nullptr && property->type == patch_.urid && property->size >= sizeof(LV2_URID))
      tell(reinterpret_cast<const LV2_Atom_URID*>(property)->body, value);
  } else if (object->body.otype == patch_.put) {
    const LV2_Atom* body = nullptr;
    lv2_atom_object_get(object, patch_.body, &body, 0);
    if (body == nullptr || (body->type != patch_.object && body->type != patch_.blank) || body->size < sizeof(LV2_Atom_Object_Body)) return;
    // A patch:Put carries an object whose keys are the properties themselves, so one message can
    // update many of them.
    LV2_ATOM_OBJECT_FOREACH (reinterpret_cast<const LV2_Atom_Object*>(body), prop) tell(prop->key, &prop->value);
  }
}

void Proc::read_outputs() {
  for (AtomBuffer& b : atom_out_) {
    LV2_Atom_Sequence* seq = b.sequence();
    // An output the plug-in did not write still has the Chunk type from ready_atom_outputs and is
    // skipped, as is one that claims more than its buffer holds.
    if (seq->atom.type != sequence_ || seq->atom.size > b.capacity()) continue;
    const auto* end = reinterpret_cast<const std::uint8_t*>(LV2_ATOM_BODY(&seq->atom)) + seq->atom.size;
    const bool ui = core_->ui_listens.load(std::memory_order_relaxed);
    LV2_ATOM_SEQUENCE_FOREACH (seq, ev) {
      ++events_out_;
      // an event whose body runs past the sequence is counted, never read
      if (reinterpret_cast<const std::uint8_t*>(&ev->body + 1) + ev->body.size > end) continue;
      if (ui) tell_ui(b.port, &ev->body);
      if (!properties_->empty()) read_patch(&ev->body);
    }
  }
  // Events from the older event ports are counted and not passed on to the UI.
  for (AtomBuffer& b : event_out_) events_out_ += count_events(b.words);
}

bool Proc::process(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
                   std::span<float> out_right, std::size_t frames, std::span<const MidiEvent> events,
                   const Transport& transport, std::span<const Point> points) {
  // The block is cut to the shortest span and to kMaxFrames, the length the constructor gave the
  // buffers.
  const std::size_t n = std::min({frames, in_left.size(), in_right.size(), out_left.size(), out_right.size(), kMaxFrames});
  // a block never runs beside an instantiation-class call (instance.h)
  core_->in_block.store(true, std::memory_order_seq_cst);
  // in_block is raised before held is read, both sequentially consistent. If the other side sets
  // held and then looks at in_block, at least one of the two sees the other.
  if (core_->held.load(std::memory_order_seq_cst)) {
    // The host's own call holds the instance (a state saved or restored on the main thread): the
    // block is skipped in silence, as a host skips one it cannot run, and the plug-in refused nothing.
    core_->in_block.store(false, std::memory_order_release);
    std::fill(out_left.begin(), out_left.end(), 0.0f);
    std::fill(out_right.begin(), out_right.end(), 0.0f);
    return true;
  }
  // Unlike a held instance, one that is not active counts as a refusal: the output is silent and
  // the caller gets false.
  if (core_->state.load(std::memory_order_seq_cst) != State::active || core_->instance == nullptr) {
    core_->in_block.store(false, std::memory_order_release);
    std::fill(out_left.begin(), out_left.end(), 0.0f);
    std::fill(out_right.begin(), out_right.end(), 0.0f);
    ++refused_;
    return false;
  }
  const bool ran = run_block(in_left, in_right, out_left, out_right, n, events, transport, points);
  // The release makes the block's writes visible to a thread that sees the flag down, so it must
  // stay after run_block.
  core_->in_block.store(false, std::memory_order_release);
  return ran;
}

void Proc::pre_roll(const float* in_left, const float* in_right, float* out_left, float* out_right) {
  connect(0, in_left, in_right, out_left, out_right);
  for (AtomBuffer& b : atom_in_) empty_sequence(b);
  ready_atom_outputs();
  empty_event_buffers();
  // LV2 allows a run of zero frames, which lets a plug-in update itself without producing audio.
  // The worker is used below without a null test, as run_block calls this only with one attached.
  core_->instance->lv2_descriptor->run(core_->instance->lv2_handle, 0);
  core_->worker->after_run();
  read_outputs();
}

bool Proc::run_block(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
                     std::span<float> out_right, std::size_t n, std::span<const MidiEvent> events, const Transport& transport,
                     std::span<const Point> points) {
  // This must come first: the offsets below are clamped to n - 1, which would wrap around at 0.
  if (n == 0) return true;
  // Host values are taken before any point is applied, so a point in this block overrides them.
  take_host_values();
  if (!properties_->empty()) {
    const std::uint64_t generation = core_->generation.load(std::memory_order_acquire);
    // A new generation means another instance, whose property values are not known yet; ask_ stays
    // set until fill_events sends the request.
    if (generation != generation_) ask_ = true;  // every value, once the plug-in is made
    generation_ = generation;
  }
  const BlockShape shape = core_->info->block_shape;
  if (shape.fixed && n % kFixedBlock != 0) {
    // a block of another length than its runs' cannot be cut into them
    silence(out_left, out_right, n);
    ++refused_;
    return false;
  }
  // Without a position port make_position is not called at all, so no transport state is tracked.
  const bool position = has_position_port_ && make_position(transport, n);

  // The runs of this block: from 0 and from each later point's offset; runs of kFixedBlock for a
  // plug-in that requires one length, and one run for one that asks for coarse blocks (the points
  // then take effect at the start of the run that holds them).
  std::size_t cut_count = 0;
  cuts_[cut_count++] = 0;
  if (shape.fixed)
    for (std::size_t at = kFixedBlock; at < n; at += kFixedBlock) cuts_[cut_count++] = at;
  // For 256 frames, points at 0, 64, 64 and 300 give runs starting at 0, 64 and 255, the last
  // clamped from 300.
  for (const Point& point : shape.fixed || shape.coarse ? std::span<const Point>() : points) {
    const std::size_t at = std::min<std::size_t>(point.offset, n - 1);
    // a property's point is a message at its sample, which needs no run of its own
    if (at == 0 || cut_count == kMaxRuns || point.id >= ports_->size()) continue;
    if (std::find(cuts_.begin(), cuts_.begin() + static_cast<std::ptrdiff_t>(cut_count), at) != cuts_.begin() + static_cast<std::ptrdiff_t>(cut_count)) continue;
    // Once kMaxRuns is reached, further points get no run of their own, but apply_points still
    // applies them at the start of the run that holds them.
    cuts_[cut_count++] = at;
  }
  std::sort(cuts_.begin(), cuts_.begin() + static_cast<std::ptrdiff_t>(cut_count));
  // The closing entry gives the last run its end, so cuts_ needs one place more than the number of
  // runs.
  cuts_[cut_count] = n;

  const LV2_Descriptor* descriptor = core_->instance->lv2_descriptor;
  LV2_Handle handle = core_->instance->lv2_handle;
  Worker* worker = core_->worker.get();
  // the real-time watch reads the audio-class calls: connect_port, run(), and the worker's
  // work_response and end_run
  const platform::realtime::Watch watch;
  // A zero-length run suits neither a plug-in that needs one fixed length nor one that needs
  // powers of two, so those go without a pre-roll. The others get one for each new instance.
  if (worker != nullptr && worker->attached() && !shape.fixed && !shape.power_of_two) {
    const std::uint64_t generation = core_->generation.load(std::memory_order_acquire);
    if (generation != primed_) {
      primed_ = generation;
      pre_roll(in_left.data(), in_right.data(), out_left.data(), out_right.data());
    }
  }
  for (std::size_t r = 0; r < cut_count; ++r) {
    apply_points(points, cuts_[r], cuts_[r + 1], n);
    // a plug-in that requires powers of two runs a run as its largest powers of two, longest first
    for (std::size_t start = cuts_[r], end = cuts_[r + 1]; start < end;) {
      // A run of 100 frames becomes pieces of 64, 32 and 4.
      const std::size_t piece = shape.power_of_two ? std::bit_floor(end - start) : end - start;
      if (audio_in_.size() == 1) {
        float* mono = audio_in_[0].samples.data();
        // The average is written from index 0 for each piece, which is why connect adds no `start`
        // for a mono input.
        for (std::size_t i = start; i < start + piece; ++i) mono[i - start] = 0.5f * (in_left[i] + in_right[i]);
      }
      connect(start, in_left.data(), in_right.data(), out_left.data(), out_right.data());
      // The position message is stamped for the block's first sample, so only the first piece
      // receives it.
      fill_events(start, start + piece, n, events, position && start == 0, points);
      descriptor->run(handle, static_cast<std::uint32_t>(piece));
      if (worker != nullptr) worker->after_run();
      read_outputs();
      start += piece;
    }
  }
  // With no audio output the result is silence, and a single output is copied to the right
  // channel, so both sides are written either way.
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
