// korvel's CLAP host side: the instance's lifecycle, its parameters on korvel's 0..1 scale, its
// state through korvel's streams, a block with a parameter event at its offset on an audio
// thread, and the host's callbacks, each counted by thread and named when its thread is one the
// format forbids. Gain.clap plays the well-behaved plug-in; Probe, a plug-in declared here,
// makes the calls a fault needs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "host/callback_threads.h"
#include "host/clap/instance.h"
#include "host/clap/proc.h"
#include "clap/sketch_support.h"
#include "host/run_loop.h"

namespace korvel::host {
using namespace ::korvel::host::clap;
namespace {

namespace fs = std::filesystem;

std::unique_ptr<ClapInstance> gain() {
  auto module = load_clap(fs::path(KORVEL_FIXTURES) / "Gain.clap");
  EXPECT_TRUE(module.ok()) << module.message();
  if (!module) return nullptr;
  auto instance = ClapInstance::create(*module, "dev.korvel.gain");
  EXPECT_TRUE(instance.ok()) << instance.message();
  return instance ? std::move(*instance) : nullptr;
}

// Runs `work` on a thread of its own, as a host's audio thread.
template <class Work>
void on_audio_thread(Work work) {
  std::thread audio(work);
  audio.join();
}

TEST(ClapInstance, EveryTransitionIsCheckedAgainstTheState) {
  auto instance = gain();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->state(), ClapState::initialised);
  EXPECT_EQ(instance->deactivate().message(), "Gain: deactivate while initialised");

  auto proc = instance->activate(48000, 256);
  ASSERT_TRUE(proc.ok()) << proc.message();
  EXPECT_EQ(instance->state(), ClapState::activated);
  EXPECT_EQ(instance->activate(48000).message(), "Gain: activate while activated");
  EXPECT_EQ(instance->flush().message(), "Gain: flush while activated");  // the audio thread's, now
  EXPECT_EQ((*proc)->stop().message(), "Gain: stop_processing while activated");

  std::vector<float> in(64, 0.5f), out_l(64), out_r(64);
  on_audio_thread([&] {
    EXPECT_FALSE((*proc)->process(in, in, out_l, out_r, 64, {}, {}));  // not processing: no call
    EXPECT_TRUE((*proc)->flush().ok());
    ASSERT_TRUE((*proc)->start().ok());
    EXPECT_EQ((*proc)->start().message(), "Gain: start_processing while processing");
    EXPECT_TRUE((*proc)->process(in, in, out_l, out_r, 64, {}, {}));
    EXPECT_EQ((*proc)->flush().message(), "Gain: flush while processing");
  });
  EXPECT_EQ((*proc)->refused(), 1u);
  EXPECT_EQ((*proc)->processed(), 64u);
  EXPECT_EQ(instance->deactivate().message(), "Gain: deactivate while processing");
  EXPECT_TRUE(instance->save().ok());  // state is any state's

  on_audio_thread([&] { EXPECT_TRUE((*proc)->stop().ok()); });
  EXPECT_TRUE(instance->deactivate().ok());
  EXPECT_EQ(instance->state(), ClapState::initialised);

  // A main-thread call from another thread never reaches the plug-in.
  on_audio_thread([&] { EXPECT_EQ(instance->deactivate().message(), "Gain: deactivate is a main-thread call"); });

