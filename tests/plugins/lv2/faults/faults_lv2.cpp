// Faults.so: a binary that tests describe in Turtle of their own, to meet the faults of a bundle
// one at a time. It lists "https://korvel.dev/plugins/lv2-faults#needs-feature" (a gain that
// works when made), "...#needs-option" (the same) and "...#refuses" (whose instantiate gives no
// instance) and "...#watch", which counts the activate and deactivate calls made while its run()
// runs (LV2 forbids them) and writes the count to its control output, port 2; and "...#cv", whose
// audio output (port 1) is its CV input (port 0) and whose port 2, of a kind no host knows, must
// be connected all the same; "...#ui-refused" (a pass-through) is there for a UI whose binary,
// this one, has no lv2ui_descriptor; "...#big-atom" writes the last of the 65536 bytes its atom
// output asks for (rsz:minimumSize); "...#chatty" writes 300 lines into the host's log:log on
// every run(); "...#stuck-worker" schedules work on its first run() whose work() never returns;
// "...#block-shape-Any", "-Fixed", "-PowerOf2" and "-Coarse" (one plug-in under four URIs, for
// the Turtle of each block shape) write each run()'s length as every sample of their audio output;
// "...#divides" divides its input by one less its control input; "...#patch" plays the
// last float value a patch:Set on its atom input (port 0) gave any property from that event's frame
// on (audio output, port 1), and answers each patch:Set with a patch:Set of
// "...#patch-heard" to twice the value on its atom output (port 2); "...#level" writes the value of its control input, port 2, to
// every sample of its audio output, port 1, so that a test hears what the host set the port to;
// "...#side-chain" gives its third audio input, a side chain, as its output;
// "...#busy-worker" schedules a work() of 150 ms from each run() and counts the activate and
// deactivate calls made while a work() runs (LV2 forbids them) into its control output, port 2;
// "...#kit" sounds (0.25) while a note is held, but drops the notes that come before the kit its
// first run() asks its work() to load (which takes 600 ms) has come back, as a sampler does.
// "...#smooths" is a gain (control input, port 2) that starts at 0 and moves a quarter of the way
// to the control's value at each run(), as a plug-in that smooths its controls once a call does.
// "...#event-synth" is an instrument of the older extensions: it requires uri-map and event, takes
// MIDI through an event input (port 0) and sounds (0.25, audio output port 1) while a note is held,
// from each event's frame on; each MIDI event it reads goes again into its event output, port 2.
// The Turtle that names them lives in the tests.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/event/event-helpers.h>
#include <lv2/event/event.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/uri-map/uri-map.h>
#include <lv2/urid/urid.h>
#include <thread>
#include <lv2/worker/worker.h>

namespace {

struct Pass {
  const float* in = nullptr;
  float* out = nullptr;
};

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) { return new Pass; }
LV2_Handle refuse(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) { return nullptr; }

void connect_port(LV2_Handle instance, uint32_t port, void* data) {
  auto* pass = static_cast<Pass*>(instance);
  if (port == 0) pass->in = static_cast<const float*>(data);
  if (port == 1) pass->out = static_cast<float*>(data);
}

void run(LV2_Handle instance, uint32_t frames) {
  auto* pass = static_cast<Pass*>(instance);
  if (pass->in != nullptr && pass->out != nullptr) std::memmove(pass->out, pass->in, sizeof(float) * frames);
}

void cleanup(LV2_Handle instance) { delete static_cast<Pass*>(instance); }

struct Watch {
  float* out = nullptr;
  float* overlaps_port = nullptr;
  std::atomic<bool> running{false};
  std::atomic<int> overlaps{0};
  void check() {
    if (running.load()) ++overlaps;
  }
};

LV2_Handle watch_instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) { return new Watch; }
void watch_connect(LV2_Handle instance, uint32_t port, void* data) {
  auto* watch = static_cast<Watch*>(instance);
  if (port == 1) watch->out = static_cast<float*>(data);
  if (port == 2) watch->overlaps_port = static_cast<float*>(data);
}
void watch_activate(LV2_Handle instance) { static_cast<Watch*>(instance)->check(); }
void watch_deactivate(LV2_Handle instance) { static_cast<Watch*>(instance)->check(); }
void watch_run(LV2_Handle instance, uint32_t frames) {
  auto* watch = static_cast<Watch*>(instance);
  watch->running = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
  while (std::chrono::steady_clock::now() < until) {
  }
  if (watch->out != nullptr) std::memset(watch->out, 0, sizeof(float) * frames);
  if (watch->overlaps_port != nullptr) *watch->overlaps_port = static_cast<float>(watch->overlaps.load());
  watch->running = false;
}
void watch_cleanup(LV2_Handle instance) { delete static_cast<Watch*>(instance); }

