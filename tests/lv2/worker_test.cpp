// The host features an LV2 instance gets, on their own: the worker's thread and its responses
// after run(), the log's lines, the state paths, and the port mappings onto korvel's 0..1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <lv2/event/event.h>
#include <lv2/midi/midi.h>
#include <lv2/uri-map/uri-map.h>
#include <lv2/urid/urid.h>

#include "host/block.h"
#include "host/remarks.h"
#include "host/lv2/adapter.h"
#include "host/lv2/features.h"
#include "host/lv2/ports.h"
#include "host/lv2/worker.h"
#include "host/lv2/world.h"
#include "lv2/lv2_support.h"
#include "rig/step_table.h"
#include "rig/world.h"
#include "run/suite.h"
#include "support/scoped.h"

namespace korvel::host::lv2 {
namespace {

using namespace testing;
using ::korvel::testing::TempFolder;

// A plug-in's worker side, recording what it was called with and on which thread.
struct FakeWorker {
  std::vector<std::string> calls;  // as the audio thread saw them, and "work:" on the worker thread
  std::atomic<bool> worked_off_thread{false};
  std::thread::id audio = std::this_thread::get_id();

  static LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle h,
                                std::uint32_t size, const void* data) {
    auto* self = static_cast<FakeWorker*>(handle);
    self->worked_off_thread = std::this_thread::get_id() != self->audio;
    const std::string text(static_cast<const char*>(data), size);
    const std::string answer = "done " + text;
    return respond(h, static_cast<std::uint32_t>(answer.size()), answer.data());
  }
  static LV2_Worker_Status response(LV2_Handle handle, std::uint32_t size, const void* body) {
    static_cast<FakeWorker*>(handle)->calls.emplace_back(static_cast<const char*>(body), size);
    return LV2_WORKER_SUCCESS;
  }
  static LV2_Worker_Status end_run(LV2_Handle handle) {
    static_cast<FakeWorker*>(handle)->calls.emplace_back("end_run");
    return LV2_WORKER_SUCCESS;
  }
};

TEST(Lv2Worker, WorkRunsOffTheAudioThreadAndItsResponseComesRightAfterTheRun) {
  FakeWorker fake;
  const LV2_Worker_Interface iface{FakeWorker::work, FakeWorker::response, FakeWorker::end_run};
  Worker worker;
  LV2_Worker_Schedule schedule = worker.schedule_feature();
  // before the interface is known, nothing is taken
  EXPECT_EQ(schedule.schedule_work(schedule.handle, 1, "x"), LV2_WORKER_ERR_UNKNOWN);
  worker.attach(&fake, &iface);

  worker.after_run();  // a run that scheduled nothing still ends with end_run
  EXPECT_EQ(fake.calls, std::vector<std::string>{"end_run"});
  fake.calls.clear();
  ASSERT_EQ(schedule.schedule_work(schedule.handle, 5, "first"), LV2_WORKER_SUCCESS);
  ASSERT_EQ(schedule.schedule_work(schedule.handle, 6, "second"), LV2_WORKER_SUCCESS);
  worker.after_run();
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"done first", "done second", "end_run"}));
  EXPECT_TRUE(fake.worked_off_thread);
  EXPECT_EQ(worker.scheduled(), 2u);

  // a message larger than the ring is refused, and counted
  const std::string huge(Worker::kRingBytes, 'x');
  EXPECT_EQ(schedule.schedule_work(schedule.handle, static_cast<std::uint32_t>(huge.size()), huge.data()), LV2_WORKER_ERR_NO_SPACE);
  EXPECT_EQ(worker.refused(), 1u);
  // what was scheduled before the end is still worked
  ASSERT_EQ(schedule.schedule_work(schedule.handle, 4, "last"), LV2_WORKER_SUCCESS);
  worker.stop();
  fake.calls.clear();
  worker.after_run();
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"done last", "end_run"}));
}