  instance->end();
  EXPECT_EQ(instance->state(), ClapState::destroyed);
  EXPECT_EQ((*proc)->start().message(), "Gain: start_processing while destroyed");
}

TEST(ClapInstance, EndStopsAndDeactivatesAProcessingPlugin) {
  auto instance = gain();
  ASSERT_NE(instance, nullptr);
  auto proc = instance->activate(44100);
  ASSERT_TRUE(proc.ok());
  ASSERT_TRUE((*proc)->start().ok());
  instance.reset();  // ends it
  std::vector<float> in(8), out(8);
  EXPECT_FALSE((*proc)->process(in, in, out, out, 8, {}, {}));
}

TEST(ClapInstance, ParametersMapKorvelsScaleOntoTheirRangeAndRoundTripTheirTexts) {
  auto instance = gain();
  ASSERT_NE(instance, nullptr);
  const std::vector<ClapParam> params = instance->parameters();
  ASSERT_EQ(params.size(), 5u);
  struct Case {
    std::size_t index;
    double normalized, plain;
    bool automatable;
  };
  const Case cases[] = {
      {0, 0.75, -6.0, true},   // Gain, -60..12 dB
      {1, 0.5, 50.0, true},    // Mix, 0..100 %
      {2, 0.4, 1.0, true},     // Mode, stepped 0..2: 0.8 rounds to 1
      {2, 0.8, 2.0, true},     //                    1.6 rounds to 2
      {3, 1.0, 1.0, false},    // Meter, read-only
      {4, 0.25, -6.0, false},  // Trim, hidden
  };
  for (const Case& c : cases) {
    const ClapParam& p = params[c.index];
    EXPECT_DOUBLE_EQ(p.plain(c.normalized), c.plain) << p.name;
    EXPECT_EQ(p.automatable(), c.automatable) << p.name;
    if (!p.stepped()) {
      EXPECT_DOUBLE_EQ(p.normalized(c.plain), c.normalized) << p.name;
    }
  }
  EXPECT_DOUBLE_EQ(params[0].plain(-1.0), -60.0);  // korvel's scale is clamped
  EXPECT_DOUBLE_EQ(params[0].plain(2.0), 12.0);

  // value -> text -> value, every parameter the host may set at its default and at its ends.
  for (const ClapParam& p : params) {
    if (p.flags & clap::kParamIsReadonly) continue;  // the meter's "-inf dB" is for reading
    for (double plain : {p.min, p.default_value, p.max}) {
      auto text = instance->text(p.id, plain);
      ASSERT_TRUE(text.ok()) << text.message();
      auto back = instance->value_of(p.id, *text);
      ASSERT_TRUE(back.ok()) << back.message();
      EXPECT_NEAR(*back, plain, 1e-6) << p.name << " \"" << *text << "\"";
    }
  }
  EXPECT_EQ(instance->value_of(10, "loud").message(), "Gain read no value of parameter 10 from \"loud\"");

  // A queued change reaches the plug-in through a flush while deactivated, in plain values.
  instance->set_normalized(10, 0.75);
  ASSERT_TRUE(instance->flush().ok());
  auto value = instance->value(10);
  ASSERT_TRUE(value.ok());
  EXPECT_NEAR(*value, -6.0, 1e-9);
}

TEST(ClapInstance, StateSavedLoadedThroughShortReadsAndSavedAgainIsTheSameBytes) {
  auto instance = gain();
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->flush(std::vector<Edit>{{10, -6.0}, {12, 2.0}}).ok());
  auto saved = instance->save();
  ASSERT_TRUE(saved.ok()) << saved.message();

  auto other = gain();
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(other->load(*saved, StreamShape{1, -1}).ok());  // a byte a read, as a stream may
  auto again = other->save();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *saved);
  EXPECT_NEAR(*other->value(12), 2.0, 1e-9);

  // A stream that fails half way: the load is refused, the state unchanged.
  auto third = gain();
  ASSERT_NE(third, nullptr);
  const Bytes before = *third->save();
  EXPECT_EQ(third->load(*saved, StreamShape{0, 20}).message(), "Gain would not load the state");
  EXPECT_EQ(*third->save(), before);
}

// What the streams korvel hands a plug-in's clap.state answer each write or read, in the shapes the
// stress group hands states over in: the bytes moved, 0 at the end, -1 for a call that failed
// and moved none; a write that reaches the failing point keeps and answers the bytes before it.
TEST(ClapInstance, TheStateStreamsAnswerEachCallWithTheBytesMovedOrMinusOne) {
  struct Case {
    bool save;
    StreamShape shape;
    std::vector<std::uint64_t> chunks;
    std::vector<std::int64_t> answers;
    std::string saved;  // what a save kept
  };
  const Case cases[] = {
      {true, {}, {4, 3}, {4, 3}, "aaaabbb"},
      {true, {0, 5}, {4, 4, 4}, {4, 1, -1}, "aaaab"},
      {true, {0, 4}, {4, 1}, {4, -1}, "aaaa"},
      {false, {}, {4, 8, 8}, {4, 6, 0}, ""},
      {false, {3, -1}, {16, 16, 16, 16, 16}, {3, 3, 3, 1, 0}, ""},  // a few bytes a read
      {false, {0, 4}, {3, 3, 1, 3}, {3, -1, 1, -1}, ""},             // the bytes before the point
  };
  const Bytes ten = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.save ? "save" : "load") << ", per read " << c.shape.per_read << ", failing at "
                                    << c.shape.fail_at);
    sketch::Script& script = sketch::fresh();
    script.state = true;
    script.chunks = c.chunks;
    auto instance = ClapInstance::create(sketch::module(), "dev.korvel.sketch");
    ASSERT_TRUE(instance.ok()) << instance.message();
    if (c.save) {
      auto saved = (*instance)->save(c.shape);
      ASSERT_TRUE(saved.ok()) << saved.message();
      EXPECT_EQ(std::string(saved->begin(), saved->end()), c.saved);
    } else {
      EXPECT_TRUE((*instance)->load(ten, c.shape).ok());
    }
    EXPECT_EQ(script.answers, c.answers);
  }
}

