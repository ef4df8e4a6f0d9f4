// The block path against a processor that records what it is handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "host/vst3/proc.h"

namespace korvel::host {
using namespace ::korvel::host::vst3;
namespace {

namespace vst = korvel::vst3;

struct Seen {
  int samples = 0;
  int inputs = 0, outputs = 0;
  std::vector<int> in_channels, out_channels;
  std::vector<bool> in_buffers_null;
  std::vector<std::vector<float>> in_audio;    // first input bus
  std::vector<std::vector<float>> side_audio;  // second input bus
  std::vector<float> out_before;               // the first sample of each main output channel, before writing
  std::vector<vst::Event> events;
  bool events_given = false;
  std::vector<std::tuple<vst::ParamID, int, int, double>> changes;  // id, points, offset, value
  std::vector<std::vector<std::pair<int, double>>> points;         // every point of each queue
  vst::ProcessContext context{};
  int mode = -1, sample_size = -1;
};

class FakeProcessor final : public vst::Object<vst::IAudioProcessor> {
 public:
  Seen seen;
  vst::tresult answer = vst::kResultOk;
  float write_value = 0.25f;  // written to every output channel, channel c gets value * (c + 1)

  vst::tresult setBusArrangements(vst::SpeakerArrangement*, vst::int32, vst::SpeakerArrangement*, vst::int32) override { return 0; }
  vst::tresult getBusArrangement(vst::BusDirection, vst::int32, vst::SpeakerArrangement&) override { return 0; }
  vst::tresult canProcessSampleSize(vst::int32) override { return 0; }
  vst::uint32 getLatencySamples() override { return 0; }
  vst::tresult setupProcessing(vst::ProcessSetup&) override { return 0; }
  vst::tresult setProcessing(vst::TBool) override { return 0; }
  vst::uint32 getTailSamples() override { return 0; }

  vst::tresult process(vst::ProcessData& data) override {
    seen = Seen{};
    seen.samples = data.numSamples;
    seen.mode = data.processMode;
    seen.sample_size = data.symbolicSampleSize;
    seen.inputs = data.numInputs;
    seen.outputs = data.numOutputs;
    for (int b = 0; b < data.numInputs; ++b) {
      seen.in_channels.push_back(data.inputs[b].numChannels);
      seen.in_buffers_null.push_back(data.inputs[b].channelBuffers32 == nullptr);
      for (int c = 0; b == 1 && c < data.inputs[b].numChannels; ++c) {
        const float* channel = data.inputs[b].channelBuffers32[c];
        seen.side_audio.emplace_back(channel, channel + data.numSamples);
      }
    }
    if (data.numInputs > 0) {
      for (int c = 0; c < data.inputs[0].numChannels; ++c) {
        seen.in_audio.emplace_back(data.inputs[0].channelBuffers32[c], data.inputs[0].channelBuffers32[c] + data.numSamples);
      }
    }
    for (int c = 0; data.numOutputs > 0 && c < data.outputs[0].numChannels; ++c)
      seen.out_before.push_back(data.outputs[0].channelBuffers32[c][0]);
    for (int b = 0; b < data.numOutputs; ++b) {
      seen.out_channels.push_back(data.outputs[b].numChannels);
      for (int c = 0; c < data.outputs[b].numChannels; ++c) {
        std::fill_n(data.outputs[b].channelBuffers32[c], data.numSamples, write_value * static_cast<float>(c + 1));
      }
    }
    seen.events_given = data.inputEvents != nullptr;
    if (data.inputEvents) {
      for (int i = 0; i < data.inputEvents->getEventCount(); ++i) {
        vst::Event e{};
        EXPECT_EQ(data.inputEvents->getEvent(i, e), vst::kResultOk);
        seen.events.push_back(e);
      }
    }
    if (auto* changes = data.inputParameterChanges) {
      for (int i = 0; i < changes->getParameterCount(); ++i) {
        vst::IParamValueQueue* q = changes->getParameterData(i);
        vst::int32 offset = -1;
        double value = -1;
        q->getPoint(0, offset, value);
        seen.changes.emplace_back(q->getParameterId(), q->getPointCount(), offset, value);
        seen.points.emplace_back();
        for (int k = 0; k < q->getPointCount(); ++k) {
          EXPECT_EQ(q->getPoint(k, offset, value), vst::kResultOk);
          seen.points.back().emplace_back(offset, value);
        }
        EXPECT_EQ(q->getPoint(q->getPointCount(), offset, value), vst::kResultFalse);
      }
    }
    // The output lists take what a plug-in adds and keep nothing.
    vst::Event out{};
    EXPECT_EQ(data.outputEvents->addEvent(out), vst::kResultOk);
    EXPECT_EQ(data.outputEvents->getEventCount(), 0);
    vst::int32 index = -1;
    vst::IParamValueQueue* sink = data.outputParameterChanges->addParameterData(77, index);
    EXPECT_NE(sink, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(sink->addPoint(0, 0.5, index), vst::kResultOk);
    EXPECT_EQ(data.outputParameterChanges->getParameterCount(), 0);
    seen.context = *data.processContext;
    return answer;
  }
};

class FakeMapping final : public vst::Object<vst::IMidiMapping> {
 public:
  vst::tresult getMidiControllerAssignment(vst::int32 bus, vst::int16 channel, vst::CtrlNumber number,
                                           vst::ParamID& id) override {
    if (bus != 0 || channel != 0) return vst::kResultFalse;
    if (number == vst::kCtrlModWheel) { id = 100; return vst::kResultOk; }
    if (number == vst::kPitchBend) { id = 101; return vst::kResultOk; }
    return vst::kResultFalse;
  }
};

struct Rig {
  vst::IPtr<FakeProcessor> processor = vst::make_object<FakeProcessor>();
  std::shared_ptr<Link> link = std::make_shared<Link>();
  std::unique_ptr<Proc> proc;
  std::vector<float> in_l = std::vector<float>(2048, 0.5f), in_r = std::vector<float>(2048, -0.25f);
  std::vector<float> out_l = std::vector<float>(2048, 9.0f), out_r = std::vector<float>(2048, 9.0f);

