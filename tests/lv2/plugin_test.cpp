// LV2 plug-ins through the plug-in interface: parameters from the control ports, blocks of audio
// and notes, state and presets, on korvel's fixtures and Debian's example plug-ins.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <lv2/atom/forge.h>
#include <lv2/patch/patch.h>

#include "host/lv2/adapter.h"
#include "host/lv2/checks.h"
#include "host/lv2/world.h"
#include "lv2/lv2_support.h"
#include "support/scoped.h"

namespace korvel::host::lv2 {
namespace {

using namespace testing;
using ::korvel::testing::TempFolder;

// korvel's 0..1 for a gain in dB on Gain's -60..12 range.
double gain_at(double db) { return (db + 60.0) / 72.0; }
const double kHalf = gain_at(20 * std::log10(0.5));

TEST(Lv2Plugin, ControlPortsAreTheParameters) {
  auto gain = make(fixture("Gain.lv2"), kGainUri);
  ASSERT_TRUE(gain);
  struct Want {
    std::string title, units;
    std::int32_t steps;
    bool automatable, read_only, bypass;
    double default_value;
  };
  const Want wants[] = {
      {"Gain", "dB", 0, true, false, false, 60.0 / 72.0}, {"Mix", "%", 0, true, false, false, 1.0},
      {"Mode", "", 2, true, false, false, 0.0},            {"Trim", "dB", 0, false, false, false, 0.5},
      {"Enabled", "", 1, true, false, true, 0.0},          {"Meter", "", 0, false, true, false, 0.0},
      {"Hold", "", 0, false, true, false, 0.0},
  };
  const auto params = gain->parameters();
  ASSERT_EQ(params.size(), std::size(wants));  // the latency output is not a parameter
  for (std::size_t i = 0; i < params.size(); ++i) {
    SCOPED_TRACE(wants[i].title);
    EXPECT_EQ(params[i].title, wants[i].title);
    EXPECT_EQ(params[i].units, wants[i].units);
    EXPECT_EQ(params[i].step_count, wants[i].steps);
    EXPECT_EQ(params[i].automatable(), wants[i].automatable);
    EXPECT_EQ(params[i].read_only, wants[i].read_only);
    EXPECT_EQ(params[i].bypass, wants[i].bypass);
    EXPECT_NEAR(params[i].default_value, wants[i].default_value, 1e-9);
    EXPECT_NEAR(params[i].value, wants[i].default_value, 1e-9);
  }
  // an enumeration's text is its scale point's label; a port without scale points has none
  const ParamInfo mode = param(*gain, "Mode");
  EXPECT_EQ(mode.display, "Clean");
  EXPECT_EQ(gain->text_of_value(mode.id, 0.5), "Warm");
  EXPECT_EQ(gain->text_of_value(mode.id, 1.0), "Invert");
  EXPECT_EQ(gain->text_of_value(param(*gain, "Gain").id, 0.5), "");
  gain->set_normalized(mode.id, 0.9);
  EXPECT_EQ(param(*gain, "Mode").value, 1.0);  // whole steps
  EXPECT_EQ(param(*gain, "Mode").display, "Invert");

  // logarithmic: 10 ms on 1..1000 ms is a third of the way
  auto synth = make(fixture("Synth.lv2"), kSynthUri);
  ASSERT_TRUE(synth);
  EXPECT_NEAR(param(*synth, "Release").default_value, 1.0 / 3.0, 1e-6);
  EXPECT_FALSE(param(*synth, "All Notes Off").automatable());
  EXPECT_TRUE(synth->has_event_input());
  EXPECT_TRUE(synth->input_channels().empty());
  EXPECT_EQ(gain->input_channels(), std::vector<int>{2});
  EXPECT_FALSE(gain->has_event_input());
}

TEST(Lv2Plugin, GainAppliesItsGainBypassAndPointsAtTheirSample) {
  auto gain = make(fixture("Gain.lv2"), kGainUri);
  ASSERT_TRUE(gain);
  const std::uint32_t gain_id = param(*gain, "Gain").id;
  const std::uint32_t bypass_id = param(*gain, "Enabled").id;
  auto processor = gain->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();

  Out unity = block(**processor, 256, 0.25f);
  ASSERT_TRUE(unity.accepted);
  EXPECT_FLOAT_EQ(unity.left[0], 0.25f);
  EXPECT_FLOAT_EQ(unity.right[255], 0.25f);

  gain->set_normalized(gain_id, kHalf);
  Out half = block(**processor, 256, 0.25f);
  EXPECT_NEAR(half.left[0], 0.125f, 1e-6);
  EXPECT_NEAR(half.right[255], 0.125f, 1e-6);
  EXPECT_NEAR(param(*gain, "Meter").value, 0.125, 1e-6);  // a control output, read

  // the bypass passes the input through, whatever the gain
  gain->set_normalized(bypass_id, 1.0);
  EXPECT_FLOAT_EQ(block(**processor, 64, 0.25f).left[10], 0.25f);
  gain->set_normalized(bypass_id, 0.0);

  // a point of automation changes the gain at its sample: the block runs in two parts
  Out pointed = block(**processor, 256, 0.25f, {}, {{gain_id, 100, gain_at(0.0)}});
  EXPECT_NEAR(pointed.left[99], 0.125f, 1e-6);
  EXPECT_NEAR(pointed.left[100], 0.25f, 1e-6);
  EXPECT_NEAR(pointed.right[255], 0.25f, 1e-6);
  // the host's value of the port stays where it was set until it is shown the automation, then
  // follows it, without an edit that would move the port again
  EXPECT_NEAR(param(*gain, "Gain").value, kHalf, 1e-6);
  gain->show_value(gain_id, gain_at(0.0));
  EXPECT_NEAR(param(*gain, "Gain").value, gain_at(0.0), 1e-6);
  EXPECT_NEAR(block(**processor, 64, 0.25f).left[0], 0.25f, 1e-6);

  // once ended, a block is refused and silent
  gain->end();
  Out ended = block(**processor, 64, 0.25f);
  EXPECT_FALSE(ended.accepted);
  EXPECT_EQ(ended.peak(), 0.0f);
}

TEST(Lv2Plugin, ANoteMakesTheSynthSoundAndItsReleaseEndsIt) {
  auto synth = make(fixture("Synth.lv2"), kSynthUri);
  ASSERT_TRUE(synth);
  auto processor = synth->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  EXPECT_EQ(block(**processor, 512, 0.0f).peak(), 0.0f);
  Out sounding = block(**processor, 512, 0.0f, {MidiEvent::note_on(0, 69, 100, 256)});
  float before = 0, after = 0;  // the note starts at its frame
  for (std::size_t i = 0; i < 512; ++i) (i < 256 ? before : after) = std::max(i < 256 ? before : after, std::fabs(sounding.left[i]));
  EXPECT_EQ(before, 0.0f);
  EXPECT_GT(after, 0.05f);
  EXPECT_EQ(param(*synth, "Voices").value, 1.0 / 16.0);
  block(**processor, 512, 0.0f, {MidiEvent::all_notes_off(0)});
  for (int i = 0; i < 4; ++i) block(**processor, 512, 0.0f);
  EXPECT_EQ(block(**processor, 512, 0.0f).peak(), 0.0f);
}

// A plug-in of the older extensions (uri-map, event) is made with them, counts as taking notes, and
// hears them in the LV2_Event_Buffer of its event input, each at the frame the rig put it, in a
// block cut into runs too; what it writes into its event output is read. Faults.so's "#event-synth"
// maps midi:MidiEvent through uri-map's event map and sounds 0.25 while a note is held.
TEST(Lv2Plugin, APluginOfTheEventExtensionHearsItsNotesAtTheirFrames) {
  TempFolder dir;
  const std::string uri = std::string(kFaults) + "#event-synth";
  const std::string ports =
      "[ a ev:EventPort , lv2:InputPort ; ev:supportsEvent midi:MidiEvent ; lv2:index 0 ; lv2:symbol \"midi\" ; lv2:name \"Midi\" ] ,\n"
      "  [ a lv2:AudioPort , lv2:OutputPort ; lv2:index 1 ; lv2:symbol \"out\" ; lv2:name \"Out\" ] ,\n"
      "  [ a ev:EventPort , lv2:OutputPort ; ev:supportsEvent midi:MidiEvent ; lv2:index 2 ; lv2:symbol \"echo\" ; lv2:name \"Echo\" ]" +
      control_port(true, 3, "tone", "Tone", "; lv2:minimum 0.0 ; lv2:maximum 1.0 ; lv2:default 0.5");
  const std::string turtle =
      "@prefix ev: <http://lv2plug.in/ns/ext/event#> .\n@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n" +
      describe(uri, "Faults.so",
               "; a lv2:InstrumentPlugin ; lv2:requiredFeature <http://lv2plug.in/ns/ext/uri-map> , <http://lv2plug.in/ns/ext/event>",
               ports);
  const auto path = bundle(dir.path(), "Event.lv2", {{"manifest.ttl", turtle}});
  const format::Outcome checked = format::lv2_checks(path, uri);
  EXPECT_TRUE(checked.errors().empty()) << checked.errors().front().name << ": " << checked.errors().front().detail;

  auto synth = make(path, uri);
  ASSERT_TRUE(synth);
  EXPECT_TRUE(synth->has_event_input());
  auto processor = synth->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  const Proc& proc = static_cast<Lv2Processor&>(**processor).proc();
  EXPECT_EQ(block(**processor, 512, 0.0f).peak(), 0.0f);

  // a block of one run, and one cut at sample 200 by a point of Tone: the events' frames are the
  // run's, so the note starts and ends where the rig put it either way
  const ParamInfo tone = param(*synth, "Tone");
  for (const std::vector<Point>& points : {std::vector<Point>{}, std::vector<Point>{{tone.id, 200, 0.75}}}) {
    const std::uint64_t echoed = proc.events_out();
    const Out out = block(**processor, 512, 0.0f, {MidiEvent::note_on(0, 60, 100, 100), MidiEvent::note_off(0, 60, 300)}, points);
    EXPECT_EQ(out.left[99], 0.0f);
    EXPECT_EQ(out.left[100], 0.25f);
    EXPECT_EQ(out.right[299], 0.25f);
    EXPECT_EQ(out.left[300], 0.0f);
    EXPECT_EQ(proc.events_out() - echoed, 2u);  // its echo of the note-on and the note-off
  }

  // a held note sounds on into the next block, and the release of every note silences it
  EXPECT_EQ(block(**processor, 256, 0.0f, {MidiEvent::note_on(0, 64, 90, 255)}).left[255], 0.25f);
  EXPECT_EQ(block(**processor, 256, 0.0f).peak(), 0.25f);
  const Out released = block(**processor, 256, 0.0f, {MidiEvent::all_notes_off(128)});
  EXPECT_EQ(released.left[127], 0.25f);
  EXPECT_EQ(released.left[128], 0.0f);
  EXPECT_EQ(block(**processor, 256, 0.0f).peak(), 0.0f);
}

TEST(Lv2Plugin, DebianExamplesProcessMonoAudioAndMidiAtoms) {
  // eg-amp: one mono in and out; its gain in dB on -90..24
  auto amp = make(example("eg-amp.lv2"), kAmpUri);
  ASSERT_TRUE(amp);
  const ParamInfo amp_gain = param(*amp, "Gain");
  EXPECT_EQ(amp_gain.units, "dB");
  EXPECT_EQ(amp->text_of_value(amp_gain.id, 90.0 / 114.0), "0");  // its scale point at 0 dB
  amp->set_normalized(amp_gain.id, (90.0 + 20 * std::log10(0.5)) / 114.0);
  auto amp_processor = amp->start_processing(44100, 256);
  ASSERT_TRUE(amp_processor.ok()) << amp_processor.message();
  Out amped = block(**amp_processor, 256, 0.5f);
  EXPECT_NEAR(amped.left[128], 0.25f, 1e-4);
  EXPECT_NEAR(amped.right[128], 0.25f, 1e-4);  // the mono output on both sides
  // the mono input takes the average of left and right
  const std::vector<float> left(256, 0.6f), right(256, 0.2f);
  std::vector<float> out_l(256), out_r(256);
  ASSERT_TRUE((*amp_processor)->process(left, right, out_l, out_r, 256, {}, Transport{}));
  EXPECT_NEAR(out_l[17], 0.2f, 1e-4);

  // eg-midigate: its audio passes while a note is held (it takes an event's effect from the
  // start of the part before the event, so this looks at whole blocks)
  auto gate = make(example("eg-midigate.lv2"), kMidigateUri);
  ASSERT_TRUE(gate);
  EXPECT_TRUE(gate->has_event_input());
  auto gate_processor = gate->start_processing(48000, 512);
  ASSERT_TRUE(gate_processor.ok()) << gate_processor.message();
  EXPECT_EQ(block(**gate_processor, 256, 0.5f).peak(), 0.0f);
  EXPECT_EQ(block(**gate_processor, 256, 0.5f, {MidiEvent::note_on(0, 60, 100, 128)}).left[200], 0.5f);
  EXPECT_EQ(block(**gate_processor, 256, 0.5f).left[0], 0.5f);
  block(**gate_processor, 256, 0.5f, {MidiEvent::all_notes_off(64)});
  EXPECT_EQ(block(**gate_processor, 256, 0.5f).peak(), 0.0f);
}

TEST(Lv2Plugin, PatchPropertiesAreParametersBesideThePorts) {
  // eg-params: only its numeric properties are parameters, after its two atom ports; only one with
  // a known range may be automated, and a patch:readable one alone is read-only
  auto params = make(example("eg-params.lv2"), "http://lv2plug.in/plugins/eg-params");
  ASSERT_TRUE(params);
  struct Want {
    std::string title;
    std::int32_t steps;
    bool automatable, read_only;
  };
  const Want wants[] = {{"bool", 1, true, false}, {"double", 0, false, false}, {"float", 0, false, false},
                        {"int", 1, false, false}, {"LFO", 0, false, true},  {"long", 1, false, false},
                        {"spring", 0, false, false}};
  const auto listed = params->parameters();
  ASSERT_EQ(listed.size(), std::size(wants));  // in URI order, not the string, not the path
  for (std::size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(wants[i].title);
    EXPECT_EQ(listed[i].title, wants[i].title);
    EXPECT_EQ(listed[i].id, 2 + i);
    EXPECT_EQ(listed[i].step_count, wants[i].steps);
    EXPECT_EQ(listed[i].automatable(), wants[i].automatable);
    EXPECT_EQ(listed[i].read_only, wants[i].read_only);
  }
  // a value set goes to the plug-in as a patch:Set, and its own state then holds it
  params->set_normalized(param(*params, "bool").id, 1.0);
  {
    auto processor = params->start_processing(48000, 512);
    ASSERT_TRUE(processor.ok()) << processor.message();
    block(**processor, 64, 0.0f);
  }
  auto saved = params->state();
  ASSERT_TRUE(saved.ok()) << saved.message();
  auto other = make(example("eg-params.lv2"), "http://lv2plug.in/plugins/eg-params");
  ASSERT_TRUE(other);
  EXPECT_EQ(param(*other, "bool").value, 0.0);  // its default state's
  ASSERT_TRUE(other->set_state(*saved).ok());
  EXPECT_EQ(param(*other, "bool").value, 1.0);  // read back from what the plug-in holds

  // eg-sampler: param:gain takes its range and unit from LV2's parameters vocabulary (-20..20 dB);
  // its sample, a path, is no parameter
  auto sampler = make(example("eg-sampler.lv2"), "http://lv2plug.in/plugins/eg-sampler");
  ASSERT_TRUE(sampler);
  ASSERT_EQ(sampler->parameters().size(), 1u);
  const ParamInfo gain = param(*sampler, "gain");
  EXPECT_EQ(gain.units, "dB");
  EXPECT_TRUE(gain.automatable());
  EXPECT_NEAR(gain.default_value, 0.5, 1e-9);
  auto processor = sampler->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  auto note_peak = [&](std::vector<Point> points) {
    float peak = block(**processor, 512, 0.0f, {MidiEvent::note_on(0, 60, 127)}, std::move(points)).peak();
    for (int i = 0; i < 8; ++i) peak = std::max(peak, block(**processor, 512, 0.0f).peak());
    return peak;
  };
  note_peak({});  // the sample loads on the worker's thread
  const float loud = note_peak({});
  ASSERT_GT(loud, 0.01f);
  // a point of the property is a patch:Set in the block's sequence: -20 dB is a tenth
  EXPECT_NEAR(note_peak({{gain.id, 0, 0.0}}), loud / 10, loud * 0.01);
  sampler->set_normalized(gain.id, 0.5);
  EXPECT_NEAR(note_peak({}), loud, loud * 0.01);
}

TEST(Lv2Plugin, APropertysPointIsAPatchSetAtItsSampleAndTheReplyIsRead) {
  // Faults.so's "#patch" plays the last value set from the event's frame on, and tells twice it
  // back as a readable property of its own
  TempFolder dir;
  const std::string uri = std::string(kFaults) + "#patch";
  const std::string turtle =
      "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
      "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
      "<" + uri + "-level> a lv2:Parameter ; rdfs:label \"Level\" ; rdfs:range atom:Float ; lv2:minimum 0.0 ; lv2:maximum 1.0 .\n"
      "<" + uri + "-heard> a lv2:Parameter ; rdfs:label \"Heard\" ; rdfs:range atom:Float ; lv2:minimum 0.0 ; lv2:maximum 2.0 .\n" +
      describe(uri, "Faults.so", "; patch:writable <" + uri + "-level> ; patch:readable <" + uri + "-heard>",
               "[ a atom:AtomPort , lv2:InputPort ; atom:bufferType atom:Sequence ; atom:supports patch:Message ;"
               " lv2:designation lv2:control ; lv2:index 0 ; lv2:symbol \"control\" ; lv2:name \"Control\" ] ,\n"
               "  [ a lv2:AudioPort , lv2:OutputPort ; lv2:index 1 ; lv2:symbol \"out\" ; lv2:name \"Out\" ] ,\n"
               "  [ a atom:AtomPort , lv2:OutputPort ; atom:bufferType atom:Sequence ; lv2:index 2 ; lv2:symbol \"notify\" ;"
               " lv2:name \"Notify\" ]");
  auto plugin = make(bundle(dir.path(), "Patch.lv2", {{"manifest.ttl", turtle}}), uri);
  ASSERT_TRUE(plugin);
  const ParamInfo level = param(*plugin, "Level");
  EXPECT_EQ(level.id, 4u);  // after the three ports and "...-heard", in URI order
  EXPECT_TRUE(level.automatable());
  EXPECT_TRUE(param(*plugin, "Heard").read_only);
  auto processor = plugin->start_processing(48000, 256);
  ASSERT_TRUE(processor.ok()) << processor.message();
  // points of one property at three samples, given out of order, and a block of none after
  const Out out = block(**processor, 256, 0.0f, {MidiEvent::note_on(0, 60, 100, 50)},
                        {{level.id, 200, 0.75}, {level.id, 10, 0.25}, {level.id, 100, 0.5}});
  const std::pair<std::size_t, float> wants[] = {{9, 0.0f}, {10, 0.25f}, {99, 0.25f}, {100, 0.5f}, {199, 0.5f}, {200, 0.75f}, {255, 0.75f}};
  for (const auto& [at, want] : wants) EXPECT_FLOAT_EQ(out.left[at], want) << at;
  EXPECT_NEAR(param(*plugin, "Heard").value, 0.75, 1e-6);  // 1.5 on 0..2, told after the last point
  EXPECT_FLOAT_EQ(block(**processor, 64, 0.0f).left[0], 0.75f);
  // a value the host sets goes with the next block, at its start
  plugin->set_normalized(level.id, 0.1);
  EXPECT_FLOAT_EQ(block(**processor, 64, 0.0f).left[0], 0.1f);
  EXPECT_NEAR(param(*plugin, "Level").value, 0.1, 1e-6);

  // a UI's atom (atom:eventTransfer) goes in at the start of the next block, and while a UI
  // listens the plug-in's atom outputs reach it whole
  Instance& instance = static_cast<Lv2Plugin&>(*plugin).instance();
  Urids& u = urids();
  std::array<std::uint64_t, 16> words{};
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, u.map_feature());
  lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(words.data()), sizeof words);
  LV2_Atom_Forge_Frame frame;
  lv2_atom_forge_object(&forge, &frame, 0, u.map(LV2_PATCH__Set));
  lv2_atom_forge_key(&forge, u.map(LV2_PATCH__property));
  lv2_atom_forge_urid(&forge, u.map(uri + "-level"));
  lv2_atom_forge_key(&forge, u.map(LV2_PATCH__value));
  lv2_atom_forge_float(&forge, 0.3f);
  lv2_atom_forge_pop(&forge, &frame);
  const auto* set = reinterpret_cast<const LV2_Atom*>(words.data());
  EXPECT_FALSE(instance.send_atom(1, set));  // port 1 is audio
  ASSERT_TRUE(instance.send_atom(0, set));
  instance.listen_to_atoms(true);
  EXPECT_FLOAT_EQ(block(**processor, 64, 0.0f).left[0], 0.3f);
  std::uint32_t port = 0;
  std::vector<std::uint8_t> told;
  ASSERT_TRUE(instance.take_atom(port, told));
  EXPECT_EQ(port, 2u);
  ASSERT_GE(told.size(), sizeof(LV2_Atom_Object));
  EXPECT_EQ(reinterpret_cast<const LV2_Atom_Object*>(told.data())->body.otype, u.map(LV2_PATCH__Set));
  EXPECT_FALSE(instance.take_atom(port, told));
  instance.listen_to_atoms(false);
  block(**processor, 64, 0.0f, {}, {{level.id, 0, 0.5}});
  EXPECT_FALSE(instance.take_atom(port, told));  // no UI listens
}

