/*
 * Turns a block of stereo audio, MIDI events and parameter changes into one CLAP process call and
 * carries the result back. The constructor builds the channel buffers, the sorted parameter table
 * and the event lists, and later calls refill them. In a block, audio goes to the input ports,
 * events are queued and sorted by time, the plug-in runs, its answer is recorded, and its output
 * is copied out unless it was written in place. The plug-in reaches the event lists through static
 * callbacks that find the object by the list's ctx. start has to succeed before process does any
 * work, while flush needs the activated state.
 */
#include "host/clap/proc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/callback_threads.h"
#include "platform/realtime.h"

namespace korvel::host::clap {

// Channels are counted by width first, then each port gets a slice of the shared pointer table of
// its width. With 32-bit ports of 2 and 1 channels and a 64-bit port of 2, p32 holds 3 pointers,
// p64 holds 2, and the second 32-bit port starts at p32[2].
void ClapProc::Ports::build(const std::vector<ClapAudioPort>& ports, std::size_t frames) {
  std::size_t narrow = 0, wide = 0;
  for (const ClapAudioPort& port : ports) (port.wide() ? wide : narrow) += port.channels;
  f32.assign(narrow, std::vector<float>(frames, 0.0f));
  f64.assign(wide, std::vector<double>(frames, 0.0));
  p32.clear();
  p64.clear();
  // Both pointer tables must be complete before a port takes an address inside them, because a
  // later push_back could move their storage.
  for (auto& c : f32) p32.push_back(c.data());
  for (auto& c : f64) p64.push_back(c.data());
  buffers.assign(ports.size(), clap::AudioBuffer{});
  std::size_t at32 = 0, at64 = 0;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    clap::AudioBuffer& b = buffers[i];
    b.channel_count = ports[i].channels;
    if (ports[i].wide()) {
      // A port without channels gets null, since at64 may then be the next port's slice or the
      // table's end.
      b.data64 = ports[i].channels > 0 ? p64.data() + at64 : nullptr;
      at64 += ports[i].channels;
    } else {
      b.data32 = ports[i].channels > 0 ? p32.data() + at32 : nullptr;
      at32 += ports[i].channels;
    }
  }
}

// max_frames is clamped to 1..kMaxFrames, so 0 becomes 1. The port buffers have exactly that
// length, and process cuts each block to it.
ClapProc::ClapProc(ClapProcParts parts)
    : plugin_(parts.plugin),
      life_(std::move(parts.life)),
      link_(std::move(parts.link)),
      sample_rate_(parts.sample_rate),
      max_frames_(std::clamp<std::size_t>(parts.max_frames, 1, kMaxFrames)) {
  // Sorting by id lets mapping() search by halves. ids_ and mappings_ are filled in the same pass,
  // so one index serves both.
  std::sort(parts.params.begin(), parts.params.end(), [](const ClapParam& a, const ClapParam& b) { return a.id < b.id; });
  for (const ClapParam& p : parts.params) {
    Mapping m;
    m.cookie = p.cookie;
    m.min = p.min;
    m.span = p.max - p.min;
    // The whole values inside the range: 0.5 to 3.5 gives 1 and 3. A range such as 0.2 to 0.8
    // gives lo 1 and hi 0, holds no whole value, and is treated as continuous.
    m.lo = std::ceil(p.min);
    m.hi = std::floor(p.max);
    m.stepped = p.stepped() && m.lo <= m.hi;
    ids_.push_back(p.id);
    mappings_.push_back(m);
  }
  if (!parts.notes.empty()) {
    notes_ = true;
    // The first note port alone decides between MIDI and CLAP notes, which fits the port index 0
    // that add_midi and add_note write.
    midi_only_ = parts.notes[0].midi_only();
  }
  inputs_.build(parts.inputs, max_frames_);
  outputs_.build(parts.outputs, max_frames_);
  direct_out_ = !parts.outputs.empty() && !parts.outputs[0].wide() && parts.outputs[0].channels == 2;
  // process overwrites these two table entries with the caller's buffers, so the proc's own
  // pointers are kept here to be put back.
  if (direct_out_) own_out_ = {outputs_.p32[0], outputs_.p32[1]};
  // Both lists hold this object's address, so it must stay where it was built; copying is deleted
  // for the class.
  in_list_ = clap::InputEvents{this, list_size, list_get};
  out_list_ = clap::OutputEvents{this, list_push};
}

