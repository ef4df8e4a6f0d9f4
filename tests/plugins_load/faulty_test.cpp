// Faulty.vst3 in each FAULTY_MODE: the fault shows itself through the plug-in's own
// interfaces, and without a mode it is an exact pass-through.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>

#include "plugins_load/harness.h"

namespace korvel::plugtest {
namespace {

const v::Uid kProcessor = v::make_uid(0x4B52564C, 0x4641554C, 0x50524F43, 0x00000001);
const v::Uid kController = v::make_uid(0x4B52564C, 0x4641554C, 0x4354524C, 0x00000001);
constexpr v::ParamID kTrim = 1;

struct Instance {
    v::IPtr<v::IComponent> component;
    v::IPtr<v::IAudioProcessor> processor;
};

class FaultyTest : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = open_module("Faulty");
        ASSERT_TRUE(module_.factory);
    }
    void TearDown() override {
        for (auto& s : made_) {
            s.component->setActive(false);
            s.component->terminate();
        }
    }

    // An instance made (and started) under FAULTY_MODE = mode.
    Instance fresh(const char* mode) {
        FaultyMode set(mode);
        Instance s;
        s.component = make<v::IComponent>(module_.factory.get(), kProcessor);
        EXPECT_TRUE(s.component);
        if (!s.component) return s;
        EXPECT_EQ(s.component->initialize(nullptr), v::kResultOk);
        s.processor = v::query<v::IAudioProcessor>(s.component);
        start(s.component.get(), s.processor.get(), 48000.0);
        made_.push_back(s);
        return s;
    }

    static Block tone(int n = 256, std::vector<int> inputs = {2}, int outputs = 2) {
        Block b(n, std::move(inputs), outputs);
        for (auto& bus : b.in) {
            for (std::size_t c = 0; c < bus.size(); ++c) {
                for (int i = 0; i < n; ++i) {
                    bus[c][static_cast<std::size_t>(i)] = 0.25f * static_cast<float>(std::sin(0.05 * i + c));
                }
            }
        }
        return b;
    }

    Module module_;
    std::vector<Instance> made_;
};

TEST_F(FaultyTest, OutputFaultsChangeThePassThroughAsNamed) {
    struct Case {
        const char* mode;
        // expected output of input x at sample i of n; NaN means a NaN is expected
        float (*expected)(float x, int i, int n);
    };
    const Case cases[] = {
        {nullptr, [](float x, int, int) { return x; }},
        {"", [](float x, int, int) { return x; }},
        {"NaN", [](float x, int, int) { return x; }},       // not a mode: plays as a pass-through
        {"burn=abc", [](float x, int, int) { return x; }},  // likewise
        {"burn=0", [](float x, int, int) { return x; }},
        {"dc", [](float x, int, int) { return static_cast<float>(static_cast<double>(x) + 0.1); }},
        {"nan", [](float x, int i, int n) { return i == n / 2 ? std::nanf("") : x; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode == nullptr ? "no FAULTY_MODE" : c.mode);
        Instance s = fresh(c.mode);
        ASSERT_TRUE(s.processor);
        Block b = tone();
        ASSERT_EQ(b.run(s.processor.get()), v::kResultOk);
        for (int ch = 0; ch < 2; ++ch) {
            for (int i = 0; i < b.frames; ++i) {
                const float want = c.expected(b.in[0][ch][static_cast<std::size_t>(i)], i, b.frames);
                const float got = b.out[ch][static_cast<std::size_t>(i)];
                if (std::isnan(want)) {
                    ASSERT_TRUE(std::isnan(got)) << "channel " << ch << " sample " << i;
                } else {
                    ASSERT_EQ(got, want) << "channel " << ch << " sample " << i;
                }
            }
        }
    }
}

TEST_F(FaultyTest, NoiseIsSmallAndDiffersBetweenInstances) {
    Block first = tone();
    Block second = tone();
    ASSERT_EQ(first.run(fresh("noise").processor.get()), v::kResultOk);
    ASSERT_EQ(second.run(fresh("noise").processor.get()), v::kResultOk);
    for (std::size_t i = 0; i < first.out[0].size(); ++i) {
        ASSERT_LE(std::fabs(first.out[0][i] - first.in[0][0][i]), 0.0010001f);
    }
    EXPECT_NE(first.out[0], first.in[0][0]);
    EXPECT_NE(first.out[0], second.out[0]);
}

TEST_F(FaultyTest, RefusesEveryThirdBlockCountedFromActivation) {
    Instance s = fresh("refuse");
    std::vector<v::tresult> answers;
    for (int k = 0; k < 7; ++k) {
        Block b = tone(64);
        answers.push_back(b.run(s.processor.get()));
    }
    const std::vector<v::tresult> pattern = {0, 0, 1, 0, 0, 1, 0};
    EXPECT_EQ(answers, pattern);
    s.component->setActive(false);
    s.component->setActive(true);
    answers.clear();
    for (int k = 0; k < 3; ++k) {
        Block b = tone(64);
        answers.push_back(b.run(s.processor.get()));
    }
    EXPECT_EQ(answers, std::vector<v::tresult>({0, 0, 1}));
}

TEST_F(FaultyTest, MonoAndSidechainLayouts) {
    Instance mono = fresh("mono");
    v::BusInfo bus{};
    ASSERT_EQ(mono.component->getBusCount(v::kAudio, v::kInput), 1);
    ASSERT_EQ(mono.component->getBusInfo(v::kAudio, v::kInput, 0, bus), v::kResultOk);
    EXPECT_EQ(bus.channelCount, 1);
    ASSERT_EQ(mono.component->getBusInfo(v::kAudio, v::kOutput, 0, bus), v::kResultOk);
    EXPECT_EQ(bus.channelCount, 1);
    v::SpeakerArrangement arrangement = 0;
    ASSERT_EQ(mono.processor->getBusArrangement(v::kOutput, 0, arrangement), v::kResultOk);
    EXPECT_EQ(arrangement, v::kArrMono);
    Block m = tone(128, {1}, 1);
    ASSERT_EQ(m.run(mono.processor.get()), v::kResultOk);
    EXPECT_EQ(m.out[0], m.in[0][0]);

    Instance side = fresh("sidechain");
    ASSERT_EQ(side.component->getBusCount(v::kAudio, v::kInput), 2);
    ASSERT_EQ(side.component->getBusInfo(v::kAudio, v::kInput, 1, bus), v::kResultOk);
    EXPECT_EQ(bus.busType, v::kAux);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.flags & v::BusInfo::kDefaultActive, 0u);
    v::SpeakerArrangement ins[2] = {v::kArrStereo, v::kArrStereo};
    v::SpeakerArrangement out = v::kArrStereo;
    EXPECT_EQ(side.processor->setBusArrangements(ins, 2, &out, 1), v::kResultOk);
    EXPECT_EQ(side.processor->setBusArrangements(ins, 1, &out, 1), v::kResultFalse);
    // The host leaves the side-chain bus off: 0 channels, no buffers.
    Block s = tone(128, {2, 0}, 2);
    ASSERT_EQ(s.run(side.processor.get()), v::kResultOk);
    EXPECT_EQ(s.out[0], s.in[0][0]);
    EXPECT_EQ(s.out[1], s.in[0][1]);
}