TEST(Lv2Plugin, ThePlayingTransportReachesAPluginAsATimePosition) {
  // eg-metro clicks on each beat while the transport plays, and is silent while it stops
  auto metro = make(example("eg-metro.lv2"), "http://lv2plug.in/plugins/eg-metro");
  ASSERT_TRUE(metro);
  auto processor = metro->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  auto render = [&](bool playing, std::int64_t& position) {
    float peak = 0;
    std::vector<float> in(512, 0.0f), left(512), right(512);
    for (int i = 0; i < 100; ++i) {
      Transport transport;
      transport.valid = true;
      transport.playing = playing;
      transport.tempo = 120;
      transport.rate = 48000;
      transport.sample_position = position;
      transport.musical_position = static_cast<double>(position) / 48000 * 2;
      (*processor)->process(in, in, left, right, 512, {}, transport);
      for (float x : left) peak = std::max(peak, std::fabs(x));
      if (playing) position += 512;
    }
    return peak;
  };
  std::int64_t position = 0;
  EXPECT_EQ(render(false, position), 0.0f);
  EXPECT_GT(render(true, position), 0.1f);
  EXPECT_EQ(position, 100 * 512);
}

TEST(Lv2Plugin, StateCarriesThePluginsOwnPartAndTheControlInputs) {
  auto gain = make(fixture("Gain.lv2"), kGainUri);
  ASSERT_TRUE(gain);
  const std::uint32_t gain_id = param(*gain, "Gain").id;
  const std::uint32_t mode_id = param(*gain, "Mode").id;
  {
    auto processor = gain->start_processing(48000, 512);
    ASSERT_TRUE(processor.ok());
    block(**processor, 64, 0.75f);  // Hold, Gain's own state, is now 0.75
  }
  gain->set_normalized(gain_id, kHalf);
  gain->set_normalized(mode_id, 1.0);
  auto saved = gain->state();
  ASSERT_TRUE(saved.ok()) << saved.message();

  auto other = make(fixture("Gain.lv2"), kGainUri);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->set_state(*saved).ok());
  EXPECT_NEAR(param(*other, "Gain").value, kHalf, 1e-6);
  EXPECT_EQ(param(*other, "Mode").display, "Invert");
  auto processor = other->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok());
  Out restored = block(**processor, 64, 0.1f);
  EXPECT_NEAR(restored.left[0], -0.05f, 1e-6);
  EXPECT_NEAR(param(*other, "Hold").value, 0.75 / 16.0, 1e-6);  // the plug-in's own part came back
  // save, restore, save gives the same state
  auto again = other->state();
  ASSERT_TRUE(again.ok());
  auto third = make(fixture("Gain.lv2"), kGainUri);
  ASSERT_TRUE(third->set_state(*again).ok());
  EXPECT_EQ(third->state().value(), *again);

  // a plug-in without state:interface keeps its control inputs, the host's part
  auto synth = make(fixture("Synth.lv2"), kSynthUri);
  ASSERT_TRUE(synth);
  EXPECT_FALSE(static_cast<Lv2Plugin&>(*synth).instance().has_state_interface());
  synth->set_normalized(param(*synth, "Volume").id, 0.25);
  auto synth_state = synth->state();
  ASSERT_TRUE(synth_state.ok());
  auto synth_again = make(fixture("Synth.lv2"), kSynthUri);
  ASSERT_TRUE(synth_again->set_state(*synth_state).ok());
  EXPECT_NEAR(param(*synth_again, "Volume").value, 0.25, 1e-6);

  // what is not a state of this plug-in is refused with one line
  const auto refused = other->set_state(Bytes{'n', 'o', 't'});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "it is not an LV2 state korvel can read");
  const auto foreign = other->set_state(*synth_state);
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.message(), std::string("it is a state of ") + kSynthUri + ", not of " + kGainUri);
}