  Rig(std::vector<int> ins, std::vector<int> outs, bool events = true, bool mapping = true) {
    ProcParts parts;
    parts.processor = processor;
    if (mapping) parts.controller = vst::IPtr<vst::FUnknown>::adopt(vst::make_object<FakeMapping>().detach()->unknown());
    parts.link = link;
    parts.input_channels = std::move(ins);
    parts.output_channels = std::move(outs);
    parts.has_event_input = events;
    parts.sample_rate = 48000;
    proc = std::make_unique<Proc>(std::move(parts));
  }
  bool run(std::size_t frames, std::vector<MidiEvent> events = {}, Transport transport = {},
           std::vector<Edit> extra = {}) {
    return proc->process_with(in_l, in_r, out_l, out_r, frames, events, transport, extra);
  }
};

TEST(Proc, StereoBlockCarriesAudioAndTheDefaultContext) {
  Rig rig({2}, {2});
  ASSERT_TRUE(rig.run(512));
  const Seen& s = rig.processor->seen;
  EXPECT_EQ(s.samples, 512);
  EXPECT_EQ(s.mode, vst::kRealtime);
  EXPECT_EQ(s.sample_size, vst::kSample32);
  ASSERT_EQ(s.in_audio.size(), 2u);
  EXPECT_EQ(s.in_audio[0], std::vector<float>(512, 0.5f));
  EXPECT_EQ(s.in_audio[1], std::vector<float>(512, -0.25f));
  EXPECT_EQ(rig.out_l[0], 0.25f);
  EXPECT_EQ(rig.out_r[511], 0.5f);
  EXPECT_EQ(rig.out_l[512], 9.0f);  // beyond the block: untouched
  EXPECT_EQ(s.context.state, (1u << 17) | (1u << 13));
  EXPECT_EQ(s.context.sampleRate, 48000);
  EXPECT_EQ(s.context.continousTimeSamples, 0);
  EXPECT_EQ(s.context.timeSigNumerator, 4);
  EXPECT_EQ(s.context.timeSigDenominator, 4);
  ASSERT_TRUE(rig.run(256));
  EXPECT_EQ(rig.processor->seen.context.continousTimeSamples, 512);
  EXPECT_EQ(rig.proc->processed(), 768u);
}

TEST(Proc, TransportFillsTheMusicalFields) {
  Rig rig({2}, {2});
  Transport t;
  t.valid = true;
  t.playing = true;
  t.tempo = 120;
  t.sample_position = 48000 * 3;  // 3 s at 120 bpm: 6 quarter notes
  t.rate = 48000;
  ASSERT_TRUE(rig.run(64, {}, t));
  const auto& c = rig.processor->seen.context;
  EXPECT_EQ(c.state, 0x22E02u);
  EXPECT_EQ(c.projectTimeSamples, 48000 * 3);
  EXPECT_EQ(c.tempo, 120);
  EXPECT_DOUBLE_EQ(c.projectTimeMusic, 6.0);
  EXPECT_DOUBLE_EQ(c.barPositionMusic, 4.0);

  t.playing = false;
  t.musical_position = 9.5;
  ASSERT_TRUE(rig.run(64, {}, t));
  EXPECT_EQ(rig.processor->seen.context.state, 0x22E00u);
  EXPECT_DOUBLE_EQ(rig.processor->seen.context.projectTimeMusic, 9.5);
  EXPECT_DOUBLE_EQ(rig.processor->seen.context.barPositionMusic, 8.0);

  // Without a tempo only a given musical position is passed.
  t.tempo = 0;
  t.musical_position = std::numeric_limits<double>::quiet_NaN();
  ASSERT_TRUE(rig.run(64, {}, t));
  EXPECT_EQ(rig.processor->seen.context.state, (1u << 17) | (1u << 13));
  t.musical_position = 2;
  ASSERT_TRUE(rig.run(64, {}, t));
  EXPECT_EQ(rig.processor->seen.context.state, (1u << 17) | (1u << 13) | (1u << 9) | (1u << 11));
}

TEST(Proc, AtMost1024SamplesAndOnlyThoseWritten) {
  Rig rig({2}, {2});
  ASSERT_TRUE(rig.run(2048));
  EXPECT_EQ(rig.processor->seen.samples, 1024);
  EXPECT_EQ(rig.out_l[1023], 0.25f);
  EXPECT_EQ(rig.out_l[1024], 9.0f);
  // The shortest buffer bounds the block too; nothing at all means no call.
  std::vector<float> short_out(100, 9.0f);
  ASSERT_TRUE(rig.proc->process(rig.in_l, rig.in_r, short_out, rig.out_r, 512, {}, {}));
  EXPECT_EQ(rig.processor->seen.samples, 100);
  rig.processor->seen.samples = -1;
  ASSERT_TRUE(rig.run(0));
  EXPECT_EQ(rig.processor->seen.samples, -1);
}

// The caller prepares the outputs: the plug-in's main output starts the block holding what the
// caller's buffers hold, whether it writes into them directly (stereo and more) or into its own
// (mono, or one buffer for both sides); a refused block is silence all the same.
TEST(Proc, TheMainOutputStartsAsTheCallerPreparedIt) {
  struct Case {
    std::vector<int> outs;
    bool one_buffer;
    std::vector<float> before;
  };
  const Case cases[] = {{{2}, false, {9.0f, 7.0f}}, {{6}, false, {9.0f, 7.0f}}, {{1}, false, {9.0f}},
                        {{2}, true, {7.0f, 7.0f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outs[0]);
    Rig rig({2}, c.outs);
    std::fill(rig.out_r.begin(), rig.out_r.end(), 7.0f);
    const std::span<float> right(rig.out_r);
    const std::span<float> left = c.one_buffer ? right : std::span<float>(rig.out_l);
    ASSERT_TRUE(rig.proc->process(rig.in_l, rig.in_r, left, right, 64, {}, {}));
    const std::vector<float>& seen = rig.processor->seen.out_before;
    EXPECT_EQ(std::vector<float>(seen.begin(), seen.begin() + static_cast<long>(c.before.size())), c.before);
    EXPECT_EQ(left[0], c.one_buffer ? 0.5f : 0.25f);  // one buffer for both sides: the right wins
    EXPECT_EQ(right[0], c.outs[0] == 1 ? 0.25f : 0.5f);
    EXPECT_EQ(left[64], c.one_buffer ? 7.0f : 9.0f);  // past the block: untouched
    rig.processor->answer = vst::kResultFalse;
    EXPECT_FALSE(rig.proc->process(rig.in_l, rig.in_r, left, right, 64, {}, {}));
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(right[63], 0.0f);
  }
}

TEST(Proc, MapsTheRigStereoOntoOtherLayouts) {
  {
    Rig mono({1}, {1});
    ASSERT_TRUE(mono.run(32));
    ASSERT_EQ(mono.processor->seen.in_audio.size(), 1u);
    EXPECT_EQ(mono.processor->seen.in_audio[0], std::vector<float>(32, 0.125f));
    EXPECT_EQ(mono.out_l[0], 0.25f);
    EXPECT_EQ(mono.out_r[0], 0.25f);
  }
  {
    // A further bus is handed over with the channels of its arrangement, active or not, and hears
    // the rig's audio as the first does; fed to the main bus alone, it reads silence.
    Rig side({2, 2}, {2, 1});
    ASSERT_TRUE(side.run(32));
    EXPECT_EQ(side.processor->seen.in_channels, (std::vector<int>{2, 2}));
    EXPECT_EQ(side.processor->seen.out_channels, (std::vector<int>{2, 1}));
    EXPECT_EQ(side.processor->seen.in_buffers_null, (std::vector<bool>{false, false}));
    EXPECT_EQ(side.processor->seen.in_audio[0], std::vector<float>(32, 0.5f));
    EXPECT_EQ(side.processor->seen.side_audio,
              (std::vector<std::vector<float>>{std::vector<float>(32, 0.5f), std::vector<float>(32, -0.25f)}));
    EXPECT_EQ(side.out_r[0], 0.5f);
    side.proc->set_input_feed(InputFeed::main_bus);
    ASSERT_TRUE(side.run(32));
    EXPECT_EQ(side.processor->seen.side_audio, (std::vector<std::vector<float>>(2, std::vector<float>(32, 0.0f))));
    EXPECT_EQ(side.processor->seen.in_audio[0], std::vector<float>(32, 0.5f));
  }
  {
    Rig many({4}, {6});
    ASSERT_TRUE(many.run(32));
    EXPECT_EQ(many.processor->seen.in_audio[2], std::vector<float>(32, 0.0f));
    EXPECT_EQ(many.out_l[0], 0.25f);
    EXPECT_EQ(many.out_r[0], 0.5f);
  }
  {
    Rig instrument({}, {2});
    ASSERT_TRUE(instrument.run(32));
    EXPECT_EQ(instrument.processor->seen.inputs, 0);
    EXPECT_EQ(instrument.out_r[0], 0.5f);
  }
  {
    Rig silent({2}, {});
    ASSERT_TRUE(silent.run(32));
    EXPECT_EQ(silent.out_l[0], 0.0f);
    EXPECT_EQ(silent.out_r[31], 0.0f);
  }
}

TEST(Proc, NonFiniteOutputReachesTheCallerUnchanged) {
  Rig rig({2}, {2});
  rig.processor->write_value = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(rig.run(16));
  EXPECT_TRUE(std::isnan(rig.out_l[0]));
  EXPECT_TRUE(std::isnan(rig.out_r[15]));
  rig.processor->write_value = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(rig.run(16));
  EXPECT_EQ(rig.out_l[0], std::numeric_limits<float>::infinity());
  EXPECT_EQ(rig.proc->refused(), 0u);
}

TEST(Proc, ARefusedBlockIsSilentAndCounted) {
  Rig rig({2}, {2});
  rig.processor->answer = vst::kResultFalse;
  EXPECT_FALSE(rig.run(64));
  EXPECT_EQ(rig.out_l[0], 0.0f);
  EXPECT_EQ(rig.out_r[63], 0.0f);
  EXPECT_EQ(rig.out_l[64], 9.0f);
  EXPECT_EQ(rig.proc->refused(), 1u);
  EXPECT_EQ(rig.proc->processed(), 64u);
  rig.processor->answer = vst::kNotImplemented;
  EXPECT_FALSE(rig.run(64));
  EXPECT_EQ(rig.proc->refused(), 2u);
}

TEST(Proc, NotesBecomeVst3Events) {
  Rig rig({}, {2});
  ASSERT_TRUE(rig.run(128, {MidiEvent::note_on(0x12, 60, 127, 5), MidiEvent::note_on(2, 64, 0, 7),
                            MidiEvent::note_off(2, 60, 9), MidiEvent::note_on(3, 200, 64, 4000)}));
  const auto& events = rig.processor->seen.events;
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].type, vst::Event::kNoteOnEvent);
  EXPECT_EQ(events[0].flags, vst::Event::kIsLive);
  EXPECT_EQ(events[0].sampleOffset, 5);
  EXPECT_EQ(events[0].noteOn.channel, 2);  // only the low 4 bits
  EXPECT_EQ(events[0].noteOn.pitch, 60);
  EXPECT_EQ(events[0].noteOn.velocity, 1.0f);
  EXPECT_EQ(events[0].noteOn.noteId, -1);
  EXPECT_EQ(events[1].type, vst::Event::kNoteOffEvent);  // velocity 0
  EXPECT_EQ(events[1].noteOff.pitch, 64);
  EXPECT_EQ(events[1].noteOff.noteId, -1);
  EXPECT_EQ(events[2].type, vst::Event::kNoteOffEvent);
  EXPECT_EQ(events[2].sampleOffset, 9);
  EXPECT_EQ(events[3].noteOn.pitch, 200 & 127);
  EXPECT_FLOAT_EQ(events[3].noteOn.velocity, 64.0f / 127.0f);
  EXPECT_EQ(events[3].sampleOffset, 127);  // clamped into the block
  EXPECT_FALSE(rig.proc->held_notes()[2].test(60));  // released by the note-off
  EXPECT_TRUE(rig.proc->held_notes()[3].test(200 & 127));
  EXPECT_EQ(rig.proc->held_notes()[3].count(), 1u);
}

TEST(Proc, AllNotesOffReleasesNotesFromEarlierBlocks) {
  Rig rig({}, {2});
  ASSERT_TRUE(rig.run(64, {MidiEvent::note_on(0, 62, 100), MidiEvent::note_on(0, 60, 100),
                           MidiEvent::note_on(5, 40, 100)}));
  ASSERT_TRUE(rig.run(64, {MidiEvent::all_notes_off(3)}));
  const auto& events = rig.processor->seen.events;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].noteOff.channel, 0);
  EXPECT_EQ(events[0].noteOff.pitch, 60);  // lowest first
  EXPECT_EQ(events[1].noteOff.pitch, 62);
  EXPECT_EQ(events[2].noteOff.channel, 5);
  for (const auto& e : events) {
    EXPECT_EQ(e.type, vst::Event::kNoteOffEvent);
    EXPECT_EQ(e.sampleOffset, 3);
  }
  for (const auto& held : rig.proc->held_notes()) EXPECT_TRUE(held.none());
}