std::uint32_t ClapProc::list_size(const clap::InputEvents* list) {
  return static_cast<std::uint32_t>(static_cast<const ClapProc*>(list->ctx)->in_count_);
}

// Reads through order_, not in_, so the plug-in sees events by time rather than in the order they
// were queued.
const clap::EventHeader* ClapProc::list_get(const clap::InputEvents* list, std::uint32_t index) {
  const auto* self = static_cast<const ClapProc*>(list->ctx);
  return index < self->in_count_ ? self->order_[index] : nullptr;
}

namespace {

// The event as its full type, copied out (the list's bytes need not be aligned for it); false
// when the event is shorter than that type.
template <class Event>
bool read_event(const clap::EventHeader* header, Event& out) {
  // The size the event declares is checked first, so the copy never reads beyond what the plug-in
  // says it supplied.
  if (header->size < sizeof(Event)) return false;
  std::memcpy(&out, header, sizeof out);
  return true;
}

}  // namespace

// False means the event was not accepted: null, a full list, or an event shorter than its type.
// Events of other spaces or kinds answer true and are dropped. The full check comes first, so
// after kMaxOutEvents kept events even those kinds get false.
bool ClapProc::list_push(const clap::OutputEvents* list, const clap::EventHeader* event) {
  auto* self = static_cast<ClapProc*>(list->ctx);
  if (event == nullptr || self->out_count_ >= kMaxOutEvents) return false;
  if (event->space_id != clap::kCoreEventSpace) return true;  // taken, not kept
  ClapOutEvent kept;
  kept.type = event->type;
  kept.time = event->time;
  switch (event->type) {
    case clap::kEventParamValue: {
      clap::EventParamValue e;
      if (!read_event(event, e)) return false;
      kept.param_id = e.param_id;
      kept.value = e.value;
      kept.note_id = e.note_id;
      kept.channel = e.channel;
      kept.key = e.key;
      break;
    }
    case clap::kEventParamGestureBegin:
    case clap::kEventParamGestureEnd: {
      clap::EventParamGesture e;
      if (!read_event(event, e)) return false;
      kept.param_id = e.param_id;
      break;
    }
    case clap::kEventNoteOn:
    case clap::kEventNoteOff:
    case clap::kEventNoteChoke:
    case clap::kEventNoteEnd: {
      clap::EventNote e;
      if (!read_event(event, e)) return false;
      kept.value = e.velocity;
      kept.note_id = e.note_id;
      kept.channel = e.channel;
      kept.key = e.key;
      break;
    }
    default:
      return true;  // taken, not kept
  }
  self->out_[self->out_count_++] = kept;
  return true;
}

// The state moves to processing before the plug-in is called, and a refusal moves it back to
// activated. A plug-in without start_processing counts as started.
Status ClapProc::start() {
  if (auto moved = life_->move("start_processing", ClapState::activated, ClapState::processing); !moved) return moved;
  const AudioSpan audio;
  if (plugin_->start_processing != nullptr && !plugin_->start_processing(plugin_)) {
    (void)life_->move("start_processing", ClapState::processing, ClapState::activated);
    return error(life_->name() + ": start_processing refused");
  }
  return {};
}

// The plug-in is called while the state is still processing, as CLAP requires for stop_processing;
// the move to activated comes last.
Status ClapProc::stop() {
  if (auto ok = life_->require("stop_processing", {ClapState::processing}); !ok) return ok;
  {
    // The inner scope ends the audio span before the state changes.
    const AudioSpan audio;
    if (plugin_->stop_processing != nullptr) plugin_->stop_processing(plugin_);
  }
  return life_->move("stop_processing", ClapState::processing, ClapState::activated);
}