struct Cv {
  const float* cv = nullptr;
  float* out = nullptr;
  const void* unknown = nullptr;
};
LV2_Handle cv_instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) { return new Cv; }
void cv_connect(LV2_Handle instance, uint32_t port, void* data) {
  auto* cv = static_cast<Cv*>(instance);
  if (port == 0) cv->cv = static_cast<const float*>(data);
  if (port == 1) cv->out = static_cast<float*>(data);
  if (port == 2) cv->unknown = data;
}
void cv_run(LV2_Handle instance, uint32_t frames) {
  auto* cv = static_cast<Cv*>(instance);
  for (uint32_t i = 0; i < frames; ++i) cv->out[i] = cv->unknown != nullptr ? cv->cv[i] : -1.0f;
}
void cv_cleanup(LV2_Handle instance) { delete static_cast<Cv*>(instance); }

// "#big-atom": its atom output (port 0) asks for 65536 bytes (rsz:minimumSize), and run() writes
// the last of them, as the resize-port vocabulary lets it.
constexpr uint32_t kBigAtom = 65536;
struct Big {
  unsigned char* out = nullptr;
};
LV2_Handle big_instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) { return new Big; }
void big_connect(LV2_Handle instance, uint32_t port, void* data) {
  if (port == 0) static_cast<Big*>(instance)->out = static_cast<unsigned char*>(data);
}
void big_run(LV2_Handle instance, uint32_t) {
  auto* big = static_cast<Big*>(instance);
  if (big->out != nullptr) big->out[kBigAtom - 1] = 0;
}
void big_cleanup(LV2_Handle instance) { delete static_cast<Big*>(instance); }

// "#level": its audio output (port 1) is its control input (port 2), sample for sample.
struct Level {
  float* out = nullptr;
  const float* control = nullptr;
};
LV2_Handle level_instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) { return new Level; }
void level_connect(LV2_Handle instance, uint32_t port, void* data) {
  auto* level = static_cast<Level*>(instance);
  if (port == 1) level->out = static_cast<float*>(data);
  if (port == 2) level->control = static_cast<const float*>(data);
}
void level_run(LV2_Handle instance, uint32_t frames) {
  auto* level = static_cast<Level*>(instance);
  for (uint32_t i = 0; i < frames; ++i) level->out[i] = *level->control;
}
void level_cleanup(LV2_Handle instance) { delete static_cast<Level*>(instance); }

// "#side-chain": ports 0 and 1 audio inputs it ignores, 2 an audio input (its side chain), 3 its
// audio output, which is the side chain, sample for sample.
struct SideChain {
  const float* side = nullptr;
  float* out = nullptr;
};
LV2_Handle side_instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) { return new SideChain; }
void side_connect(LV2_Handle instance, uint32_t port, void* data) {
  auto* side = static_cast<SideChain*>(instance);
  if (port == 2) side->side = static_cast<const float*>(data);
  if (port == 3) side->out = static_cast<float*>(data);
}
void side_run(LV2_Handle instance, uint32_t frames) {
  auto* side = static_cast<SideChain*>(instance);
  for (uint32_t i = 0; i < frames; ++i) side->out[i] = side->side[i];
}
void side_cleanup(LV2_Handle instance) { delete static_cast<SideChain*>(instance); }

const void* extension_data(const char*) { return nullptr; }

template <class T>
const T* feature_of(const LV2_Feature* const* features, const char* uri) {
  for (; features != nullptr && *features != nullptr; ++features)
    if (std::strcmp((*features)->URI, uri) == 0) return static_cast<const T*>((*features)->data);
  return nullptr;
}