TEST(Lv2Worker, TheRingKeepsMessagesWholeAcrossItsEnd) {
  MessageRing ring(64);
  std::vector<std::uint8_t> out(64);
  std::uint32_t size = 0;
  for (int round = 0; round < 20; ++round) {
    const std::string a = "message " + std::to_string(round), b(round % 7, 'b');
    ASSERT_TRUE(ring.push(a.data(), static_cast<std::uint32_t>(a.size())));
    ASSERT_TRUE(ring.push(b.data(), static_cast<std::uint32_t>(b.size())));
    ASSERT_TRUE(ring.pop(out, size));
    EXPECT_EQ(std::string(out.begin(), out.begin() + size), a);
    ASSERT_TRUE(ring.pop(out, size));
    EXPECT_EQ(std::string(out.begin(), out.begin() + size), b);
    EXPECT_FALSE(ring.pop(out, size));
  }
  EXPECT_FALSE(ring.push(std::string(61, 'x').data(), 61));  // 4 bytes of size and 61 of message do not fit
}

TEST(Lv2Features, TheLogKeepsLinesByKindAndTheLastOnes) {
  Log log;
  LV2_Log_Log* f = log.feature();
  Urids& u = urids();
  f->printf(f->handle, u.map(LV2_LOG__Error), "cannot open %s\n", "a.wav");
  f->printf(f->handle, u.map(LV2_LOG__Warning), "slow");
  f->printf(f->handle, u.map(LV2_LOG__Trace), "%d", 7);
  f->printf(f->handle, u.map(LV2_LOG__Note), "%s", std::string(400, 'n').c_str());
  const auto lines = log.take();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "error: cannot open a.wav");
  EXPECT_EQ(lines[1], "warning: slow");
  EXPECT_EQ(lines[2], "trace: 7");
  EXPECT_EQ(lines[3], "note: " + std::string(249, 'n'));  // cut at 255 bytes
  EXPECT_TRUE(log.take().empty());
  for (int i = 0; i < 200; ++i) f->printf(f->handle, u.map(LV2_LOG__Note), "%d", i);
  const auto last = log.take();
  ASSERT_EQ(last.size(), 128u);
  EXPECT_EQ(last.front(), "note: 72");
  EXPECT_EQ(log.lost(), 72u);
}

TEST(Lv2Features, WhatAPluginLogsIsTheStepsTelemetryBounded) {
  // Faults.so's "#chatty" writes 300 lines a run(): a step's "log" item keeps the last 128 of each
  // stretch between takes and counts the rest as lost, so a flood cannot fill the journal
  TempFolder dir;
  const std::string uri = std::string(kFaults) + "#chatty";
  rig::World world(bundle(dir.path(), "Chatty.lv2", {{"manifest.ttl", describe(uri, "Faults.so")}}), uri, std::nullopt);
  ASSERT_TRUE(world.load());
  ASSERT_TRUE(world.run_at(512, 48000));
  rig::TelemetryMark mark;
  (void)world.telemetry_since(mark);  // what starting it logged
  ASSERT_TRUE(world.render(false, false, 0.05));
  const Json items = world.telemetry_since(mark);
  const auto log = std::find_if(items.begin(), items.end(), [](const Json& item) { return item["kind"] == "log"; });
  ASSERT_NE(log, items.end()) << items.dump();
  const auto blocks = items[0]["blocks"].get<std::uint64_t>();
  ASSERT_EQ((*log)["lines"].size(), 128u);
  EXPECT_EQ((*log)["lines"].back(), fmt::format("error: run {} line 299", blocks));
  EXPECT_EQ((*log)["lost"].get<std::uint64_t>() + 128, 300 * blocks);
  // a step that ran nothing logged nothing
  for (const Json& item : world.telemetry_since(mark)) EXPECT_NE(item["kind"], "log");
}

TEST(Lv2Worker, AWorkThatNeverAnswersIsOneLineAndTheInstanceIsLeftBehind) {
  // Faults.so's "#stuck-worker" schedules work on its first run() that never returns: the render
  // goes on without the answer, the step after it fails with one line, and ending the plug-in
  // leaves the instance to the thread that still works for it
  TempFolder dir;
  const std::string uri = std::string(kFaults) + "#stuck-worker";
  const std::string turtle = "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n" +
                             describe(uri, "Faults.so", "; lv2:requiredFeature work:schedule ; lv2:extensionData work:interface");
  rig::World world(bundle(dir.path(), "Stuck.lv2", {{"manifest.ttl", turtle}}), uri, std::nullopt);
  ASSERT_TRUE(world.load());
  ASSERT_TRUE(world.run_at(512, 48000));
  const auto render = world.render(true, false, 0.1);
  ASSERT_TRUE(render.ok()) << render.message();
  EXPECT_EQ(render->refused, 0u);
  EXPECT_EQ(world.take_plugin_fault(),
            "Fault's work() did not answer within 3 seconds: the work its run() scheduled never came back");
  EXPECT_EQ(world.take_plugin_fault(), std::nullopt);  // once
  world.end();  // returns: the work is not waited for again
  EXPECT_EQ(world.take_plugin_fault(), std::nullopt);
  EXPECT_FALSE(world.loaded());
}