Status ClapProc::reset() {
  if (auto ok = life_->require("reset", {ClapState::activated, ClapState::processing}); !ok) return ok;
  const AudioSpan audio;
  if (plugin_->reset != nullptr) plugin_->reset(plugin_);
  // The held keys are forgotten along with the voices, otherwise a later kAllNotesOff would send
  // note-offs for notes from before the reset.
  for (auto& held : held_) held.reset();
  return {};
}

// With a range of -12 to 12, 0.75 gives -12 + 0.75 * 24 = 6. Stepped values are rounded and then
// clamped, because rounding can leave the range: for 0.5 to 3.5, an input of 1 gives 3.5, rounds
// to 4 and is brought back to 3.
double ClapProc::Mapping::plain(double normalized) const {
  const double v = min + std::clamp(normalized, 0.0, 1.0) * span;
  return stepped ? std::clamp(std::round(v), lo, hi) : v;
}

// lower_bound finds the first id not below the one sought, so equality still has to be tested
// before its index is used.
const ClapProc::Mapping* ClapProc::mapping(clap::Id id) const {
  const auto found = std::lower_bound(ids_.begin(), ids_.end(), id);
  return found != ids_.end() && *found == id ? &mappings_[static_cast<std::size_t>(found - ids_.begin())] : nullptr;
}

// The caller must have checked that in_count_ is below kMaxEvents. Slots are reused between
// blocks, so the caller also fills every field after the header. The pointer put in order_ stays
// good because in_ is a fixed array.
ClapProc::InEvent& ClapProc::next_event(std::uint32_t time, std::uint16_t type, std::uint32_t size) {
  InEvent& e = in_[in_count_];
  order_[in_count_] = &e.header;
  ++in_count_;
  e.header = clap::EventHeader{size, time, clap::kCoreEventSpace, type, 0};
  return e;
}

// Takes a plain value, not 0..1. Once kMaxEvents are queued, further events are dropped here and
// in the other add functions.
void ClapProc::add_param(clap::Id id, const Mapping* mapping, double plain, std::uint32_t time) {
  if (in_count_ >= kMaxEvents) return;
  InEvent& e = next_event(time, clap::kEventParamValue, sizeof(clap::EventParamValue));
  e.param.param_id = id;
  e.param.cookie = mapping != nullptr ? mapping->cookie : nullptr;
  // In CLAP -1 is a wildcard, so the value applies to the whole parameter and not to a single
  // voice.
  e.param.note_id = -1;
  e.param.port_index = e.param.channel = e.param.key = -1;
  e.param.value = plain;
}

void ClapProc::add_midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  if (in_count_ >= kMaxEvents) return;
  InEvent& e = next_event(time, clap::kEventMidi, sizeof(clap::EventMidi));
  e.midi.port_index = 0;
  e.midi.data[0] = status;
  e.midi.data[1] = data1;
  e.midi.data[2] = data2;
}

void ClapProc::add_note(std::uint16_t type, std::uint32_t time, int channel, int key, double velocity) {
  if (in_count_ >= kMaxEvents) return;
  InEvent& e = next_event(time, type, sizeof(clap::EventNote));
  e.header.flags = clap::kEventIsLive;
  // No note id is given, so a note-off finds its note by port, channel and key; these must match
  // those of the note-on.
  e.note.note_id = -1;
  e.note.port_index = 0;
  e.note.channel = static_cast<std::int16_t>(channel);
  e.note.key = static_cast<std::int16_t>(key);
  e.note.velocity = velocity;
}