// "#chatty": a pass-through that floods the log.
struct Chatty {
  Pass pass;
  const LV2_Log_Log* log = nullptr;
  LV2_URID error = 0;
  unsigned runs = 0;
};
LV2_Handle chatty_instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
  auto* chatty = new Chatty;
  chatty->log = feature_of<LV2_Log_Log>(features, LV2_LOG__log);
  if (const auto* map = feature_of<LV2_URID_Map>(features, LV2_URID__map)) chatty->error = map->map(map->handle, LV2_LOG__Error);
  return chatty;
}
void chatty_connect(LV2_Handle instance, uint32_t port, void* data) { connect_port(&static_cast<Chatty*>(instance)->pass, port, data); }
void chatty_run(LV2_Handle instance, uint32_t frames) {
  auto* chatty = static_cast<Chatty*>(instance);
  run(&chatty->pass, frames);
  ++chatty->runs;
  if (chatty->log == nullptr) return;
  for (int i = 0; i < 300; ++i) chatty->log->printf(chatty->log->handle, chatty->error, "run %u line %d\n", chatty->runs, i);
}
void chatty_cleanup(LV2_Handle instance) { delete static_cast<Chatty*>(instance); }

// "#stuck-worker": a pass-through whose one piece of work never ends.
struct Stuck {
  Pass pass;
  const LV2_Worker_Schedule* schedule = nullptr;
  bool scheduled = false;
};
LV2_Handle stuck_instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
  auto* stuck = new Stuck;
  stuck->schedule = feature_of<LV2_Worker_Schedule>(features, LV2_WORKER__schedule);
  return stuck;
}
void stuck_connect(LV2_Handle instance, uint32_t port, void* data) { connect_port(&static_cast<Stuck*>(instance)->pass, port, data); }
void stuck_run(LV2_Handle instance, uint32_t frames) {
  auto* stuck = static_cast<Stuck*>(instance);
  run(&stuck->pass, frames);
  if (stuck->scheduled || stuck->schedule == nullptr) return;
  stuck->scheduled = true;
  const int message = 1;
  stuck->schedule->schedule_work(stuck->schedule->handle, sizeof message, &message);
}
void stuck_cleanup(LV2_Handle instance) { delete static_cast<Stuck*>(instance); }
LV2_Worker_Status stuck_work(LV2_Handle, LV2_Worker_Respond_Function, LV2_Worker_Respond_Handle, uint32_t, const void*) {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
LV2_Worker_Status stuck_response(LV2_Handle, uint32_t, const void*) { return LV2_WORKER_SUCCESS; }
const LV2_Worker_Interface kStuckWorker = {stuck_work, stuck_response, nullptr};
const void* stuck_extension_data(const char* uri) { return std::strcmp(uri, LV2_WORKER__interface) == 0 ? &kStuckWorker : nullptr; }

// "#block-shape": port 0 audio in, 1 audio out, each sample of which is the length of the run()
// that wrote it; its other ports are left alone.
void shape_run(LV2_Handle instance, uint32_t frames) {
  auto* pass = static_cast<Pass*>(instance);
  for (uint32_t i = 0; pass->out != nullptr && i < frames; ++i) pass->out[i] = static_cast<float>(frames);
}

// "#divides": port 0 audio in, 1 audio out, 2 a control input; its output is its input divided by
// one less the control, so at 1 it is not finite.
struct Divides {
  Pass pass;
  const float* level = nullptr;
};
LV2_Handle divides_instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) { return new Divides; }
void divides_connect(LV2_Handle instance, uint32_t port, void* data) {
  auto* divides = static_cast<Divides*>(instance);
  connect_port(&divides->pass, port, data);
  if (port == 2) divides->level = static_cast<const float*>(data);
}
void divides_run(LV2_Handle instance, uint32_t frames) {
  auto* d = static_cast<Divides*>(instance);
  for (uint32_t i = 0; i < frames; ++i) d->pass.out[i] = d->pass.in[i] / (1.0f - *d->level);
}
void divides_cleanup(LV2_Handle instance) { delete static_cast<Divides*>(instance); }

