// Synth.vst3 through its own interfaces: voices, releases, the MIDI mapping, its
// determinism and its state.
#include <gtest/gtest.h>

#include <cmath>

#include "plugins_load/harness.h"

namespace korvel::plugtest {
namespace {

const v::Uid kSynth = v::make_uid(0x4B52564C, 0x53594E54, 0x50524F43, 0x00000001);
enum : v::ParamID { kVolume = 20, kMod = 21, kBend = 22, kRelease = 23, kAllNotesOff = 24 };

struct Instance {
    v::IPtr<v::IComponent> component;
    v::IPtr<v::IAudioProcessor> processor;
    v::IPtr<v::IEditController> controller;
};

class SynthTest : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = open_module("Synth");
        ASSERT_TRUE(module_.factory);
    }
    void TearDown() override {
        for (auto& s : made_) {
            s.component->setActive(false);
            s.component->terminate();
        }
    }

    Instance fresh() {
        Instance s;
        s.component = make<v::IComponent>(module_.factory.get(), kSynth);
        EXPECT_TRUE(s.component);
        if (!s.component) return s;
        EXPECT_EQ(s.component->initialize(nullptr), v::kResultOk);
        s.processor = v::query<v::IAudioProcessor>(s.component);
        s.controller = v::query<v::IEditController>(s.component);
        EXPECT_TRUE(s.processor && s.controller);
        start(s.component.get(), s.processor.get(), 48000.0);
        made_.push_back(s);
        return s;
    }

    static Block block(int n = 512) { return Block(n, {}, 2); }

    static double peak(const Block& b, int from = 0) {
        double p = 0.0;
        for (auto& channel : b.out) {
            for (std::size_t i = static_cast<std::size_t>(from); i < channel.size(); ++i) {
                p = std::max(p, std::fabs(static_cast<double>(channel[i])));
            }
        }
        return p;
    }

    Module module_;
    std::vector<Instance> made_;
};