// Without a note port nothing is sent, controllers and pitch bend included. Channel and key are
// masked to their MIDI ranges, which also keeps the indexes into held_ in bounds. On channel 2 a
// note-on has status 0x90 | 2 = 0x92; as a CLAP note, velocity 127 becomes 1.0.
void ClapProc::add_rig_event(const MidiEvent& m, std::uint32_t time) {
  if (!notes_) return;
  const int channel = m.channel & 0x0F;
  const int key = m.data1 & 0x7F;
  const auto status = [&](int kind) { return static_cast<std::uint8_t>(kind | channel); };
  switch (m.kind) {
    case MidiEvent::kNoteOn:
      if (m.data2 > 0) {
        held_[static_cast<std::size_t>(channel)].set(static_cast<std::size_t>(key));
        if (midi_only_) add_midi(time, status(0x90), static_cast<std::uint8_t>(key), std::min<std::uint8_t>(m.data2, 127));
        else add_note(clap::kEventNoteOn, time, channel, key, std::min<int>(m.data2, 127) / 127.0);
        break;
      }
      // A note-on with velocity 0 is a note-off by MIDI convention.
      [[fallthrough]];
    case MidiEvent::kNoteOff:
      held_[static_cast<std::size_t>(channel)].reset(static_cast<std::size_t>(key));
      if (midi_only_) add_midi(time, status(0x80), static_cast<std::uint8_t>(key), 0);
      else add_note(clap::kEventNoteOff, time, channel, key, 0.0);
      break;
    case MidiEvent::kAllNotesOff:
      // Sends one note-off for each key recorded as held, on all 16 channels whatever the event's
      // own channel. held.any() ends a channel's scan as soon as its last key is released.
      for (int c = 0; c < 16; ++c) {
        auto& held = held_[static_cast<std::size_t>(c)];
        for (int k = 0; k < 128 && held.any(); ++k) {
          if (!held.test(static_cast<std::size_t>(k))) continue;
          held.reset(static_cast<std::size_t>(k));
          if (midi_only_) add_midi(time, static_cast<std::uint8_t>(0x80 | c), static_cast<std::uint8_t>(k), 0);
          else add_note(clap::kEventNoteOff, time, c, k, 0.0);
        }
      }
      break;
    case MidiEvent::kController:
      add_midi(time, status(0xB0), static_cast<std::uint8_t>(key), std::min<std::uint8_t>(m.data2, 127));
      break;
    case MidiEvent::kPitchBend:
      // MIDI sends the low 7 bits first: data1 0 with data2 64 is 64 * 128 = 8192, the centre of
      // the bend.
      add_midi(time, status(0xE0), static_cast<std::uint8_t>(m.data1 & 0x7F), static_cast<std::uint8_t>(m.data2 & 0x7F));
      break;
    default:
      break;
  }
}

void ClapProc::sort_events() {
  // Insertion sort: stable, in place, and the lists are short and nearly in order already.
  for (std::size_t i = 1; i < in_count_; ++i) {
    const clap::EventHeader* e = order_[i];
    std::size_t j = i;
    // CLAP requires events in time order. The strict comparison leaves equal times as queued, so
    // times 0, 40, 10 become 0, 10, 40, and a pending change at 0 stays ahead of a note at 0.
    for (; j > 0 && order_[j - 1]->time > e->time; --j) order_[j] = order_[j - 1];
    order_[j] = e;
  }
}

