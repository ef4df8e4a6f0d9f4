// The benchmarks' plug-in: Faulty.vst3, in whatever mode FAULTY_MODE names, started for
// processing at 48000 Hz, with the block every block-path benchmark feeds it.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/vst3/instance.h"
#include "host/vst3/module.h"

namespace korvel::bench {

inline constexpr std::size_t kFrames = 512;

struct StartedFaulty {
  std::unique_ptr<host::vst3::Instance> instance;
  std::unique_ptr<host::vst3::Proc> proc;
  StartedFaulty() = default;
  StartedFaulty(StartedFaulty&&) = default;
  StartedFaulty& operator=(StartedFaulty&&) = default;
  ~StartedFaulty() {
    proc.reset();
    if (instance) instance->end();
  }
};

// None, with the benchmark marked as skipped and why, when Faulty cannot be started.
inline std::optional<StartedFaulty> start_faulty(benchmark::State& state) {
  auto module = host::vst3::load(std::string(KORVEL_FIXTURES) + "/Faulty.vst3");
  if (!module) {
    state.SkipWithError(module.message().c_str());
    return std::nullopt;
  }
  auto listed = host::vst3::classes(**module);
  if (listed.empty()) {
    state.SkipWithError("Faulty lists no audio class");
    return std::nullopt;
  }
  auto instance = host::vst3::Instance::create(*module, listed.front().cid);
  if (!instance) {
    state.SkipWithError(instance.message().c_str());
    return std::nullopt;
  }
  auto proc = (*instance)->start(48000);
  if (!proc) {
    state.SkipWithError(proc.message().c_str());
    return std::nullopt;
  }
  StartedFaulty out;
  out.instance = std::move(*instance);
  out.proc = std::move(*proc);
  return out;
}

// Processes 512-sample stereo blocks with two note events and two parameter edits each,
// for as long as the benchmark runs.
inline void run_blocks(benchmark::State& state, StartedFaulty& faulty) {
  std::vector<float> in_l(kFrames, 0.25f), in_r(kFrames, -0.25f), out_l(kFrames), out_r(kFrames);
  const host::MidiEvent events[2] = {host::MidiEvent::note_on(0, 60, 100, 0), host::MidiEvent::note_off(0, 60, 256)};
  const host::Transport transport;
  auto& link = *faulty.instance->link();
  for (auto _ : state) {
    link.edit(1, 0.5);
    link.edit(1, 0.5);
    faulty.proc->process(in_l, in_r, out_l, out_r, kFrames, events, transport);
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(out_r.data());
  }
}

}  // namespace korvel::bench