// lilv makes a state of what it parsed of a document that stops short: a state cut after its Gain
// port would set Gain and leave the rest, which is korvel's doing, never the plug-in's. korvel refuses
// a state whose Turtle does not parse to its end, whole, before the plug-in sees any of it.
TEST(Lv2Plugin, AStateCutShortIsRefusedWholeBeforeThePluginSeesIt) {
  auto gain = make(fixture("Gain.lv2"), kGainUri);
  ASSERT_TRUE(gain);
  gain->set_normalized(param(*gain, "Gain").id, kHalf);
  gain->set_normalized(param(*gain, "Mode").id, 1.0);
  auto saved = gain->state();
  ASSERT_TRUE(saved.ok()) << saved.message();
  const std::string text(saved->begin(), saved->end());
  const std::size_t gain_port = text.find("lv2:symbol \"gain\"");
  ASSERT_NE(gain_port, std::string::npos) << text;
  const std::size_t after_gain = text.find(']', gain_port) + 1;  // the Gain port whole, the rest cut

  auto other = make(fixture("Gain.lv2"), kGainUri);
  ASSERT_TRUE(other);
  const double was = param(*other, "Gain").value;
  ASSERT_GT(std::fabs(was - kHalf), 0.01);
  for (const std::size_t cut : {after_gain, after_gain + 1, text.size() / 2, text.size() * 3 / 4}) {
    SCOPED_TRACE(cut);
    const auto refused = other->set_state(Bytes(saved->begin(), saved->begin() + static_cast<std::ptrdiff_t>(cut)));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message().rfind("its Turtle does not parse to its end (line ", 0), 0u) << refused.message();
    EXPECT_THAT(refused.message(), ::testing::EndsWith("), so none of it goes to the plug-in"));
    EXPECT_NEAR(param(*other, "Gain").value, was, 1e-9);
    EXPECT_NE(param(*other, "Mode").display, "Invert");
  }
  // whole, it is taken
  ASSERT_TRUE(other->set_state(*saved).ok());
  EXPECT_NEAR(param(*other, "Gain").value, kHalf, 1e-6);
}

