// What the real-time watch adds. This program carries the watch's C library hooks, as
// korvel does; process_bench does not, so BM_BlockPath here against its
// BM_ProcessPassThrough (the same block on the same plug-in) is the block path with the
// watch against the block path without it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/module.h"
#include "platform/realtime.h"

namespace {

using namespace korvel::host;
namespace rt = korvel::platform::realtime;

constexpr std::size_t kFrames = 512;

// Faulty in the given mode, processing 512-sample blocks with two note events and two
// parameter edits a block.
void block_path(benchmark::State& state, const char* mode) {
  if (mode == nullptr) ::unsetenv("FAULTY_MODE");
  else ::setenv("FAULTY_MODE", mode, 1);
  auto module = load(std::string(KORVEL_FIXTURES) + "/Faulty.vst3");
  if (!module) {
    state.SkipWithError(module.message().c_str());
    return;
  }
  auto instance = Instance::create(*module, classes(**module).at(0).cid);
  if (!instance) {
    state.SkipWithError(instance.message().c_str());
    return;
  }
  auto proc = (*instance)->start(48000);
  if (!proc) {
    state.SkipWithError(proc.message().c_str());
    return;
  }
  std::vector<float> in_l(kFrames, 0.25f), in_r(kFrames, -0.25f), out_l(kFrames), out_r(kFrames);
  const MidiEvent events[2] = {MidiEvent::note_on(0, 60, 100, 0), MidiEvent::note_off(0, 60, 256)};
  const Transport transport;
  auto& link = *(*instance)->link();
  rt::reset();
  for (auto _ : state) {
    link.edit(1, 0.5);
    link.edit(1, 0.5);
    (*proc)->process(in_l, in_r, out_l, out_r, kFrames, events, transport);
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(out_r.data());
  }
  state.counters["calls_per_block"] =
      benchmark::Counter(static_cast<double>(rt::total()), benchmark::Counter::kAvgIterations);
  (*instance)->end();
  ::unsetenv("FAULTY_MODE");
}

// A clean plug-in: the watch is armed around every process call and counts nothing.
void BM_BlockPath(benchmark::State& state) { block_path(state, nullptr); }
BENCHMARK(BM_BlockPath);

// A plug-in that frees and allocates in every block: two counted calls a block.
void BM_BlockPathAllocating(benchmark::State& state) { block_path(state, "alloc-in-process"); }
BENCHMARK(BM_BlockPathAllocating);

// The watch alone, as the block path holds it around one process call.
void BM_WatchOnly(benchmark::State& state) {
  for (auto _ : state) {
    const rt::Watch watch;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WatchOnly);

void* (*volatile g_malloc)(size_t) = std::malloc;
void (*volatile g_free)(void*) = std::free;

// One allocation and release through the hooks: outside a watch (a thread-local test, then
// the C library) and inside one (counted).
void BM_MallocFree(benchmark::State& state) {
  const bool watched = state.range(0) != 0;
  rt::reset();
  for (auto _ : state) {
    if (watched) {
      const rt::Watch watch;
      g_free(g_malloc(64));
    } else {
      g_free(g_malloc(64));
    }
  }
}
BENCHMARK(BM_MallocFree)->Arg(0)->Arg(1);

}  // namespace