// The main stereo output is written straight into the rig's two buffers, or into the proc's own
// and copied when the rig gives one buffer for both sides: either way it starts as the caller
// prepared it, and a plug-in that writes nothing hands that back.
TEST(ClapProc, TheMainOutputStartsAsTheCallerPreparedItWhetherWrittenInPlaceOrCopied) {
  sketch::fresh();
  auto sketch = ClapInstance::create(sketch::module(), "dev.korvel.sketch");
  ASSERT_TRUE(sketch.ok()) << sketch.message();
  auto idle = (*sketch)->activate(48000, 64);
  ASSERT_TRUE(idle.ok());
  auto instance = gain();
  ASSERT_NE(instance, nullptr);
  auto proc = instance->activate(48000, 64);
  ASSERT_TRUE(proc.ok());
  std::vector<float> in(64, 0.5f), out_l(64, 1.0f), out_r(64, 2.0f), both(64, 3.0f);
  on_audio_thread([&] {
    ASSERT_TRUE((*idle)->start().ok());
    EXPECT_TRUE((*idle)->process(in, in, out_l, out_r, 64, {}, {}));  // in place
    EXPECT_TRUE((*idle)->process(in, in, both, both, 32, {}, {}));     // copied
  });
  EXPECT_EQ(std::count(out_l.begin(), out_l.end(), 1.0f), 64);
  EXPECT_EQ(std::count(out_r.begin(), out_r.end(), 2.0f), 64);
  EXPECT_EQ(std::count(both.begin(), both.end(), 3.0f), 64);
  on_audio_thread([&] {
    ASSERT_TRUE((*proc)->start().ok());
    EXPECT_TRUE((*proc)->process(in, in, out_l, out_r, 64, {}, {}));
    EXPECT_TRUE((*proc)->process(in, in, both, both, 32, {}, {}));
  });
  EXPECT_EQ(std::count(out_l.begin(), out_l.end(), 0.5f), 64);  // Gain's sound, in place
  EXPECT_EQ(std::count(both.begin(), both.begin() + 32, 0.5f), 32);  // and copied
  EXPECT_EQ(std::count(both.begin() + 32, both.end(), 3.0f), 32);  // past the block: untouched
}

TEST(ClapProc, ABlockCarriesAParameterEventAtItsOffsetAndKeepsTheOutputEvents) {
  auto instance = gain();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(instance->audio_inputs().size(), 1u);
  ASSERT_EQ(instance->audio_outputs().at(0).channels, 2u);
  auto proc = instance->activate(48000, 128);
  ASSERT_TRUE(proc.ok());
  std::vector<float> in_l(64, 0.5f), in_r(64, -0.25f), out_l(64), out_r(64);
  const Point points[] = {{10, 32, 0.75}};  // -6 dB from sample 32 on
  on_audio_thread([&] {
    ASSERT_TRUE((*proc)->start().ok());
    EXPECT_TRUE((*proc)->process(in_l, in_r, out_l, out_r, 64, {}, {}, points));
    ASSERT_TRUE((*proc)->stop().ok());
  });
  const double g = std::pow(10.0, -6.0 / 20.0);
  EXPECT_FLOAT_EQ(out_l[31], 0.5f);
  EXPECT_FLOAT_EQ(out_r[31], -0.25f);
  EXPECT_FLOAT_EQ(out_l[32], static_cast<float>(0.5 * g));
  EXPECT_FLOAT_EQ(out_r[63], static_cast<float>(-0.25 * g));
  ASSERT_EQ((*proc)->out_events().size(), 1u);  // the meter
  EXPECT_EQ((*proc)->out_events()[0].type, clap::kEventParamValue);
  EXPECT_EQ((*proc)->out_events()[0].param_id, 13u);
  EXPECT_NEAR((*proc)->out_events()[0].value, 0.5, 1e-6);
  ASSERT_TRUE(instance->deactivate().ok());
}