// A host holds the instance while it saves or restores a state on the main thread, and a block
// that comes meanwhile is skipped in silence: the plug-in refused none of them.
TEST(Lv2Plugin, BlocksBesideTheHostsStateCallsAreSkippedNotRefused) {
  auto gain = make(fixture("Gain.lv2"), kGainUri);
  ASSERT_TRUE(gain);
  auto processor = gain->start_processing(48000, 64);
  ASSERT_TRUE(processor.ok());
  auto saved = gain->state();
  ASSERT_TRUE(saved.ok()) << saved.message();
  std::atomic<bool> done{false};
  std::atomic<int> refused{0}, blocks{0};
  std::thread audio([&] {
    while (!done.load()) {
      if (!block(**processor, 64, 0.5f).accepted) ++refused;
      ++blocks;
    }
  });
  for (int i = 0; i < 400 && refused.load() == 0; ++i) {
    ASSERT_TRUE(gain->set_state(*saved).ok());
    ASSERT_TRUE(gain->state().ok());
  }
  done = true;
  audio.join();
  EXPECT_GT(blocks.load(), 0);
  EXPECT_EQ(refused.load(), 0);
}

TEST(Lv2Plugin, AStateKeepsEachControlInputAsItWasSetHoweverSmall) {
  // a port spanning a millionth to a thousandth of a unit, logarithmic, and one spanning thousands
  ::korvel::testing::TempFolder dir;
  const std::string uri = std::string(kFaults) + "#level";
  const std::string ports =
      kPassPorts +
      control_port(true, 2, "small", "Small",
                   "; lv2:minimum 0.000001 ; lv2:default 0.000251 ; lv2:maximum 0.001 ;"
                   " lv2:portProperty <http://lv2plug.in/ns/ext/port-props#logarithmic>") +
      control_port(true, 3, "large", "Large", "; lv2:minimum 0 ; lv2:default 0 ; lv2:maximum 100000");
  const auto path = bundle(dir.path(), "Small.lv2", {{"manifest.ttl", describe(uri, "Faults.so", "", ports)}});
  auto level = make(path, uri);
  ASSERT_TRUE(level);
  for (const double at : {0.0553, 0.1851, 0.9}) {
    SCOPED_TRACE(at);
    level->set_normalized(param(*level, "Small").id, at);
    level->set_normalized(param(*level, "Large").id, at);
    const double small = param(*level, "Small").value, large = param(*level, "Large").value;
    auto saved = level->state();
    ASSERT_TRUE(saved.ok()) << saved.message();
    auto other = make(path, uri);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->set_state(*saved).ok());
    EXPECT_NEAR(param(*other, "Small").value, small, 1e-6);
    EXPECT_NEAR(param(*other, "Large").value, large, 1e-6);
    auto processor = other->start_processing(48000, 512);
    ASSERT_TRUE(processor.ok());
    const double heard = 0.000001 * std::pow(1000.0, at);
    EXPECT_NEAR(block(**processor, 16, 0.0f).left[0], heard, heard * 1e-6);  // a float's own precision
  }
}

