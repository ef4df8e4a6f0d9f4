// Faults.so: a binary that tests describe in Turtle of their own, to meet the faults of a bundle
// one at a time. It lists "https://korvel.dev/plugins/lv2-faults#needs-feature" (a gain that
// works when made), "...#needs-option" (the same) and "...#refuses" (whose instantiate gives no
// instance) and "...#watch", which counts the activate and deactivate calls made while its run()
// runs (LV2 forbids them) and writes the count to its control output, port 2; and "...#cv", whose
// audio output (port 1) is its CV input (port 0) and whose port 2, of a kind no host knows, must
// be connected all the same; "...#ui-refused" (a pass-through) is there for a UI whose binary,
// this one, has no lv2ui_descriptor; "...#big-atom" writes the last of the 65536 bytes its atom
// output asks for (rsz:minimumSize); "...#level" writes the value of its control input, port 2, to
// every sample of its audio output, port 1, so that a test hears what the host set the port to;
// "...#busy-worker" schedules a work() of 150 ms from each run() and counts the activate and
// deactivate calls made while a work() runs (LV2 forbids them) into its control output, port 2.
// The Turtle that names them lives in the tests.
#include <atomic>
#include <chrono>
#include <cstring>

#include <thread>

#include <lv2/core/lv2.h>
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
const void* extension_data(const char*) { return nullptr; }

// "#busy-worker": each run() schedules one work() that takes 150 ms, longer than a host waits for it
// in a block; an activate or deactivate while a work() runs is counted into port 2.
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
    {"https://korvel.dev/plugins/lv2-faults#level", level_instantiate, level_connect, nullptr, level_run, nullptr, level_cleanup,
     extension_data},
    {"https://korvel.dev/plugins/lv2-faults#busy-worker", busy_instantiate, busy_connect, busy_activate, busy_run, busy_deactivate,
     busy_cleanup, busy_extension_data},
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index < sizeof kDescriptors / sizeof kDescriptors[0] ? &kDescriptors[index] : nullptr;
}