// "#patch": port 0 atom input, 1 audio output, 2 atom output.
struct Patch {
  const LV2_Atom_Sequence* in = nullptr;
  float* out = nullptr;
  LV2_Atom_Sequence* notify = nullptr;
  LV2_Atom_Forge forge{};
  LV2_URID set = 0, property = 0, value = 0, heard = 0, float_type = 0, object = 0;
  float level = 0;
};
LV2_Handle patch_instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
  const auto* map = feature_of<LV2_URID_Map>(features, LV2_URID__map);
  if (map == nullptr) return nullptr;
  auto* patch = new Patch;
  auto uri = [map](const char* text) { return map->map(map->handle, text); };
  lv2_atom_forge_init(&patch->forge, const_cast<LV2_URID_Map*>(map));
  patch->set = uri(LV2_PATCH__Set);
  patch->property = uri(LV2_PATCH__property);
  patch->value = uri(LV2_PATCH__value);
  patch->heard = uri("https://korvel.dev/plugins/lv2-faults#patch-heard");
  patch->float_type = uri(LV2_ATOM__Float);
  patch->object = uri(LV2_ATOM__Object);
  return patch;
}
void patch_connect(LV2_Handle instance, uint32_t port, void* data) {
  auto* patch = static_cast<Patch*>(instance);
  if (port == 0) patch->in = static_cast<const LV2_Atom_Sequence*>(data);
  if (port == 1) patch->out = static_cast<float*>(data);
  if (port == 2) patch->notify = static_cast<LV2_Atom_Sequence*>(data);
}
void patch_run(LV2_Handle instance, uint32_t frames) {
  auto* p = static_cast<Patch*>(instance);
  const uint32_t capacity = p->notify->atom.size;
  lv2_atom_forge_set_buffer(&p->forge, reinterpret_cast<uint8_t*>(p->notify), capacity + sizeof(LV2_Atom));
  LV2_Atom_Forge_Frame sequence;
  lv2_atom_forge_sequence_head(&p->forge, &sequence, 0);
  uint32_t at = 0;
  LV2_ATOM_SEQUENCE_FOREACH (p->in, ev) {
    if (ev->body.type != p->object) continue;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
    if (object->body.otype != p->set) continue;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, p->value, &value, 0);
    if (value == nullptr || value->type != p->float_type) continue;
    const auto frame = static_cast<uint32_t>(ev->time.frames);
    for (; at < frame && at < frames; ++at) p->out[at] = p->level;
    p->level = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
    lv2_atom_forge_frame_time(&p->forge, frame);
    LV2_Atom_Forge_Frame reply;
    lv2_atom_forge_object(&p->forge, &reply, 0, p->set);
    lv2_atom_forge_key(&p->forge, p->property);
    lv2_atom_forge_urid(&p->forge, p->heard);
    lv2_atom_forge_key(&p->forge, p->value);
    lv2_atom_forge_float(&p->forge, 2 * p->level);
    lv2_atom_forge_pop(&p->forge, &reply);
  }
  for (; at < frames; ++at) p->out[at] = p->level;
  lv2_atom_forge_pop(&p->forge, &sequence);
}
void patch_cleanup(LV2_Handle instance) { delete static_cast<Patch*>(instance); }
// "#busy-worker": each run() schedules one work() that takes 150 ms, longer than many blocks last;
// an activate or deactivate while a work() runs is counted into port 2.
struct Busy {
  const LV2_Worker_Schedule* schedule = nullptr;
  float* out = nullptr;
  float* overlaps_port = nullptr;
  std::atomic<bool> working{false};
  std::atomic<int> overlaps{0};
  void check() {
    if (working.load()) ++overlaps;
  }
};
LV2_Handle busy_instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
  auto* busy = new Busy;
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
    if (std::strcmp(features[i]->URI, LV2_WORKER__schedule) == 0) busy->schedule = static_cast<const LV2_Worker_Schedule*>(features[i]->data);
  return busy;
}
void busy_connect(LV2_Handle instance, uint32_t port, void* data) {
  auto* busy = static_cast<Busy*>(instance);
  if (port == 1) busy->out = static_cast<float*>(data);
  if (port == 2) busy->overlaps_port = static_cast<float*>(data);
}
void busy_activate(LV2_Handle instance) { static_cast<Busy*>(instance)->check(); }
void busy_deactivate(LV2_Handle instance) { static_cast<Busy*>(instance)->check(); }
void busy_run(LV2_Handle instance, uint32_t frames) {
  auto* busy = static_cast<Busy*>(instance);
  if (busy->out != nullptr) std::memset(busy->out, 0, sizeof(float) * frames);
  if (busy->overlaps_port != nullptr) *busy->overlaps_port = static_cast<float>(busy->overlaps.load());
  if (busy->schedule != nullptr) busy->schedule->schedule_work(busy->schedule->handle, 0, nullptr);
}
LV2_Worker_Status busy_work(LV2_Handle instance, LV2_Worker_Respond_Function, LV2_Worker_Respond_Handle, uint32_t, const void*) {
  auto* busy = static_cast<Busy*>(instance);
  busy->working = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  busy->working = false;
  return LV2_WORKER_SUCCESS;
}
LV2_Worker_Status busy_response(LV2_Handle, uint32_t, const void*) { return LV2_WORKER_SUCCESS; }
const LV2_Worker_Interface kBusyWorker = {busy_work, busy_response, nullptr};
const void* busy_extension_data(const char* uri) { return std::strcmp(uri, LV2_WORKER__interface) == 0 ? &kBusyWorker : nullptr; }
void busy_cleanup(LV2_Handle instance) { delete static_cast<Busy*>(instance); }