TEST(Lv2Worker, AKitLoadedInWorkIsThereForTheFirstNoteAndTheWaitIsNoCostOfThePlugins) {
  // Faults.so's "#kit" drops the notes that come before the kit its first run() scheduled (600 ms
  // of work()) is back, as a sampler does: the first block pre-rolls it with a run of 0 samples and
  // waits for that work, so the chord the block brings is heard, however long the work took
  TempFolder dir;
  const std::string uri = std::string(kFaults) + "#kit";
  const std::string ports =
      "[ a atom:AtomPort , lv2:InputPort ; atom:bufferType atom:Sequence ; atom:supports midi:MidiEvent ;"
      " lv2:index 0 ; lv2:symbol \"midi\" ; lv2:name \"Midi\" ] ,\n"
      "  [ a lv2:AudioPort , lv2:OutputPort ; lv2:index 1 ; lv2:symbol \"out\" ; lv2:name \"Out\" ]";
  const std::string turtle =
      "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
      "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n" +
      describe(uri, "Faults.so", "; a lv2:InstrumentPlugin ; lv2:requiredFeature work:schedule ; lv2:extensionData work:interface",
               ports);
  const auto kit = bundle(dir.path(), "Kit.lv2", {{"manifest.ttl", turtle}});

  // scan and load's "Audio goes through it", step by step as the suite has it
  const auto list = select_features(std::nullopt, false);
  ASSERT_TRUE(list) << list.message();
  const auto feature = std::find_if(list->begin(), list->end(), [](const auto& f) { return f.first == "scan-and-load"; });
  ASSERT_NE(feature, list->end());
  const auto scenario = std::find_if(feature->second.scenarios.begin(), feature->second.scenarios.end(),
                                     [](const Scenario& s) { return s.name == "Audio goes through it"; });
  ASSERT_NE(scenario, feature->second.scenarios.end());
  {
    rig::World world(kit, uri, std::nullopt);
    for (const Step& step : scenario->steps) {
      const auto result = steps::run(world, step.text);
      EXPECT_TRUE(result.ok()) << step.text << ": " << result.message();
    }
    EXPECT_EQ(world.take_plugin_fault(), std::nullopt);
  }

  // in a render timed as the cpu budget's are, the block that waited is charged for its own runs
  // and not for the host's waiting
  rig::World world(kit, uri, std::nullopt);
  ASSERT_TRUE(world.load());
  ASSERT_TRUE(world.run_at(64, 48000));
  const double before = host::host_waited();
  const auto render = world.render(true, true, 0.1);
  const double waited = host::host_waited() - before;
  ASSERT_TRUE(render.ok()) << render.message();
  ASSERT_FALSE(render->peak.empty());
  EXPECT_EQ(render->peak[0], 0.25f);
  EXPECT_GE(waited, 0.6);  // the kit's work()
  EXPECT_LT(render->slowest * 2, waited);
  EXPECT_LT(render->spent * 2, waited);
}

LV2_DISABLE_DEPRECATION_WARNINGS