// The block is as long as the shortest of the spans, frames and max_frames_. An empty block
// succeeds without touching anything, whatever the state.
bool ClapProc::process(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
                       std::span<float> out_right, std::size_t frames, std::span<const MidiEvent> events,
                       const Transport& transport, std::span<const Point> points) {
  const std::size_t n =
      std::min({frames, in_left.size(), in_right.size(), out_left.size(), out_right.size(), max_frames_});
  if (n == 0) return true;
  if (life_->state() != ClapState::processing) {
    ++refused_;
    silence(out_left, out_right, n);
    return false;
  }

  // Audio in: the rig's stereo onto every input port, or onto the first alone with the others silent,
  // each channel that is silence throughout marked constant.
  const bool every = input_feed == InputFeed::every_bus;
  for (std::size_t port = 0; port < inputs_.buffers.size(); ++port) {
    clap::AudioBuffer& b = inputs_.buffers[port];
    const bool fed = port == 0 || every;
    if (fed) {
      // build set at most one of data32 and data64 for a port, so at most one of the two calls has
      // channels to fill.
      feed_bus(b.data32, b.channel_count, in_left.data(), in_right.data(), n);
      feed_bus(b.data64, b.channel_count, in_left.data(), in_right.data(), n);
    } else {
      silence_bus(b.data32, b.channel_count, n);
      silence_bus(b.data64, b.channel_count, n);
    }
    b.constant_mask = silent_channels(in_left.data(), in_right.data(), n, b.channel_count, !fed);
  }
  // Cleared before each call, because bits left from the last block would otherwise be reported as
  // this block's constant channels.
  for (clap::AudioBuffer& b : outputs_.buffers) b.constant_mask = 0;
  // Audio out: two separate rig buffers take the main stereo port's samples directly, and start as
  // the caller prepared them; any other main port starts from the caller's left and right in its own.
  const bool direct = direct_out_ && out_left.data() != out_right.data();
  // Both entries are set again in every block: the caller's buffers may differ from the last
  // call's, and those old pointers may no longer be valid.
  if (direct_out_) {
    outputs_.p32[0] = direct ? out_left.data() : own_out_[0];
    outputs_.p32[1] = direct ? out_right.data() : own_out_[1];
  }
  const clap::AudioBuffer* main = outputs_.buffers.empty() ? nullptr : &outputs_.buffers[0];
  if (!direct && main != nullptr) {
    auto prepare = [&](auto* const* channels, std::uint32_t count) {
      if (channels == nullptr) return;
      // At most two channels are prepared; a mono port takes the left side only.
      for (std::uint32_t c = 0; c < count && c < 2; ++c) std::copy_n(c == 0 ? out_left.data() : out_right.data(), n, channels[c]);
    };
    prepare(main->data32, main->channel_count);
    prepare(main->data64, main->channel_count);
  }

  // Events: pending changes at 0, then the points and the rig's events at their offsets.
  in_count_ = 0;
  // From here on out_events() no longer gives the previous block's events.
  out_count_ = 0;
  // Offsets past the end are pulled back to the last frame: in a block of 64, an offset of 100
  // becomes 63.
  const auto last = static_cast<std::uint32_t>(n - 1);
  Edit edit;
  while (link_->pop(edit)) add_param(edit.id, mapping(edit.id), edit.value, 0);
  for (const Point& point : points) {
    // Points arrive as 0..1 and need the mapping to become plain, so a point with an unknown id is
    // skipped. The link's edits above are plain already and go out even without a mapping, with a
    // null cookie.
    if (const Mapping* m = mapping(point.id)) add_param(point.id, m, m->plain(point.value), std::min(point.offset, last));
  }
  for (const MidiEvent& m : events) add_rig_event(m, std::min(m.offset, last));
  sort_events();

  clap::EventTransport clock;  // filled only when the rig has a transport
  // Stays null without a transport, which tells a CLAP plug-in that the host runs free. Otherwise
  // it points to the local clock, which lives only for this call.
  const clap::EventTransport* clock_at = nullptr;
  if (Clock facts; clock_of(transport, facts)) {
    clock = clap::EventTransport{};
    clock.header = clap::EventHeader{sizeof clock, 0, clap::kCoreEventSpace, clap::kEventTransport, 0};
    clock.flags = clap::kTransportHasSecondsTimeline | clap::kTransportHasTimeSignature;
    if (facts.playing) clock.flags |= clap::kTransportIsPlaying;
    // CLAP carries seconds and beats as fixed-point integers: with a factor of 2^31, 1.5 beats
    // become 3221225472.
    const auto fixed = [](double v, auto factor) { return std::llround(v * static_cast<double>(factor)); };
    clock.song_pos_seconds = static_cast<clap::SecTime>(fixed(facts.seconds, clap::kSecTimeFactor));
    if (facts.has_tempo) {
      clock.flags |= clap::kTransportHasTempo;
      clock.tempo = facts.tempo;
    }
    // The flag is set together with the beat fields, so a plug-in that checks flags does not read
    // the zeros as a position.
    if (facts.has_beats) {
      clock.flags |= clap::kTransportHasBeatsTimeline;
      clock.song_pos_beats = static_cast<clap::BeatTime>(fixed(facts.beats, clap::kBeatTimeFactor));
      clock.bar_start = static_cast<clap::BeatTime>(fixed(facts.bar_start, clap::kBeatTimeFactor));
      clock.bar_number = facts.bar;
    }
    clock.tsig_num = 4;
    clock.tsig_denom = 4;
    clock_at = &clock;
  }

  // processed_ still excludes this block and so names its first sample: with blocks of 64, the
  // first call gets 0 and the second 64. Empty port lists are passed as null.
  const clap::Process call{static_cast<std::int64_t>(processed_),
                           static_cast<std::uint32_t>(n),
                           clock_at,
                           inputs_.buffers.empty() ? nullptr : inputs_.buffers.data(),
                           outputs_.buffers.empty() ? nullptr : outputs_.buffers.data(),
                           static_cast<std::uint32_t>(inputs_.buffers.size()),
                           static_cast<std::uint32_t>(outputs_.buffers.size()),
                           &in_list_,
                           &out_list_};
  {
    const AudioSpan audio;
    // The plug-in's own calls that a real-time thread must not make are counted here only.
    const platform::realtime::Watch watch;
    last_status_ = plugin_->process(plugin_, &call);
  }
  // Blocks the plug-in answers with an error count too, so the sample position keeps running.
  processed_ += n;
  // The report is filled before the error check, so a failed block replaces the previous report as
  // well, with the answer unsaid.
  report_.marks = BlockReport::Marks::constant;
  report_.output_channels = main != nullptr ? main->channel_count : 0;
  report_.output_marked = main != nullptr ? main->constant_mask : 0;
  report_.input_marked = inputs_.buffers.empty() ? 0 : inputs_.buffers[0].constant_mask;
  switch (last_status_) {
    case clap::kProcessContinue: report_.answer = BlockReport::Answer::go_on; break;
    case clap::kProcessContinueIfNotQuiet: report_.answer = BlockReport::Answer::go_on_if_not_quiet; break;
    case clap::kProcessTail: report_.answer = BlockReport::Answer::tail; break;
    case clap::kProcessSleep: report_.answer = BlockReport::Answer::sleep; break;
    default: report_.answer = BlockReport::Answer::unsaid; break;
  }

  if (last_status_ == clap::kProcessError) {
    ++refused_;
    // After an error the plug-in's output is not used, and in the direct case it may already lie
    // in the caller's buffers, so they are overwritten.
    silence(out_left, out_right, n);
    return false;
  }
  if (direct) return true;
  // Audio out: the first output port onto the rig's stereo, samples as the plug-in wrote them.
  auto copy_out = [&](auto* const* channels, std::uint32_t count) {
    const auto* left = channels[0];
    // A mono port feeds its single channel to both sides; channels beyond the second are not
    // copied.
    const auto* right = channels[count >= 2 ? 1 : 0];
    std::copy_n(left, n, out_left.data());  // a 64-bit port's samples narrowed as they go
    std::copy_n(right, n, out_right.data());
  };
  // With no output port, or a first port without channels, the rig gets silence.
  if (main != nullptr && main->channel_count > 0 && main->data32 != nullptr) copy_out(main->data32, main->channel_count);
  else if (main != nullptr && main->channel_count > 0 && main->data64 != nullptr) copy_out(main->data64, main->channel_count);
  else silence(out_left, out_right, n);
  return true;
}

// Refused while processing, when process itself hands over the link's changes.
Status ClapProc::flush(std::span<const Edit> extra) {
  if (auto ok = life_->require("flush", {ClapState::activated}); !ok) return ok;
  const AudioSpan audio;
  flush_now(extra);
  return {};
}

// Checks no state, so the caller must. It refills the same lists as process, and the output events
// of the last block or flush are replaced.
void ClapProc::flush_now(std::span<const Edit> extra) {
  const auto* params = plugin_->get_extension != nullptr
                           ? static_cast<const clap::PluginParams*>(plugin_->get_extension(plugin_, clap::kExtParams))
                           : nullptr;
  in_count_ = 0;
  out_count_ = 0;
  Edit edit;
  while (link_->pop(edit)) add_param(edit.id, mapping(edit.id), edit.value, 0);
  // Queued after the link's changes and also at time 0. The sort keeps that order, so for the same
  // parameter the plug-in meets the value from extra last.
  for (const Edit& change : extra) add_param(change.id, mapping(change.id), change.value, 0);
  sort_events();
  if (params != nullptr && params->flush != nullptr) params->flush(plugin_, &in_list_, &out_list_);
}

}  // namespace korvel::host::clap
