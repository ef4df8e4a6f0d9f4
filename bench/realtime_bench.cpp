// What the real-time watch adds. This program carries the watch's C library hooks, as
// korvel does; process_bench does not, so BM_BlockPath here against its
// BM_ProcessPassThrough (the same block on the same plug-in) is the block path with the
// watch against the block path without it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "faulty_proc.h"
#include "platform/realtime.h"

namespace {

namespace rt = korvel::platform::realtime;

// Faulty in the given mode through the block path, and the watched calls it made per block.
void block_path(benchmark::State& state, const char* mode) {
  if (mode == nullptr) ::unsetenv("FAULTY_MODE");
  else ::setenv("FAULTY_MODE", mode, 1);
  auto faulty = korvel::bench::start_faulty(state);
  ::unsetenv("FAULTY_MODE");
  if (!faulty) return;
  rt::reset();
  korvel::bench::run_blocks(state, *faulty);
  state.counters["calls_per_block"] =
      benchmark::Counter(static_cast<double>(rt::total()), benchmark::Counter::kAvgIterations);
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

extern "C" void* __libc_malloc(size_t);
extern "C" void __libc_free(void*);

namespace {

void* (*volatile g_libc_malloc)(size_t) = __libc_malloc;
void (*volatile g_libc_free)(void*) = __libc_free;

// The same allocation straight to the C library, with no hook in the way: what every
// allocation outside a watch would cost without the hooks.
void BM_LibcMallocFree(benchmark::State& state) {
  for (auto _ : state) g_libc_free(g_libc_malloc(64));
}
BENCHMARK(BM_LibcMallocFree);

}  // namespace