// uri-map answers urid:map's ids, whatever the map a plug-in names (none, the event extension's,
// another), so events typed through either are one type; the event feature is there beside it.
TEST(Lv2Features, UriMapGivesUridMapsIdsInEveryMap) {
  TempFolder dir;
  Features features(48000, dir.path(), nullptr);
  const LV2_URI_Map_Feature* uri_map = nullptr;
  bool event = false;
  for (const LV2_Feature* const* f = features.list(); *f != nullptr; ++f) {
    if (std::strcmp((*f)->URI, LV2_URI_MAP_URI) == 0) uri_map = static_cast<const LV2_URI_Map_Feature*>((*f)->data);
    event = event || (std::strcmp((*f)->URI, LV2_EVENT_URI) == 0 && (*f)->data != nullptr);
  }
  ASSERT_NE(uri_map, nullptr);
  EXPECT_TRUE(event);
  for (const char* map : {static_cast<const char*>(nullptr), LV2_EVENT_URI, "urn:korvel:test#context"}) {
    SCOPED_TRACE(map != nullptr ? map : "no map");
    EXPECT_EQ(uri_map->uri_to_id(uri_map->callback_data, map, LV2_MIDI__MidiEvent), urids().map(LV2_MIDI__MidiEvent));
    // a URI uri-map hears first is urid:map's afterwards
    const std::string fresh = std::string("urn:korvel:test#fresh-") + (map != nullptr ? map : "none");
    const std::uint32_t id = uri_map->uri_to_id(uri_map->callback_data, map, fresh.c_str());
    EXPECT_NE(id, 0u);
    EXPECT_EQ(urids().map(fresh), id);
  }
}

LV2_RESTORE_WARNINGS

TEST(Lv2Features, StatePathsLiveInTheScratchFolder) {
  ::korvel::testing::TempFolder dir;
  Paths paths(dir.path());
  auto take = [](char* p) {
    std::string s = p != nullptr ? p : "(null)";
    std::free(p);
    return s;
  };
  const std::string made = take(paths.make()->path(paths.make()->handle, "samples/kick.wav"));
  EXPECT_EQ(made, (dir.path() / "samples/kick.wav").string());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "samples"));
  EXPECT_EQ(take(paths.map()->abstract_path(paths.map()->handle, made.c_str())), "samples/kick.wav");
  EXPECT_EQ(take(paths.map()->abstract_path(paths.map()->handle, "/usr/share/x.wav")), "/usr/share/x.wav");
  EXPECT_EQ(take(paths.map()->absolute_path(paths.map()->handle, "samples/kick.wav")), made);
  EXPECT_EQ(take(paths.map()->absolute_path(paths.map()->handle, "/usr/share/x.wav")), "/usr/share/x.wav");
}

TEST(Lv2Features, EachInstanceHasAScratchFolderOfItsOwnUnderTheRoot) {
  ::korvel::testing::TempFolder dir;
  set_scratch_root(dir.path() / "scratch");
  auto first = make(fixture("Gain.lv2"), kGainUri);
  auto second = make(fixture("Gain.lv2"), kGainUri);
  set_scratch_root({});
  ASSERT_TRUE(first && second);
  const auto folder = static_cast<Lv2Plugin&>(*first).instance().scratch();
  EXPECT_EQ(folder.parent_path(), dir.path() / "scratch");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_NE(folder, static_cast<Lv2Plugin&>(*second).instance().scratch());
  first->end();
  EXPECT_FALSE(std::filesystem::exists(folder));  // it goes with its instance
}

TEST(Lv2Ports, ControlInputsMapOntoZeroToOne) {
  Port linear;
  linear.kind = PortKind::control;
  linear.input = true;
  linear.min = -60;
  linear.max = 12;
  Port integer = linear;
  integer.integer = true;
  integer.min = 0.5f;
  integer.max = 4.5f;  // its whole values are 1 to 4
  Port toggle = linear;
  toggle.toggled = true;
  toggle.min = 0;
  toggle.max = 1;
  Port enabled = toggle;
  enabled.enabled = true;
  Port log = linear;
  log.logarithmic = true;
  log.min = 20;
  log.max = 20000;
  Port log_through_zero = log;
  log_through_zero.min = 0;  // no logarithm through 0: linear
  Port list = linear;
  list.enumeration = true;
  list.scale = {{-1, "low"}, {0, "mid"}, {5, "high"}};

  struct Case {
    const Port* port;
    double normalized;
    float plain;
    std::int32_t steps;
  };
  const Case cases[] = {
      {&linear, 0.5, -24, 0},     {&linear, 2.0, 12, 0},   {&integer, 0.5, 3, 3},   {&integer, 0.0, 1, 3},
      {&toggle, 0.4, 0, 1},       {&toggle, 0.6, 1, 1},    {&enabled, 1.0, 0, 1},   {&enabled, 0.0, 1, 1},
      {&log, 0.5, 632.455532f, 0}, {&log_through_zero, 0.5, 10000, 0}, {&list, 0.5, 0, 2}, {&list, 1.0, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.normalized);
    EXPECT_NEAR(c.port->plain(c.normalized), c.plain, 1e-3);
    EXPECT_EQ(c.port->step_count(), c.steps);
    EXPECT_NEAR(c.port->normalized(c.port->plain(c.normalized)), c.steps > 0 ? std::round(std::clamp(c.normalized, 0.0, 1.0) * c.steps) / c.steps : std::clamp(c.normalized, 0.0, 1.0), 1e-6);
  }
  EXPECT_EQ(linear.plain(std::nan("")), -60);
  EXPECT_EQ(list.label_of(5), "high");
  EXPECT_EQ(list.label_of(4), "");
}