// ---- Probe: a plug-in declared here, doing what each test asks of it -----------------------

struct ProbeScript {
  bool extension_in_create = false;  // get_extension from inside create_plugin
  bool rescan_in_process = false;    // params.rescan ([main-thread]) from process
  bool flush_in_process = false;     // params.request_flush (never the audio thread) from process
  bool tail_in_process = false;      // tail.changed ([audio-thread]) from process: allowed
  bool timer_and_fd = false;         // a timer and a watched pipe from init
  int pipe_read = -1;
  // What thread-check answered, asked in init, on a thread of the plug-in's own and in process.
  bool init_main = false, init_audio = true, own_main = true, own_audio = true, process_main = true,
       process_audio = false;
  int timer_calls = 0, fd_calls = 0, callbacks = 0;
  clap::Id timer = clap::kInvalidId;
};
ProbeScript g_probe;

const void* host_ext(const clap::Plugin* plugin, const char* id) {
  const auto* host = static_cast<const clap::Host*>(plugin->plugin_data);
  return host->get_extension(host, id);
}
const clap::Host* host_of(const clap::Plugin* plugin) { return static_cast<const clap::Host*>(plugin->plugin_data); }

bool probe_init(const clap::Plugin* plugin) {
  const auto* check = static_cast<const clap::HostThreadCheck*>(host_ext(plugin, clap::kExtThreadCheck));
  g_probe.init_main = check->is_main_thread(host_of(plugin));
  g_probe.init_audio = check->is_audio_thread(host_of(plugin));
  std::thread own([&] {
    g_probe.own_main = check->is_main_thread(host_of(plugin));
    g_probe.own_audio = check->is_audio_thread(host_of(plugin));
    static_cast<const clap::HostParams*>(host_ext(plugin, clap::kExtParams))->request_flush(host_of(plugin));
  });
  own.join();
  if (g_probe.timer_and_fd) {
    const auto* timers = static_cast<const clap::HostTimerSupport*>(host_ext(plugin, clap::kExtTimerSupport));
    const auto* fds = static_cast<const clap::HostPosixFdSupport*>(host_ext(plugin, clap::kExtPosixFdSupport));
    if (!timers->register_timer(host_of(plugin), 1, &g_probe.timer)) return false;
    if (!fds->register_fd(host_of(plugin), g_probe.pipe_read, clap::kPosixFdRead)) return false;
  }
  return true;
}
void probe_destroy(const clap::Plugin* plugin) { delete plugin; }
bool probe_activate(const clap::Plugin*, double, clap::uint32_t, clap::uint32_t) { return true; }
void probe_nothing(const clap::Plugin*) {}
bool probe_start(const clap::Plugin*) { return true; }
clap::ProcessStatus probe_process(const clap::Plugin* plugin, const clap::Process*) {
  const auto* check = static_cast<const clap::HostThreadCheck*>(host_ext(plugin, clap::kExtThreadCheck));
  g_probe.process_main = check->is_main_thread(host_of(plugin));
  g_probe.process_audio = check->is_audio_thread(host_of(plugin));
  const auto* params = static_cast<const clap::HostParams*>(host_ext(plugin, clap::kExtParams));
  if (g_probe.rescan_in_process) params->rescan(host_of(plugin), clap::kParamRescanValues);
  if (g_probe.flush_in_process) params->request_flush(host_of(plugin));
  if (g_probe.tail_in_process)
    static_cast<const clap::HostTail*>(host_ext(plugin, clap::kExtTail))->changed(host_of(plugin));
  return clap::kProcessContinue;
}
void probe_on_timer(const clap::Plugin*, clap::Id id) {
  if (id == g_probe.timer) ++g_probe.timer_calls;
}
void probe_on_fd(const clap::Plugin*, int fd, clap::uint32_t flags) {
  char byte;
  if (fd == g_probe.pipe_read && (flags & clap::kPosixFdRead) && ::read(fd, &byte, 1) == 1) ++g_probe.fd_calls;
}
const clap::PluginTimerSupport kProbeTimers{probe_on_timer};
const clap::PluginPosixFdSupport kProbeFds{probe_on_fd};
const void* probe_extension(const clap::Plugin*, const char* id) {
  if (std::strcmp(id, clap::kExtTimerSupport) == 0) return &kProbeTimers;
  if (std::strcmp(id, clap::kExtPosixFdSupport) == 0) return &kProbeFds;
  return nullptr;
}
void probe_on_main_thread(const clap::Plugin*) { ++g_probe.callbacks; }