TEST(Proc, EventsBeyond256AreDroppedAndNoEventBusGetsNone) {
  Rig rig({}, {2});
  std::vector<MidiEvent> many;
  for (int i = 0; i < 300; ++i) many.push_back(MidiEvent::note_on(0, i % 128, 100));
  ASSERT_TRUE(rig.run(64, many));
  EXPECT_EQ(rig.processor->seen.events.size(), 256u);

  Rig effect({2}, {2}, /*events=*/false);
  ASSERT_TRUE(effect.run(64, {MidiEvent::note_on(0, 60, 100)}));
  EXPECT_FALSE(effect.processor->seen.events_given);
}

TEST(Proc, EditsAndControllersBecomeParameterChanges) {
  Rig rig({2}, {2});
  EXPECT_EQ(rig.proc->midi_param(0, 1), 100u);
  EXPECT_EQ(rig.proc->midi_param(0, 129), 101u);
  EXPECT_EQ(rig.proc->midi_param(1, 1), vst::kNoParamId);

  rig.link->edit(7, 0.1);
  rig.link->edit(8, 0.2);
  rig.link->edit(7, 0.3);  // the later edit of 7 wins, as one point
  ASSERT_TRUE(rig.run(64,
                      {MidiEvent::controller(0, 1, 127, 10), MidiEvent::pitch_bend(0, 8192, 20),
                       MidiEvent::controller(0, 2, 5), MidiEvent::controller(1, 1, 5)},
                      {}, {{9, 0.9}}));
  using Change = std::tuple<vst::ParamID, int, int, double>;
  const std::vector<Change> want = {{7, 1, 0, 0.3}, {8, 1, 0, 0.2}, {9, 1, 0, 0.9},
                                    {100, 1, 10, 1.0}, {101, 1, 20, 8192.0 / 16383.0}};
  EXPECT_EQ(rig.processor->seen.changes, want);

  // The ring was drained: the next block carries no changes.
  ASSERT_TRUE(rig.run(64));
  EXPECT_TRUE(rig.processor->seen.changes.empty());

  // More than 128 distinct parameters in a block: the rest are dropped.
  for (std::uint32_t id = 0; id < 200; ++id) rig.link->edit(id, 0.5);
  ASSERT_TRUE(rig.run(64));
  EXPECT_EQ(rig.processor->seen.changes.size(), 128u);
}