// "#kit": port 0 a MIDI atom input, port 1 an audio output, 0.25 while a note is held that came
// after the kit its first run() scheduled the loading of; a note before that is dropped.
constexpr auto kKitLoading = std::chrono::milliseconds(600);
struct Kit {
  const LV2_Atom_Sequence* midi = nullptr;
  float* out = nullptr;
  const LV2_Worker_Schedule* schedule = nullptr;
  LV2_URID midi_event = 0;
  bool asked = false;
  bool loaded = false;
  int held = 0;
};
LV2_Handle kit_instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
  const auto* map = feature_of<LV2_URID_Map>(features, LV2_URID__map);
  if (map == nullptr) return nullptr;
  auto* kit = new Kit;
  kit->schedule = feature_of<LV2_Worker_Schedule>(features, LV2_WORKER__schedule);
  kit->midi_event = map->map(map->handle, LV2_MIDI__MidiEvent);
  return kit;
}
void kit_connect(LV2_Handle instance, uint32_t port, void* data) {
  auto* kit = static_cast<Kit*>(instance);
  if (port == 0) kit->midi = static_cast<const LV2_Atom_Sequence*>(data);
  if (port == 1) kit->out = static_cast<float*>(data);
}
void kit_run(LV2_Handle instance, uint32_t frames) {
  auto* kit = static_cast<Kit*>(instance);
  if (!kit->asked && kit->schedule != nullptr) {
    const int message = 1;
    kit->asked = kit->schedule->schedule_work(kit->schedule->handle, sizeof message, &message) == LV2_WORKER_SUCCESS;
  }
  LV2_ATOM_SEQUENCE_FOREACH (kit->midi, ev) {
    if (!kit->loaded || ev->body.type != kit->midi_event || ev->body.size < 3) continue;
    const auto* bytes = reinterpret_cast<const uint8_t*>(ev + 1);
    if ((bytes[0] & 0xF0) == 0x90 && bytes[2] > 0) ++kit->held;
    if (((bytes[0] & 0xF0) == 0x80 || ((bytes[0] & 0xF0) == 0x90 && bytes[2] == 0)) && kit->held > 0) --kit->held;
  }
  for (uint32_t i = 0; kit->out != nullptr && i < frames; ++i) kit->out[i] = kit->held > 0 ? 0.25f : 0.0f;
}
void kit_cleanup(LV2_Handle instance) { delete static_cast<Kit*>(instance); }
LV2_Worker_Status kit_work(LV2_Handle, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t,
                           const void*) {
  std::this_thread::sleep_for(kKitLoading);
  const int loaded = 1;
  return respond(handle, sizeof loaded, &loaded);
}
LV2_Worker_Status kit_response(LV2_Handle instance, uint32_t, const void*) {
  static_cast<Kit*>(instance)->loaded = true;
  return LV2_WORKER_SUCCESS;
}
const LV2_Worker_Interface kKitWorker = {kit_work, kit_response, nullptr};
const void* kit_extension_data(const char* uri) { return std::strcmp(uri, LV2_WORKER__interface) == 0 ? &kKitWorker : nullptr; }
// "#smooths": port 0 audio in, 1 audio out, 2 the gain it moves toward once a run() call.
struct Smooths {
  Pass pass;
  const float* target = nullptr;
  float gain = 0;
};
LV2_Handle smooths_instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) { return new Smooths; }
void smooths_connect(LV2_Handle instance, uint32_t port, void* data) {
  auto* smooths = static_cast<Smooths*>(instance);
  connect_port(&smooths->pass, port, data);
  if (port == 2) smooths->target = static_cast<const float*>(data);
}
void smooths_run(LV2_Handle instance, uint32_t frames) {
  auto* s = static_cast<Smooths*>(instance);
  const float target = s->target != nullptr ? *s->target : 1.0f;
  s->gain += 0.25f * (target - s->gain);
  if (target - s->gain < 1e-7f && s->gain - target < 1e-7f) s->gain = target;
  for (uint32_t i = 0; s->pass.in != nullptr && s->pass.out != nullptr && i < frames; ++i) s->pass.out[i] = s->gain * s->pass.in[i];
}
void smooths_cleanup(LV2_Handle instance) { delete static_cast<Smooths*>(instance); }