const char* const kProbeFeatures[] = {clap::kFeatureAudioEffect, nullptr};
const clap::PluginDescriptor kProbe = {clap::kVersion, "dev.korvel.probe", "Probe", "korvel", "", "", "", "1.0", "",
                                       kProbeFeatures};

const clap::Plugin* probe_create(const clap::PluginFactory*, const clap::Host* host, const char*) {
  if (g_probe.extension_in_create) (void)host->get_extension(host, clap::kExtLog);
  return new clap::Plugin{&kProbe,        const_cast<clap::Host*>(host), probe_init,     probe_destroy,
                          probe_activate, probe_nothing,                 probe_start,    probe_nothing,
                          probe_nothing,  probe_process,                 probe_extension, probe_on_main_thread};
}
clap::uint32_t probe_count(const clap::PluginFactory*) { return 1; }
const clap::PluginDescriptor* probe_descriptor(const clap::PluginFactory*, clap::uint32_t) { return &kProbe; }
const clap::PluginFactory kProbeFactory = {probe_count, probe_descriptor, probe_create};

std::shared_ptr<const ClapModule> probe_module() {
  auto module = std::make_shared<ClapModule>();
  module->path = "Probe.clap";
  module->factory = &kProbeFactory;
  module->plugins.push_back(ClapPluginInfo{"dev.korvel.probe", "Probe", "korvel", "1.0", "", {"audio-effect"}});
  return module;
}

class ClapHostCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    g_probe = {};
    forget_callbacks();
  }
  void TearDown() override { forget_callbacks(); }

  // One block of Probe on an audio thread.
  static void one_block(ClapInstance& instance) {
    auto proc = instance.activate(48000, 64);
    ASSERT_TRUE(proc.ok()) << proc.message();
    std::vector<float> in(16), out(16);
    on_audio_thread([&] {
      ASSERT_TRUE((*proc)->start().ok());
      EXPECT_TRUE((*proc)->process(in, in, out, out, 16, {}, {}));
      ASSERT_TRUE((*proc)->stop().ok());
    });
    ASSERT_TRUE(instance.deactivate().ok());
  }
};

TEST_F(ClapHostCalls, ThreadCheckAnswersTruthfullyAndAllowedCallsAreNoFinding) {
  g_probe.tail_in_process = true;
  auto instance = ClapInstance::create(probe_module(), "dev.korvel.probe");
  ASSERT_TRUE(instance.ok()) << instance.message();
  one_block(**instance);
  EXPECT_TRUE(g_probe.init_main);
  EXPECT_FALSE(g_probe.init_audio);
  EXPECT_FALSE(g_probe.own_main);
  EXPECT_FALSE(g_probe.own_audio);
  EXPECT_FALSE(g_probe.process_main);
  EXPECT_TRUE(g_probe.process_audio);

  // Every call is counted on the thread it came on.
  const ClapHost& host = (*instance)->host();
  EXPECT_EQ(host.calls(ClapCallback::is_main_thread, CallThread::main), 1u);
  EXPECT_EQ(host.calls(ClapCallback::is_main_thread, CallThread::other), 1u);
  EXPECT_EQ(host.calls(ClapCallback::is_main_thread, CallThread::audio), 1u);
  EXPECT_EQ(host.calls(ClapCallback::params_request_flush, CallThread::other), 1u);
  EXPECT_EQ(host.calls(ClapCallback::tail_changed, CallThread::audio), 1u);
  EXPECT_EQ(host.forbidden(), 0u);
  EXPECT_EQ(audio_thread_callbacks().count, 0u);
  EXPECT_EQ((*instance)->serve() & (ClapHost::kFlush | ClapHost::kTailChanged),
            ClapHost::kFlush | ClapHost::kTailChanged);
}