TEST(Lv2Features, ThePluginsDefaultStateIsLoadedWhenMade) {
  // eg-sampler requires state:loadDefaultState: its state:state names the sample it plays
  auto sampler = make(example("eg-sampler.lv2"), "http://lv2plug.in/plugins/eg-sampler");
  ASSERT_TRUE(sampler);
  auto processor = sampler->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  EXPECT_EQ(block(**processor, 512, 0.0f).peak(), 0.0f);
  EXPECT_GT(block(**processor, 512, 0.0f, {MidiEvent::note_on(0, 60, 100)}).peak(), 0.0f);
}

// A bundle in `dir` of Faults.so's "#busy-worker", which schedules a work() of 150 ms from each run()
// and counts into its control output, port 2, the instantiation calls made while one runs.
std::filesystem::path busy_bundle(const std::filesystem::path& dir) {
  const std::string uri = std::string(kFaults) + "#busy-worker";
  const std::string ports = kPassPorts + control_port(false, 2, "overlaps", "Overlaps", "; lv2:minimum 0 ; lv2:maximum 100");
  const std::string turtle =
      "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n" +
      describe(uri, "Faults.so", "; lv2:requiredFeature work:schedule ; lv2:extensionData work:interface", ports);
  return bundle(dir, "Busy.lv2", {{"manifest.ttl", turtle}});
}

TEST(Lv2Worker, BlocksWaitForWorkTenSecondsInAllAndThenGoOnWithoutIt) {
  // "#busy-worker" schedules 150 ms of work from every run(): the blocks wait for it until they have
  // waited 10 s in all, then go on as a live host's do, and the host says so once
  ::korvel::testing::TempFolder dir;
  const std::string uri = std::string(kFaults) + "#busy-worker";
  rig::World world(busy_bundle(dir.path()), uri, std::nullopt);
  ASSERT_TRUE(world.load());
  ASSERT_TRUE(world.run_at(512, 48000));
  host::forget_remarks();
  const auto render = world.render(true, false, 1.0);  // 94 blocks: 14 s of work
  ASSERT_TRUE(render.ok()) << render.message();
  EXPECT_EQ(render->refused, 0u);
  EXPECT_EQ(world.take_plugin_fault(), std::nullopt);  // it answers: no fault
  const std::vector<std::string> said = host::remarks();
  EXPECT_THAT(said, ::testing::Contains(
                        "Fault's work() kept its blocks waiting 10 seconds in all, so later blocks went on without waiting "
                        "for its answers"));
}

TEST(Lv2Worker, NoInstantiationCallIsMadeWhileAWorkRuns) {
  // each block schedules a work() of 150 ms, which the block waits for; activate and deactivate
  // come right after, and no work() may run then (LV2: an instantiation function is never called
  // concurrently with any other function of the instance)
  ::korvel::testing::TempFolder dir;
  const std::string uri = std::string(kFaults) + "#busy-worker";
  auto busy = make(busy_bundle(dir.path()), uri);
  ASSERT_TRUE(busy);
  auto processor = busy->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  for (int i = 0; i < 3; ++i) {
    block(**processor, 64, 0.0f);
    ASSERT_TRUE(busy->restart_processing(**processor, 48000, 512).ok());  // deactivate, activate
  }
  block(**processor, 64, 0.0f);
  EXPECT_EQ(param(*busy, "Overlaps").value, 0.0);
}

}  // namespace
}  // namespace korvel::host::lv2