TEST_F(SynthTest, IsAnInstrumentThatIsItsOwnController) {
    Instance s = fresh();
    ASSERT_TRUE(s.component);
    EXPECT_EQ(s.component->getBusCount(v::kAudio, v::kInput), 0);
    EXPECT_EQ(s.component->getBusCount(v::kAudio, v::kOutput), 1);
    EXPECT_EQ(s.component->getBusCount(v::kEvent, v::kInput), 1);
    v::BusInfo bus{};
    ASSERT_EQ(s.component->getBusInfo(v::kAudio, v::kOutput, 0, bus), v::kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    v::TUID id{};
    EXPECT_EQ(s.component->getControllerClassId(id), v::kNotImplemented);
    v::SpeakerArrangement stereo = v::kArrStereo;
    EXPECT_EQ(s.processor->setBusArrangements(nullptr, 0, &stereo, 1), v::kResultOk);
    EXPECT_EQ(s.processor->setBusArrangements(&stereo, 1, &stereo, 1), v::kResultFalse);
    EXPECT_EQ(s.controller->getParameterCount(), 5);
}

TEST_F(SynthTest, AHeldNoteSoundsAtItsPitchAndItsNoteOffSilencesIt) {
    Instance s = fresh();
    Block b = block(1024);
    b.events = {note_on(69, 1.0f, 100)};
    ASSERT_EQ(b.run(s.processor.get()), v::kResultOk);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(b.out[0][static_cast<std::size_t>(i)], 0.0f) << "before its offset";
    EXPECT_GT(peak(b), 0.1);
    EXPECT_EQ(b.out[0], b.out[1]);

    // 440 Hz: about 88 sign changes in 0.1 s.
    int changes = 0;
    float last = b.out[0][1023];
    for (int k = 0; k < 5; ++k) {
        Block more = block(960);
        ASSERT_EQ(more.run(s.processor.get()), v::kResultOk);
        for (float x : more.out[0]) {
            if ((x > 0) != (last > 0)) ++changes;
            last = x;
        }
    }
    EXPECT_NEAR(changes, 88, 2);

    Block off = block();
    off.events = {note_off(69)};
    ASSERT_EQ(off.run(s.processor.get()), v::kResultOk);  // 10 ms release: 480 samples
    EXPECT_EQ(peak(off, 481), 0.0);
    Block after = block();
    ASSERT_EQ(after.run(s.processor.get()), v::kResultOk);
    EXPECT_EQ(peak(after), 0.0);
}

TEST_F(SynthTest, AllNotesOffThroughItsParameterAndVelocityZeroRelease) {
    Instance s = fresh();
    Block chord = block();
    chord.events = {note_on(60, 0.8f), note_on(64, 0.8f), note_on(67, 0.8f)};
    ASSERT_EQ(chord.run(s.processor.get()), v::kResultOk);
    EXPECT_GT(peak(chord), 0.1);

    Block one_off = block();
    one_off.events = {note_on(60, 0.0f)};
    ASSERT_EQ(one_off.run(s.processor.get()), v::kResultOk);
    EXPECT_GT(peak(one_off, 500), 0.01) << "two notes still sound";

    Block all_off = block();
    all_off.changes = {{kAllNotesOff, 0.0}};
    ASSERT_EQ(all_off.run(s.processor.get()), v::kResultOk);
    EXPECT_EQ(peak(all_off, 481), 0.0);
}

TEST_F(SynthTest, MapsModWheelPitchBendAndAllNotesOff) {
    Instance s = fresh();
    auto mapping = v::query<v::IMidiMapping>(s.component);
    ASSERT_TRUE(mapping);
    struct Case {
        v::int32 bus;
        v::int16 channel;
        v::CtrlNumber controller;
        v::tresult answer;
        v::ParamID id;
    };
    const Case cases[] = {
        {0, 0, v::kCtrlModWheel, v::kResultOk, kMod},     {0, 15, v::kPitchBend, v::kResultOk, kBend},
        {0, 3, v::kCtrlAllNotesOff, v::kResultOk, kAllNotesOff}, {0, 0, v::kCtrlVolume, v::kResultFalse, 0},
        {0, 0, v::kAfterTouch, v::kResultFalse, 0},       {1, 0, v::kCtrlModWheel, v::kResultFalse, 0},
        {0, 16, v::kCtrlModWheel, v::kResultFalse, 0},
    };
    for (const Case& c : cases) {
        v::ParamID id = 0;
        EXPECT_EQ(mapping->getMidiControllerAssignment(c.bus, c.channel, c.controller, id), c.answer)
            << "controller " << c.controller << " channel " << c.channel;
        if (c.answer == v::kResultOk) {
            EXPECT_EQ(id, c.id);
        }
    }
}

TEST_F(SynthTest, FreshInstancesRenderTheSameAudio) {
    std::vector<float> renders[2];
    for (auto& render : renders) {
        Instance s = fresh();
        for (int k = 0; k < 20; ++k) {
            Block b = block();
            if (k == 0) {
                b.events = {note_on(60, 0.8f), note_on(67, 0.6f, 17)};
                b.changes = {{kMod, 0.8}, {kBend, 0.7}};
            }
            if (k == 12) b.events = {note_off(60, 5)};
            ASSERT_EQ(b.run(s.processor.get()), v::kResultOk);
            render.insert(render.end(), b.out[0].begin(), b.out[0].end());
        }
    }
    EXPECT_EQ(renders[0], renders[1]);
}

TEST_F(SynthTest, StateRoundTripsAndSetsTheControllerToo) {
    Instance s = fresh();
    Block b = block(32);
    b.changes = {{kVolume, 0.3}, {kMod, 0.7}, {kBend, 0.2}, {kRelease, 0.9}};
    ASSERT_EQ(b.run(s.processor.get()), v::kResultOk);
    EXPECT_EQ(s.controller->getParamNormalized(kMod), 0.7);
    std::vector<unsigned char> saved;
    ASSERT_TRUE(state_of(s.component.get(), saved));
    std::vector<unsigned char> as_controller;
    ASSERT_TRUE(state_of(s.controller.get(), as_controller));
    EXPECT_EQ(as_controller, saved);

    Instance other = fresh();
    auto stream = v::make_object<MemStream>(saved);
    ASSERT_EQ(other.component->setState(stream.get()), v::kResultOk);
    EXPECT_EQ(other.controller->getParamNormalized(kVolume), 0.3);
    EXPECT_EQ(other.controller->getParamNormalized(kRelease), 0.9);
    std::vector<unsigned char> again;
    ASSERT_TRUE(state_of(other.component.get(), again));
    EXPECT_EQ(again, saved);

    auto foreign = v::make_object<MemStream>(std::vector<unsigned char>{'K', 'G', 'N', '1', 1, 0, 0, 0});
    EXPECT_EQ(other.component->setState(foreign.get()), v::kResultFalse);
    EXPECT_EQ(other.controller->getParamNormalized(kVolume), 0.3);
}

}  // namespace
}  // namespace korvel::plugtest