TEST_F(ClapHostCalls, ACallFromAThreadTheFormatForbidsIsNamed) {
  struct Case {
    void (*script)(ProbeScript&);
    std::string finding;
  };
  const Case cases[] = {
      {[](ProbeScript& s) { s.rescan_in_process = true; },
       "1 host callback from the audio thread: clap.params.rescan"},
      {[](ProbeScript& s) { s.flush_in_process = true; },
       "1 host callback from the audio thread: clap.params.request_flush"},
      {[](ProbeScript& s) { s.extension_in_create = true; },
       "1 host callback from a thread its format forbids: clap_host.get_extension before init on the main thread"},
  };
  for (const Case& c : cases) {
    g_probe = {};
    c.script(g_probe);
    forget_callbacks();
    auto instance = ClapInstance::create(probe_module(), "dev.korvel.probe");
    ASSERT_TRUE(instance.ok()) << instance.message();
    one_block(**instance);
    EXPECT_EQ((*instance)->host().forbidden(), 1u) << c.finding;
    const CallbackTally tally = audio_thread_callbacks();
    // The site names the plug-in's frame when the stack can be read (it is this test program here).
    const std::string text = callback_finding(tally);
    EXPECT_EQ(text.substr(0, c.finding.size()), c.finding);
  }

  // A [main-thread] call from a thread of the plug-in's own.
  g_probe = {};
  forget_callbacks();
  auto instance = ClapInstance::create(probe_module(), "dev.korvel.probe");
  ASSERT_TRUE(instance.ok());
  std::thread own([&] {
    const clap::Host* host = (*instance)->host().host();
    static_cast<const clap::HostState*>(host->get_extension(host, clap::kExtState))->mark_dirty(host);
  });
  own.join();
  EXPECT_EQ(callback_finding(audio_thread_callbacks()).substr(0, 83),
            "1 host callback from a thread its format forbids: clap.state.mark_dirty on another ");
}

TEST_F(ClapHostCalls, TimersAndDescriptorsRunOnTheSharedRunLoopAndGoWithTheInstance) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  g_probe.timer_and_fd = true;
  g_probe.pipe_read = fds[0];
  const std::size_t timers_before = run_loop::timer_count();
  const std::size_t watches_before = run_loop::handler_count();
  {
    auto instance = ClapInstance::create(probe_module(), "dev.korvel.probe");
    ASSERT_TRUE(instance.ok()) << instance.message();
    EXPECT_EQ(run_loop::timer_count(), timers_before + 1);
    EXPECT_EQ(run_loop::handler_count(), watches_before + 1);
    EXPECT_EQ((*instance)->host().timers(), 1u);

    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    for (int pass = 0; pass < 50 && (g_probe.timer_calls == 0 || g_probe.fd_calls == 0); ++pass) pump(0.01);
    EXPECT_GE(g_probe.timer_calls, 1);
    EXPECT_EQ(g_probe.fd_calls, 1);

    // request_callback is answered on the main thread, by serve or by the next turn of the run
    // loop, once for each request.
    const clap::Host* host = (*instance)->host().host();
    const int called = g_probe.callbacks;
    std::thread([&] { host->request_callback(host); }).join();
    EXPECT_EQ(g_probe.callbacks, called);
    EXPECT_NE((*instance)->serve() & ClapHost::kCallback, 0u);
    EXPECT_EQ(g_probe.callbacks, called + 1);
    std::thread([&] { host->request_callback(host); }).join();
    pump(0.01);
    EXPECT_EQ(g_probe.callbacks, called + 2);
    pump(0.01);
    EXPECT_EQ(g_probe.callbacks, called + 2);

    // Once the plug-in is destroyed, its registrations are gone, though the instance lives on.
    (*instance)->end();
    EXPECT_EQ(run_loop::timer_count(), timers_before);
    EXPECT_EQ(run_loop::handler_count(), watches_before);
    const int fired = g_probe.timer_calls;
    pump(0.01);
    EXPECT_EQ(g_probe.timer_calls, fired);
  }
  EXPECT_EQ(run_loop::timer_count(), timers_before);
  EXPECT_EQ(run_loop::handler_count(), watches_before);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace korvel::host