TEST(Proc, RestartForgetsHeldNotesKeepsCountsAndTakesTheNewBuses) {
  Rig rig({2}, {2});
  rig.processor->answer = vst::kResultFalse;
  ASSERT_FALSE(rig.run(64, {MidiEvent::note_on(0, 60, 100)}));
  rig.proc->restarted(44100, {1, 2}, {2});
  EXPECT_EQ(rig.proc->buses(vst::kInput).size(), 2u);
  EXPECT_EQ(rig.proc->buses(vst::kInput)[0].numChannels, 1);
  rig.processor->answer = vst::kResultOk;
  ASSERT_TRUE(rig.run(64));
  EXPECT_EQ(rig.processor->seen.in_channels, (std::vector<int>{1, 2}));
  EXPECT_EQ(rig.processor->seen.in_audio[0], std::vector<float>(64, 0.125f));
  rig.processor->answer = vst::kResultFalse;
  EXPECT_TRUE(rig.proc->held_notes()[0].none());
  EXPECT_EQ(rig.proc->sample_rate(), 44100);
  EXPECT_EQ(rig.proc->processed(), 128u);
  EXPECT_EQ(rig.proc->refused(), 1u);
}

TEST(Proc, SeveralPointsPerParameterInOffsetOrderClampedToTheBlock) {
  Rig rig({2}, {2});
  rig.link->edit(5, 0.9);  // a pending edit comes first, at 0
  const std::vector<Proc::Point> points = {{5, 0, 0.1}, {5, 31, 0.2}, {6, 0, 0.3}, {5, 63, 0.4}, {6, 500, 0.5}};
  ASSERT_TRUE(rig.proc->process_points(rig.in_l, rig.in_r, rig.out_l, rig.out_r, 64, {}, {}, points));
  using P = std::vector<std::pair<int, double>>;
  const std::vector<P> want = {{{0, 0.9}, {0, 0.1}, {31, 0.2}, {63, 0.4}}, {{0, 0.3}, {63, 0.5}}};
  EXPECT_EQ(rig.processor->seen.points, want);
  // The next plain block carries one point per change again.
  rig.link->edit(5, 0.7);
  ASSERT_TRUE(rig.run(64));
  EXPECT_EQ(rig.processor->seen.points, (std::vector<P>{{{0, 0.7}}}));
}

