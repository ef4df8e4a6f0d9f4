// The host's own cost per block: Proc::process on a pass-through plug-in (Faulty.vst3
// without FAULTY_MODE) with a 512-sample stereo block, two note events and two
// parameter edits, next to a bare copy of the same audio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/instance.h"
#include "host/module.h"

namespace {

using namespace korvel::host;

constexpr std::size_t kFrames = 512;

void BM_ProcessPassThrough(benchmark::State& state) {
  ::unsetenv("FAULTY_MODE");
  auto module = load(std::string(KORVEL_FIXTURES) + "/Faulty.vst3");
  if (!module) {
    state.SkipWithError(module.message().c_str());
    return;
  }
  auto listed = classes(**module);
  if (listed.empty()) {
    state.SkipWithError("Faulty lists no audio class");
    return;
  }
  auto instance = Instance::create(*module, listed.front().cid);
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
  for (auto _ : state) {
    link.edit(1, 0.5);
    link.edit(1, 0.5);
    (*proc)->process(in_l, in_r, out_l, out_r, kFrames, events, transport);
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(out_r.data());
  }
  (*instance)->end();
}
BENCHMARK(BM_ProcessPassThrough);

// The floor: copying the same stereo block once.
void BM_BareCopy(benchmark::State& state) {
  std::vector<float> in_l(kFrames, 0.25f), in_r(kFrames, -0.25f), out_l(kFrames), out_r(kFrames);
  for (auto _ : state) {
    std::memcpy(out_l.data(), in_l.data(), kFrames * sizeof(float));
    std::memcpy(out_r.data(), in_r.data(), kFrames * sizeof(float));
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(out_r.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BareCopy);

}  // namespace