TEST(Lv2Plugin, PresetsAreListedAndLoaded) {
  auto plugin = make(fixture("Gain.lv2"), kGainUri);
  ASSERT_TRUE(plugin);
  auto& gain = static_cast<Lv2Plugin&>(*plugin);
  const auto presets = gain.presets();
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets[0].uri, std::string(kGainUri) + "#quiet");
  EXPECT_EQ(presets[0].label, "Quiet");
  ASSERT_TRUE(gain.load_preset(presets[0].uri).ok());
  EXPECT_NEAR(param(gain, "Gain").value, gain_at(-20.0), 1e-6);
  EXPECT_EQ(param(gain, "Mode").display, "Invert");
  EXPECT_FALSE(gain.load_preset(std::string(kGainUri) + "#none").ok());
}

TEST(Lv2Plugin, AnotherRateMakesThePluginAgainWithItsState) {
  auto gain = make(fixture("Gain.lv2"), kGainUri);
  ASSERT_TRUE(gain);
  gain->set_normalized(param(*gain, "Gain").id, kHalf);
  auto processor = gain->start_processing(44100, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  EXPECT_EQ(static_cast<Lv2Plugin&>(*gain).instance().rate(), 44100);
  EXPECT_NEAR(block(**processor, 32, 0.5f).left[0], 0.25f, 1e-6);
  ASSERT_TRUE(gain->restart_processing(**processor, 96000, 256).ok());
  EXPECT_EQ(static_cast<Lv2Plugin&>(*gain).instance().rate(), 96000);
  EXPECT_NEAR(block(**processor, 32, 0.5f).left[0], 0.25f, 1e-6);
}

TEST(Lv2Plugin, RateRelativeBoundsAreMultiplesOfTheRateAndTheDefaultIsAsWritten) {
  // lv2:sampleRate: "freq" spans 0.00001 to 0.5 of the rate and starts at 440 Hz; "cutoff" gives its
  // default as a fraction of the rate too, which the port property does not make it
  ::korvel::testing::TempFolder dir;
  const std::string uri = std::string(kFaults) + "#level";
  const std::string ports =
      kPassPorts +
      control_port(true, 2, "freq", "Frequency",
                   "; lv2:minimum 0.00001 ; lv2:default 440.0 ; lv2:maximum 0.5 ; lv2:portProperty lv2:sampleRate") +
      control_port(true, 3, "cutoff", "Cutoff",
                   "; lv2:minimum 0.0001 ; lv2:default 0.1 ; lv2:maximum 0.45 ; lv2:portProperty lv2:sampleRate");
  const auto path = bundle(dir.path(), "Level.lv2", {{"manifest.ttl", describe(uri, "Faults.so", "", ports)}});
  auto level = make(path, uri);
  ASSERT_TRUE(level);
  const std::uint32_t freq = param(*level, "Frequency").id;
  EXPECT_NEAR(param(*level, "Frequency").default_value, (440.0 - 0.48) / (24000.0 - 0.48), 1e-6);
  auto processor = level->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  EXPECT_FLOAT_EQ(block(**processor, 16, 0.0f).left[0], 440.0f);  // its default, not its bound
  level->set_normalized(freq, 1.0);
  EXPECT_FLOAT_EQ(block(**processor, 16, 0.0f).left[0], 24000.0f);
  level->set_normalized(freq, 0.0);
  EXPECT_FLOAT_EQ(block(**processor, 16, 0.0f).left[0], 0.48f);
  // made anew at another rate, the bounds follow it
  ASSERT_TRUE(level->restart_processing(**processor, 44100, 512).ok());
  level->set_normalized(freq, 1.0);
  EXPECT_FLOAT_EQ(block(**processor, 16, 0.0f).left[0], 22050.0f);

  // the format validator compares each default with the bounds at its rate: the fraction is named
  const format::Outcome checked = format::lv2_checks(path, uri);
  const auto at = std::find_if(checked.checks.begin(), checked.checks.end(), [](const format::Check& c) { return c.name == "ports"; });
  ASSERT_NE(at, checked.checks.end());
  EXPECT_FALSE(at->ok);
  EXPECT_THAT(at->detail, ::testing::HasSubstr("port cutoff has min 4.8, default 0.1, max 21600 (its bounds at 48000 Hz, by lv2:sampleRate)"));
  EXPECT_THAT(at->detail, ::testing::Not(::testing::HasSubstr("freq")));
}

TEST(Lv2Plugin, EveryDebianExampleRunsItsWholeLifeThroughTheInterface) {
  // each class of each bundle: made, every automatable parameter at both ends, blocks with notes
  // of several lengths, its state given back to another instance, and its end
  for (const char* name : {"eg-amp.lv2", "eg-fifths.lv2", "eg-metro.lv2", "eg-midigate.lv2", "eg-params.lv2",
                           "eg-sampler.lv2", "eg-scope.lv2"}) {
    SCOPED_TRACE(name);
    auto module = load_bundle(example(name));
    ASSERT_TRUE(module.ok()) << module.message();
    for (const PluginClass& c : (*module)->classes()) {
      SCOPED_TRACE(c.id);
      auto plugin = (*module)->create(c.id);
      ASSERT_TRUE(plugin.ok()) << plugin.message();
      auto processor = (*plugin)->start_processing(44100, 1024);
      ASSERT_TRUE(processor.ok()) << processor.message();
      std::size_t frames = 1;
      for (int i = 0; i < 40; ++i, frames = frames * 3 % 1025) {
        for (const ParamInfo& p : (*plugin)->parameters())
          if (p.automatable()) (*plugin)->set_normalized(p.id, i % 2);
        const Out out = block(**processor, frames, 0.25f, {MidiEvent::note_on(0, 60 + i % 12, 100), MidiEvent::all_notes_off(0)});
        EXPECT_TRUE(out.accepted);
        for (float x : out.left) ASSERT_TRUE(std::isfinite(x));
      }
      auto saved = (*plugin)->state();
      ASSERT_TRUE(saved.ok()) << saved.message();
      auto other = (*module)->create(c.id);
      ASSERT_TRUE(other.ok());
      EXPECT_TRUE((*other)->set_state(*saved).ok());
      (*plugin)->end();
      (*other)->end();
    }
  }
}

}  // namespace
}  // namespace korvel::host::lv2
