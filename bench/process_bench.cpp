// The host's own cost per block: Proc::process on a pass-through plug-in (Faulty.vst3
// without FAULTY_MODE) with a 512-sample stereo block, two note events and two
// parameter edits, next to a bare copy of the same audio. The CLAP block path is measured
// the same way beside it: ClapProc::process on Gain.clap, and on a plug-in that does nothing;
// and the LV2 block path: lv2::Proc::process on Gain.lv2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "faulty_proc.h"
#include "host/clap/proc.h"
#include "host/lv2/adapter.h"
#include "host/vst3/instance.h"
#include "host/vst3/module.h"

namespace {

using namespace korvel::host;
using namespace ::korvel::host::clap;
using namespace ::korvel::host::vst3;
namespace clap = korvel::clap;

using korvel::bench::kFrames;

// The outputs made ready for a block as the rig makes them, so the host's share counts every
// pass over the output, the caller's included.
void prepare_outputs(std::vector<float>& left, std::vector<float>& right) {
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  benchmark::ClobberMemory();
}

void BM_ProcessPassThrough(benchmark::State& state) {
  ::unsetenv("FAULTY_MODE");
  auto faulty = korvel::bench::start_faulty(state);
  if (faulty) korvel::bench::run_blocks(state, *faulty);
}
BENCHMARK(BM_ProcessPassThrough);

// The plug-in's own share: its process called directly with buffers made once, no
// events, no parameter changes and no context.
void BM_PluginOnly(benchmark::State& state) {
  ::unsetenv("FAULTY_MODE");
  auto module = load(std::string(KORVEL_FIXTURES) + "/Faulty.vst3");
  if (!module) {
    state.SkipWithError(module.message().c_str());
    return;
  }
  auto instance = Instance::create(*module, classes(**module).at(0).cid);
  if (!instance || !(*instance)->configure(48000)) {
    state.SkipWithError("Faulty did not start");
    return;
  }
  std::vector<float> in_l(kFrames, 0.25f), in_r(kFrames, -0.25f), out_l(kFrames), out_r(kFrames);
  float* ins[2] = {in_l.data(), in_r.data()};
  float* outs[2] = {out_l.data(), out_r.data()};
  korvel::vst3::AudioBusBuffers in_bus{}, out_bus{};
  in_bus.numChannels = 2;
  in_bus.channelBuffers32 = ins;
  out_bus.numChannels = 2;
  out_bus.channelBuffers32 = outs;
  korvel::vst3::ProcessData data{};
  data.numSamples = kFrames;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &in_bus;
  data.outputs = &out_bus;
  for (auto _ : state) {
    (*instance)->processor()->process(data);
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(out_r.data());
  }
  (*instance)->end();
}
BENCHMARK(BM_PluginOnly);

// The host's share alone: the same block through a processor that does nothing.
class IdleProcessor final : public korvel::vst3::Object<korvel::vst3::IAudioProcessor> {
 public:
  using tresult = korvel::vst3::tresult;
  tresult setBusArrangements(korvel::vst3::SpeakerArrangement*, korvel::vst3::int32,
                             korvel::vst3::SpeakerArrangement*, korvel::vst3::int32) override { return 0; }
  tresult getBusArrangement(korvel::vst3::BusDirection, korvel::vst3::int32,
                            korvel::vst3::SpeakerArrangement&) override { return 0; }
  tresult canProcessSampleSize(korvel::vst3::int32) override { return 0; }
  korvel::vst3::uint32 getLatencySamples() override { return 0; }
  tresult setupProcessing(korvel::vst3::ProcessSetup&) override { return 0; }
  tresult setProcessing(korvel::vst3::TBool) override { return 0; }
  tresult process(korvel::vst3::ProcessData& data) override {
    benchmark::DoNotOptimize(data.outputs[0].channelBuffers32[0][0]);
    return 0;
  }
  korvel::vst3::uint32 getTailSamples() override { return 0; }
};

void BM_HostOnly(benchmark::State& state) {
  ProcParts parts;
  parts.processor = korvel::vst3::make_object<IdleProcessor>();
  parts.link = std::make_shared<Link>();
  parts.input_channels = {2};
  parts.output_channels = {2};
  parts.has_event_input = true;
  parts.sample_rate = 48000;
  Proc proc(std::move(parts));
  std::vector<float> in_l(kFrames, 0.25f), in_r(kFrames, -0.25f), out_l(kFrames), out_r(kFrames);
  const MidiEvent events[2] = {MidiEvent::note_on(0, 60, 100, 0), MidiEvent::note_off(0, 60, 256)};
  const Edit edits[2] = {{1, 0.5}, {2, 0.25}};
  const Transport transport;
  for (auto _ : state) {
    prepare_outputs(out_l, out_r);
    proc.process_with(in_l, in_r, out_l, out_r, kFrames, events, transport, edits);
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(out_r.data());
  }
}
BENCHMARK(BM_HostOnly);

// ---- CLAP --------------------------------------------------------------------------------

const MidiEvent kClapNotes[2] = {MidiEvent::note_on(0, 60, 100, 0), MidiEvent::note_off(0, 60, 256)};
const Proc::Point kClapPoints[2] = {{10, 0, 0.75}, {11, 128, 0.5}};

// The whole CLAP block path on Gain.clap: its two parameter changes, its sound and its meter
// event sent back.
void BM_ClapProcessGain(benchmark::State& state) {
  auto module = load_clap(std::string(KORVEL_FIXTURES) + "/Gain.clap");
  if (!module) {
    state.SkipWithError(module.message().c_str());
    return;
  }
  auto instance = ClapInstance::create(*module, "dev.korvel.gain");
  if (!instance) {
    state.SkipWithError(instance.message().c_str());
    return;
  }
  auto proc = (*instance)->activate(48000, kFrames);
  if (!proc || !(*proc)->start()) {
    state.SkipWithError("Gain.clap did not start");
    return;
  }
  std::vector<float> in_l(kFrames, 0.25f), in_r(kFrames, -0.25f), out_l(kFrames), out_r(kFrames);
  const Transport transport;
  for (auto _ : state) {
    (*proc)->process(in_l, in_r, out_l, out_r, kFrames, kClapNotes, transport, kClapPoints);
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(out_r.data());
  }
  (void)(*proc)->stop();
}
BENCHMARK(BM_ClapProcessGain);

// The CLAP host's share alone: the same block, with a note port, through a plug-in whose process
// does nothing.
const clap::PluginDescriptor kIdle = {clap::kVersion, "dev.korvel.idle", "Idle", "", "", "", "", "", "", nullptr};
clap::ProcessStatus idle_process(const clap::Plugin*, const clap::Process* process) {
  benchmark::DoNotOptimize(process->audio_outputs[0].data32[0][0]);
  return clap::kProcessContinue;
}
const clap::Plugin kIdlePlugin = {&kIdle,  nullptr, nullptr,      nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, idle_process, nullptr, nullptr};

void BM_ClapHostOnly(benchmark::State& state) {
  ClapProcParts parts;
  parts.plugin = &kIdlePlugin;
  parts.life = std::make_shared<ClapLifecycle>("Idle");
  (void)parts.life->move("init", ClapState::created, ClapState::processing);
  parts.link = std::make_shared<Link>();
  parts.inputs = {ClapAudioPort{0, "in", clap::kAudioPortIsMain, 2}};
  parts.outputs = {ClapAudioPort{0, "out", clap::kAudioPortIsMain, 2}};
  parts.notes = {ClapNotePort{0, "notes", clap::kNoteDialectClap, clap::kNoteDialectClap}};
  parts.params = {ClapParam{10, clap::kParamIsAutomatable, nullptr, "a", "", -60, 12, 0, 0},
                  ClapParam{11, clap::kParamIsAutomatable, nullptr, "b", "", 0, 100, 100, 100}};
  parts.sample_rate = 48000;
  parts.max_frames = kFrames;
  ClapProc proc(std::move(parts));
  std::vector<float> in_l(kFrames, 0.25f), in_r(kFrames, -0.25f), out_l(kFrames), out_r(kFrames);
  const Transport transport;
  for (auto _ : state) {
    prepare_outputs(out_l, out_r);
    proc.process(in_l, in_r, out_l, out_r, kFrames, kClapNotes, transport, kClapPoints);
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(out_r.data());
  }
}
BENCHMARK(BM_ClapHostOnly);

// ---- LV2 ---------------------------------------------------------------------------------

// The whole LV2 block path on Gain.lv2: the notes as MIDI atoms (it takes none, so they are
// only built), two points that split the block into two runs, its sound and its control outputs.
void BM_Lv2ProcessGain(benchmark::State& state) {
  auto module = lv2::load_bundle(std::string(KORVEL_FIXTURES) + "/Gain.lv2");
  if (!module) {
    state.SkipWithError(module.message().c_str());
    return;
  }
  auto plugin = (*module)->create("https://korvel.dev/plugins/gain");
  if (!plugin) {
    state.SkipWithError(plugin.message().c_str());
    return;
  }
  auto processor = (*plugin)->start_processing(48000, kFrames);
  if (!processor) {
    state.SkipWithError(processor.message().c_str());
    return;
  }
  const Point points[2] = {{4, 0, 0.75}, {5, 128, 0.5}};  // Gain and Mix, by port index
  std::vector<float> in_l(kFrames, 0.25f), in_r(kFrames, -0.25f), out_l(kFrames), out_r(kFrames);
  const Transport transport;
  for (auto _ : state) {
    (*processor)->process_points(in_l, in_r, out_l, out_r, kFrames, kClapNotes, transport, points);
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(out_r.data());
  }
  (*plugin)->end();
}
BENCHMARK(BM_Lv2ProcessGain);

// The LV2 host's share alone: the same block, with a MIDI atom input and two control inputs,
// through a plug-in whose run does nothing.
void idle_connect(LV2_Handle, uint32_t, void*) {}
void idle_run(LV2_Handle, uint32_t frames) { benchmark::DoNotOptimize(frames); }
const LV2_Descriptor kLv2Idle = {"urn:korvel:idle", nullptr, idle_connect, nullptr, idle_run, nullptr, nullptr, nullptr};

void BM_Lv2HostOnly(benchmark::State& state) {
  lv2::PluginInfo info;
  auto port = [](std::uint32_t index, lv2::PortKind kind, bool input) {
    lv2::Port p;
    p.index = index;
    p.kind = kind;
    p.input = input;
    p.midi = kind == lv2::PortKind::atom;
    p.sequence = p.midi;
    return p;
  };
  info.ports = {port(0, lv2::PortKind::audio, true),  port(1, lv2::PortKind::audio, true),
                port(2, lv2::PortKind::audio, false), port(3, lv2::PortKind::audio, false),
                port(4, lv2::PortKind::atom, true),   port(5, lv2::PortKind::control, true),
                port(6, lv2::PortKind::control, true)};
  LilvInstance instance{&kLv2Idle, nullptr, nullptr};
  auto core = std::make_shared<lv2::Core>();
  core->info = &info;
  core->instance = &instance;
  core->state = lv2::State::active;
  core->values = std::make_unique<float[]>(info.ports.size());
  core->host = std::make_unique<std::atomic<float>[]>(info.ports.size());
  core->host_serial = std::make_unique<std::atomic<std::uint32_t>[]>(info.ports.size());
  lv2::Proc proc(core);
  const Point points[2] = {{5, 0, 0.75}, {6, 128, 0.5}};
  std::vector<float> in_l(kFrames, 0.25f), in_r(kFrames, -0.25f), out_l(kFrames), out_r(kFrames);
  const Transport transport;
  for (auto _ : state) {
    proc.process(in_l, in_r, out_l, out_r, kFrames, kClapNotes, transport, points);
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(out_r.data());
  }
}
BENCHMARK(BM_Lv2HostOnly);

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