LV2_DISABLE_DEPRECATION_WARNINGS

// "#event-synth": port 0 an event input of MIDI, 1 an audio output, 2 an event output.
struct EventSynth {
  LV2_Event_Buffer* midi = nullptr;
  float* out = nullptr;
  LV2_Event_Buffer* echo = nullptr;
  uint16_t midi_event = 0;
  int held = 0;
};
LV2_Handle event_synth_instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
  const auto* map = feature_of<LV2_URI_Map_Feature>(features, LV2_URI_MAP_URI);
  if (map == nullptr || feature_of<LV2_Event_Feature>(features, LV2_EVENT_URI) == nullptr) return nullptr;
  const uint32_t midi_event = map->uri_to_id(map->callback_data, LV2_EVENT_URI, LV2_MIDI__MidiEvent);
  if (midi_event == 0 || midi_event > UINT16_MAX) return nullptr;
  auto* synth = new EventSynth;
  synth->midi_event = static_cast<uint16_t>(midi_event);
  return synth;
}
void event_synth_connect(LV2_Handle instance, uint32_t port, void* data) {
  auto* synth = static_cast<EventSynth*>(instance);
  if (port == 0) synth->midi = static_cast<LV2_Event_Buffer*>(data);
  if (port == 1) synth->out = static_cast<float*>(data);
  if (port == 2) {
    synth->echo = static_cast<LV2_Event_Buffer*>(data);
    if (synth->echo != nullptr) synth->echo->stamp_type = LV2_EVENT_AUDIO_STAMP;
  }
}
void event_synth_run(LV2_Handle instance, uint32_t frames) {
  auto* synth = static_cast<EventSynth*>(instance);
  LV2_Event_Iterator echo{};
  if (synth->echo != nullptr) {
    lv2_event_buffer_reset(synth->echo, LV2_EVENT_AUDIO_STAMP, synth->echo->data);
    lv2_event_begin(&echo, synth->echo);
  }
  uint32_t at = 0;
  LV2_Event_Iterator it{};
  // events stamped otherwise than in audio frames are not read
  if (synth->midi != nullptr && synth->midi->stamp_type == LV2_EVENT_AUDIO_STAMP) lv2_event_begin(&it, synth->midi);
  for (; lv2_event_is_valid(&it); lv2_event_increment(&it)) {
    uint8_t* bytes = nullptr;
    const LV2_Event* ev = lv2_event_get(&it, &bytes);
    if (ev->type != synth->midi_event || ev->size < 3) continue;
    for (; at < ev->frames && at < frames; ++at) synth->out[at] = synth->held > 0 ? 0.25f : 0.0f;
    if ((bytes[0] & 0xF0) == 0x90 && bytes[2] > 0) ++synth->held;
    else if (((bytes[0] & 0xF0) == 0x80 || (bytes[0] & 0xF0) == 0x90) && synth->held > 0) --synth->held;
    if (synth->echo != nullptr) lv2_event_write(&echo, ev->frames, 0, ev->type, ev->size, bytes);
  }
  for (; at < frames; ++at) synth->out[at] = synth->held > 0 ? 0.25f : 0.0f;
}
void event_synth_cleanup(LV2_Handle instance) { delete static_cast<EventSynth*>(instance); }