TEST_F(FaultyTest, NoControllerMeansItsClassCannotBeMade) {
    Instance s = fresh("no-controller");
    v::TUID id{};
    ASSERT_EQ(s.component->getControllerClassId(id), v::kResultOk);
    EXPECT_TRUE(kController.matches(id));
    {
        FaultyMode set("no-controller");
        EXPECT_FALSE(make<v::IEditController>(module_.factory.get(), kController));
    }
    EXPECT_TRUE(make<v::IEditController>(module_.factory.get(), kController));
}

TEST_F(FaultyTest, StateLossAnswersSuccessButKeepsNothing) {
    std::vector<unsigned char> saved;
    {
        Instance source = fresh(nullptr);
        Block b = tone(16);
        b.changes = {{kTrim, 0.8}};
        ASSERT_EQ(b.run(source.processor.get()), v::kResultOk);
        ASSERT_TRUE(state_of(source.component.get(), saved));
    }
    for (const char* mode : {static_cast<const char*>(nullptr), "state-loss"}) {
        SCOPED_TRACE(mode == nullptr ? "no FAULTY_MODE" : mode);
        const bool lossy = mode != nullptr;
        Instance s = fresh(mode);
        auto stream = v::make_object<MemStream>(saved);
        ASSERT_EQ(s.component->setState(stream.get()), v::kResultOk);
        std::vector<unsigned char> now;
        ASSERT_TRUE(state_of(s.component.get(), now));
        EXPECT_EQ(now == saved, !lossy);

        FaultyMode set(mode);
        auto controller = make<v::IEditController>(module_.factory.get(), kController);
        ASSERT_TRUE(controller);
        auto for_controller = v::make_object<MemStream>(saved);
        ASSERT_EQ(controller->setComponentState(for_controller.get()), v::kResultOk);
        EXPECT_EQ(controller->getParamNormalized(kTrim), lossy ? 0.5 : 0.8);
    }
}

TEST_F(FaultyTest, DenormalModeLeavesItsFeedbackInTheDenormalRange) {
    Instance s = fresh("denormal");
    Block sound = tone(1024);
    ASSERT_EQ(sound.run(s.processor.get()), v::kResultOk);
    EXPECT_NE(sound.out[0], sound.in[0][0]) << "the feedback path adds to the signal";
    for (int k = 0; k < 12; ++k) {
        Block silence(1024);
        ASSERT_EQ(silence.run(s.processor.get()), v::kResultOk);
        if (k < 10) continue;
        // Long after the sound, every output sample is a denormal, never zero.
        for (float x : silence.out[0]) ASSERT_EQ(std::fpclassify(x), FP_SUBNORMAL) << x;
    }
}

using FaultyDeathTest = FaultyTest;

TEST_F(FaultyDeathTest, CrashModesDieBySegmentationFault) {
    EXPECT_EXIT(
        {
            FaultyMode set("crash-load");
            module_.entry(module_.handle);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(
        {
            FaultyMode set("crash-create");
            make<v::IComponent>(module_.factory.get(), kProcessor);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
}  // namespace korvel::plugtest
