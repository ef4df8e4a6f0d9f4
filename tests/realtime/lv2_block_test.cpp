// The LV2 block path under the real-time watch: korvel's part of a block (connecting the ports,
// the MIDI atoms, the control inputs, the runs a point splits it into, the worker's turn) makes
// no call a real-time thread must not make, on Gain.lv2, Synth.lv2, eg-metro (the transport) and
// Faults.so's "#event-synth" (the notes in an LV2_Event_Buffer, its event output read), nor does its waiting for a work() that loads a kit (Faults.so's "#kit").
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/lv2/adapter.h"
#include "platform/realtime.h"
#include "support/scoped.h"

namespace korvel::host::lv2 {
namespace {

namespace rt = korvel::platform::realtime;

// A bundle `name` under `dir` of Faults.so and `manifest`, its manifest.ttl.
std::filesystem::path faults_bundle(const std::filesystem::path& dir, const std::string& name, const std::string& manifest) {
  const std::filesystem::path path = dir / name;
  std::filesystem::create_directories(path);
  std::filesystem::copy_file(std::filesystem::path(KORVEL_LV2_FAULTS) / "Faults.so", path / "Faults.so");
  std::ofstream(path / "manifest.ttl") << manifest;
  return path;
}

TEST(Lv2RealtimeBlock, KorvelsPartOfABlockMakesNoWatchedCall) {
  ASSERT_TRUE(rt::installed());
  korvel::testing::TempFolder dir;
  const std::string event_path = faults_bundle(
      dir.path(), "Event.lv2",
      "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix ev: <http://lv2plug.in/ns/ext/event#> .\n"
      "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
      "<https://korvel.dev/plugins/lv2-faults#event-synth> a lv2:Plugin ; lv2:binary <Faults.so> ;\n"
      "  lv2:requiredFeature <http://lv2plug.in/ns/ext/uri-map> , <http://lv2plug.in/ns/ext/event> ;\n"
      "  <http://usefulinc.com/ns/doap#name> \"Event\" ;\n"
      "  lv2:port [ a lv2:InputPort , ev:EventPort ; ev:supportsEvent midi:MidiEvent ;\n"
      "      lv2:index 0 ; lv2:symbol \"midi\" ; lv2:name \"Midi\" ] ,\n"
      "    [ a lv2:AudioPort , lv2:OutputPort ; lv2:index 1 ; lv2:symbol \"out\" ; lv2:name \"Out\" ] ,\n"
      "    [ a lv2:OutputPort , ev:EventPort ; ev:supportsEvent midi:MidiEvent ;\n"
      "      lv2:index 2 ; lv2:symbol \"echo\" ; lv2:name \"Echo\" ] .\n").string();
  struct Case {
    const char* bundle;
    const char* uri;
  };
  const Case cases[] = {{"Gain.lv2", "https://korvel.dev/plugins/gain"},
                        {"Synth.lv2", "https://korvel.dev/plugins/synth"},
                        // a time:Position each block, the transport jumping as it plays
                        {"/usr/lib/lv2/eg-metro.lv2", "http://lv2plug.in/plugins/eg-metro"},
                        {event_path.c_str(), "https://korvel.dev/plugins/lv2-faults#event-synth"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    const std::string path = c.bundle[0] == '/' ? std::string(c.bundle) : std::string(KORVEL_FIXTURES) + "/" + c.bundle;
    auto module = load_bundle(path);
    ASSERT_TRUE(module.ok()) << module.message();
    auto plugin = (*module)->create(c.uri);
    ASSERT_TRUE(plugin.ok()) << plugin.message();
    auto processor = (*plugin)->start_processing(48000, 512);
    ASSERT_TRUE(processor.ok()) << processor.message();
    auto params = (*plugin)->parameters();
    if (params.size() < 2) params.resize(2);  // points for no parameter are passed over
    std::vector<float> in(512, 0.25f), out_l(512), out_r(512);
    const MidiEvent events[] = {MidiEvent::note_on(0, 60, 100, 0), MidiEvent::pitch_bend(0, 9000, 100),
                                MidiEvent::all_notes_off(300)};
    const Point points[] = {{params[0].id, 0, 0.4}, {params[0].id, 128, 0.6}, {params[1].id, 256, 0.5}};
    (*plugin)->set_normalized(params[0].id, 0.7);
    rt::reset();
    Transport transport;
    transport.valid = transport.playing = true;
    transport.tempo = 120;
    transport.rate = 48000;
    for (int i = 0; i < 20; ++i) {
      transport.sample_position = i * 1000;
      rt::Watch watch;
      EXPECT_TRUE((*processor)->process_points(in, in, out_l, out_r, 512, events, transport, points));
    }
    const rt::Tally tally = rt::tally();
    for (std::size_t k = 0; k < rt::kKinds; ++k) EXPECT_EQ(tally.counts[k], 0u) << rt::kind_key(static_cast<rt::Kind>(k));
    (*plugin)->end();
  }
}

TEST(Lv2RealtimeBlock, TheBlocksWaitForItsWorkIsTheHostsAndNotCounted) {
  // "#kit" schedules a 600 ms work() from its first run(); the first block sleeps until it answers,
  // and the watch, alive around the whole block, counts none of that sleeping
  ASSERT_TRUE(rt::installed());
  korvel::testing::TempFolder dir;
  const std::filesystem::path kit = faults_bundle(
      dir.path(), "Kit.lv2",
      "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n"
      "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
      "<https://korvel.dev/plugins/lv2-faults#kit> a lv2:Plugin ; lv2:binary <Faults.so> ;\n"
      "  lv2:requiredFeature work:schedule ; lv2:extensionData work:interface ;\n"
      "  <http://usefulinc.com/ns/doap#name> \"Kit\" ;\n"
      "  lv2:port [ a lv2:InputPort , atom:AtomPort ; atom:bufferType atom:Sequence ; atom:supports midi:MidiEvent ;\n"
      "      lv2:index 0 ; lv2:symbol \"midi\" ; lv2:name \"Midi\" ] ,\n"
      "    [ a lv2:AudioPort , lv2:OutputPort ; lv2:index 1 ; lv2:symbol \"out\" ; lv2:name \"Out\" ] .\n");
  auto module = load_bundle(kit);
  ASSERT_TRUE(module.ok()) << module.message();
  auto plugin = (*module)->create("https://korvel.dev/plugins/lv2-faults#kit");
  ASSERT_TRUE(plugin.ok()) << plugin.message();
  auto processor = (*plugin)->start_processing(48000, 256);
  ASSERT_TRUE(processor.ok()) << processor.message();
  std::vector<float> in(256, 0.0f), out_l(256), out_r(256);
  const MidiEvent note[] = {MidiEvent::note_on(0, 36, 100, 0)};
  rt::reset();
  for (int i = 0; i < 3; ++i) {
    rt::Watch watch;
    EXPECT_TRUE((*processor)->process(in, in, out_l, out_r, 256, i == 0 ? note : std::span<const MidiEvent>(), Transport{}));
  }
  EXPECT_EQ(out_l[0], 0.25f);  // the kit came back before the first block's note
  const rt::Tally tally = rt::tally();
  for (std::size_t k = 0; k < rt::kKinds; ++k) EXPECT_EQ(tally.counts[k], 0u) << rt::kind_key(static_cast<rt::Kind>(k));
  (*plugin)->end();
}

TEST(Lv2RealtimeBlock, APluginsOwnCallsInRunAreCounted) {
  // Faulty.lv2 in each of its real-time modes: the call its run() makes is seen, block by block
  ASSERT_TRUE(rt::installed());
  struct Case {
    const char* mode;
    rt::Kind kind;
  };
  for (const Case& c : {Case{"lock-in-process", rt::Kind::lock}, Case{"sleep-in-process", rt::Kind::sleep},
                        Case{"file-in-process", rt::Kind::file}, Case{"alloc-in-process", rt::Kind::alloc}}) {
    SCOPED_TRACE(c.mode);
    if (!rt::watches(c.kind)) continue;  // the sanitizer build watches no allocation
    ::setenv("FAULTY_MODE", c.mode, 1);
    auto module = load_bundle(std::string(KORVEL_FIXTURES) + "/Faulty.lv2");
    ASSERT_TRUE(module.ok()) << module.message();
    auto plugin = (*module)->create("https://korvel.dev/plugins/faulty");
    ::unsetenv("FAULTY_MODE");
    ASSERT_TRUE(plugin.ok()) << plugin.message();
    auto processor = (*plugin)->start_processing(48000, 256);
    ASSERT_TRUE(processor.ok()) << processor.message();
    std::vector<float> in(256, 0.25f), out_l(256), out_r(256);
    rt::reset();
    for (int i = 0; i < 5; ++i) {
      rt::Watch watch;
      EXPECT_TRUE((*processor)->process(in, in, out_l, out_r, 256, {}, Transport{}));
    }
    const rt::Tally tally = rt::tally();
    EXPECT_GE(tally.counts[static_cast<std::size_t>(c.kind)], 5u);
    ASSERT_FALSE(tally.sites.empty());
    EXPECT_EQ(tally.sites[0].module, "Faulty.so");
    (*plugin)->end();
  }
}

}  // namespace
}  // namespace korvel::host::lv2

// eg-metro never frees the click it makes in instantiate: its leak, not korvel's.
extern "C" const char* __lsan_default_suppressions() { return "leak:eg-metro.lv2/metro.so\n"; }