LV2_RESTORE_WARNINGS

const LV2_Descriptor kDescriptors[] = {
    {"https://korvel.dev/plugins/lv2-faults#needs-feature", instantiate, connect_port, nullptr, run, nullptr, cleanup, extension_data},
    {"https://korvel.dev/plugins/lv2-faults#refuses", refuse, connect_port, nullptr, run, nullptr, cleanup, extension_data},
    {"https://korvel.dev/plugins/lv2-faults#needs-option", instantiate, connect_port, nullptr, run, nullptr, cleanup, extension_data},
    {"https://korvel.dev/plugins/lv2-faults#watch", watch_instantiate, watch_connect, watch_activate, watch_run, watch_deactivate,
     watch_cleanup, extension_data},
    {"https://korvel.dev/plugins/lv2-faults#ui-refused", instantiate, connect_port, nullptr, run, nullptr, cleanup, extension_data},
    {"https://korvel.dev/plugins/lv2-faults#big-atom", big_instantiate, big_connect, nullptr, big_run, nullptr, big_cleanup,
     extension_data},
    {"https://korvel.dev/plugins/lv2-faults#cv", cv_instantiate, cv_connect, nullptr, cv_run, nullptr, cv_cleanup, extension_data},
    {"https://korvel.dev/plugins/lv2-faults#chatty", chatty_instantiate, chatty_connect, nullptr, chatty_run, nullptr,
     chatty_cleanup, extension_data},
    {"https://korvel.dev/plugins/lv2-faults#stuck-worker", stuck_instantiate, stuck_connect, nullptr, stuck_run, nullptr,
     stuck_cleanup, stuck_extension_data},
    {"https://korvel.dev/plugins/lv2-faults#block-shape-Any", instantiate, connect_port, nullptr, shape_run, nullptr, cleanup,
     extension_data},
    {"https://korvel.dev/plugins/lv2-faults#block-shape-Fixed", instantiate, connect_port, nullptr, shape_run, nullptr, cleanup,
     extension_data},
    {"https://korvel.dev/plugins/lv2-faults#block-shape-PowerOf2", instantiate, connect_port, nullptr, shape_run, nullptr,
     cleanup, extension_data},
    {"https://korvel.dev/plugins/lv2-faults#block-shape-Coarse", instantiate, connect_port, nullptr, shape_run, nullptr, cleanup,
     extension_data},
    {"https://korvel.dev/plugins/lv2-faults#divides", divides_instantiate, divides_connect, nullptr, divides_run, nullptr,
     divides_cleanup, extension_data},
    {"https://korvel.dev/plugins/lv2-faults#patch", patch_instantiate, patch_connect, nullptr, patch_run, nullptr, patch_cleanup,
     extension_data},
    {"https://korvel.dev/plugins/lv2-faults#level", level_instantiate, level_connect, nullptr, level_run, nullptr, level_cleanup,
     extension_data},
    {"https://korvel.dev/plugins/lv2-faults#side-chain", side_instantiate, side_connect, nullptr, side_run, nullptr, side_cleanup,
     extension_data},
    {"https://korvel.dev/plugins/lv2-faults#busy-worker", busy_instantiate, busy_connect, busy_activate, busy_run, busy_deactivate,
     busy_cleanup, busy_extension_data},
    {"https://korvel.dev/plugins/lv2-faults#kit", kit_instantiate, kit_connect, nullptr, kit_run, nullptr, kit_cleanup,
     kit_extension_data},
    {"https://korvel.dev/plugins/lv2-faults#smooths", smooths_instantiate, smooths_connect, nullptr, smooths_run, nullptr,
     smooths_cleanup, extension_data},
    {"https://korvel.dev/plugins/lv2-faults#event-synth", event_synth_instantiate, event_synth_connect, nullptr, event_synth_run,
     nullptr, event_synth_cleanup, extension_data},
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index < sizeof kDescriptors / sizeof kDescriptors[0] ? &kDescriptors[index] : nullptr;
}