TEST(Proc, AFlushCallCarriesChangesAndNoSamples) {
  Rig rig({2}, {2});
  rig.link->edit(3, 0.25);
  const std::vector<Edit> extra = {{4, 0.5}};
  EXPECT_TRUE(rig.proc->flush(extra));
  EXPECT_EQ(rig.processor->seen.samples, 0);
  using Change = std::tuple<vst::ParamID, int, int, double>;
  EXPECT_EQ(rig.processor->seen.changes, (std::vector<Change>{{3, 1, 0, 0.25}, {4, 1, 0, 0.5}}));
  EXPECT_EQ(rig.proc->processed(), 0u);
  rig.processor->answer = vst::kResultFalse;
  EXPECT_FALSE(rig.proc->flush({}));
  EXPECT_EQ(rig.proc->refused(), 1u);
}

TEST(Proc, EveryBusGetsBuffers) {
  ProcParts parts;
  auto processor = vst::make_object<FakeProcessor>();
  parts.processor = processor;
  parts.link = std::make_shared<Link>();
  parts.input_channels = {1, 2};
  parts.output_channels = {2, 1};
  Proc proc(std::move(parts));
  std::vector<float> in(64, 0.5f), out_l(64), out_r(64);
  ASSERT_TRUE(proc.process(in, in, out_l, out_r, 64, {}, {}));
  EXPECT_EQ(processor->seen.in_channels, (std::vector<int>{1, 2}));
  EXPECT_EQ(processor->seen.in_buffers_null, (std::vector<bool>{false, false}));
  EXPECT_EQ(processor->seen.out_channels, (std::vector<int>{2, 1}));
  EXPECT_EQ(processor->seen.in_audio, (std::vector<std::vector<float>>{std::vector<float>(64, 0.5f)}));  // mono mix
  EXPECT_EQ(out_l[0], 0.25f);
  EXPECT_EQ(out_r[0], 0.5f);
}

}  // namespace
}  // namespace korvel::host
