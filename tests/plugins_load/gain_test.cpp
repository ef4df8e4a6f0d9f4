// Gain.vst3 through its own interfaces: the audio, the meter, the parameters, both
// states and the messages between processor and controller.
#include <gtest/gtest.h>

#include <cmath>

#include "plugins_load/harness.h"

namespace korvel::plugtest {
namespace {

const v::Uid kProcessor = v::make_uid(0x4B52564C, 0x4741494E, 0x50524F43, 0x00000001);
const v::Uid kController = v::make_uid(0x4B52564C, 0x4741494E, 0x4354524C, 0x00000001);
enum : v::ParamID { kGain = 10, kMix = 11, kMode = 12, kMeter = 13, kTrim = 14, kConnected = 15 };

double gain_normalized(double db) { return (db + 60.0) / 72.0; }

class GainTest : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = open_module("Gain");
        ASSERT_TRUE(module_.factory);
        component_ = make<v::IComponent>(module_.factory.get(), kProcessor);
        ASSERT_TRUE(component_);
        ASSERT_EQ(component_->initialize(host_.get()->unknown()), v::kResultOk);
        processor_ = v::query<v::IAudioProcessor>(component_);
        ASSERT_TRUE(processor_);
        start(component_.get(), processor_.get(), 48000.0);
    }
    void TearDown() override {
        if (component_) {
            component_->setActive(false);
            component_->terminate();
        }
    }

    Block tone_block(int n = 64) {
        Block b(n);
        for (int i = 0; i < n; ++i) {
            b.in[0][0][static_cast<std::size_t>(i)] = 0.25f * static_cast<float>(std::sin(0.3 * i));
            b.in[0][1][static_cast<std::size_t>(i)] = -0.2f * static_cast<float>(std::cos(0.2 * i));
        }
        return b;
    }

    v::IPtr<v::IEditController> new_controller() {
        auto controller = make<v::IEditController>(module_.factory.get(), kController);
        EXPECT_TRUE(controller);
        if (controller) {
            EXPECT_EQ(controller->initialize(host_.get()->unknown()), v::kResultOk);
        }
        return controller;
    }

    Module module_;
    v::IPtr<HostApp> host_ = v::make_object<HostApp>();
    v::IPtr<v::IComponent> component_;
    v::IPtr<v::IAudioProcessor> processor_;
};

TEST_F(GainTest, OutputIsTheFunctionOfGainMixModeAndTrim) {
    struct Case {
        const char* what;
        std::vector<std::pair<v::ParamID, double>> changes;
        double (*expected)(double);
    };
    const Case cases[] = {
        {"defaults pass the input through", {}, [](double x) { return x; }},
        {"-6.0206 dB halves", {{kGain, gain_normalized(-6.0205999)}}, [](double x) { return 0.5 * x; }},
        {"a dry mix ignores the gain", {{kGain, 0.0}, {kMix, 0.0}}, [](double x) { return x; }},
        {"half mix", {{kGain, 0.0}, {kMix, 0.5}}, [](double x) { return 0.5 * x + 0.5 * 0.001 * x; }},
        {"invert", {{kMode, 1.0}}, [](double x) { return -x; }},
        {"warm at +12 dB", {{kMode, 0.5}, {kGain, 1.0}}, [](double x) { return std::tanh(std::pow(10.0, 0.6) * x); }},
        {"hidden trim at -12 dB", {{kTrim, 0.0}}, [](double x) { return std::pow(10.0, -0.6) * x; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the defaults, then the case's changes, in one block.
        Block b = tone_block();
        b.changes = {{kGain, gain_normalized(0.0)}, {kMix, 1.0}, {kMode, 0.0}, {kTrim, 0.5}};
        for (auto& change : c.changes) b.changes.push_back(change);
        ASSERT_EQ(b.run(processor_.get()), v::kResultOk);
        for (int ch = 0; ch < 2; ++ch) {
            for (int i = 0; i < b.frames; ++i) {
                const double x = b.in[0][ch][static_cast<std::size_t>(i)];
                ASSERT_NEAR(b.out[ch][static_cast<std::size_t>(i)], c.expected(x), 1e-6) << "channel " << ch << " sample " << i;
            }
        }
    }
}

TEST_F(GainTest, MeterGoesIntoTheOutputChangesAsTheBlockPeak) {
    Block b = tone_block();
    b.changes = {{kGain, gain_normalized(-6.0205999)}};
    ASSERT_EQ(b.run(processor_.get()), v::kResultOk);
    double peak = 0.0;
    for (auto& channel : b.out) {
        for (float s : channel) peak = std::max(peak, std::fabs(static_cast<double>(s)));
    }
    ASSERT_EQ(b.written.size(), 1u);
    EXPECT_EQ(b.written[0].first, kMeter);
    EXPECT_NEAR(b.written[0].second, peak, 1e-9);
    EXPECT_GT(peak, 0.1);
}

TEST_F(GainTest, ReportsAStereoEffectWithNoLatencyOrTail) {
    v::BusInfo bus{};
    EXPECT_EQ(component_->getBusCount(v::kAudio, v::kInput), 1);
    EXPECT_EQ(component_->getBusCount(v::kAudio, v::kOutput), 1);
    EXPECT_EQ(component_->getBusCount(v::kEvent, v::kInput), 0);
    ASSERT_EQ(component_->getBusInfo(v::kAudio, v::kOutput, 0, bus), v::kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_NE(component_->getBusInfo(v::kAudio, v::kOutput, 1, bus), v::kResultOk);
    v::SpeakerArrangement stereo = v::kArrStereo;
    v::SpeakerArrangement mono = v::kArrMono;
    EXPECT_EQ(processor_->setBusArrangements(&stereo, 1, &stereo, 1), v::kResultOk);
    EXPECT_EQ(processor_->setBusArrangements(&mono, 1, &mono, 1), v::kResultFalse);
    EXPECT_EQ(processor_->canProcessSampleSize(v::kSample32), v::kResultOk);
    EXPECT_EQ(processor_->canProcessSampleSize(v::kSample64), v::kResultFalse);
    EXPECT_EQ(processor_->getLatencySamples(), 0u);
    EXPECT_EQ(processor_->getTailSamples(), 0u);
    v::TUID id{};
    ASSERT_EQ(component_->getControllerClassId(id), v::kResultOk);
    EXPECT_TRUE(kController.matches(id));
}

TEST_F(GainTest, StatesRoundTripExactlyAndForeignOnesAreRefused) {
    Block b = tone_block();
    b.changes = {{kGain, 0.123456789}, {kMix, 0.75}, {kMode, 0.5}, {kTrim, 0.3}};
    ASSERT_EQ(b.run(processor_.get()), v::kResultOk);
    std::vector<unsigned char> saved;
    ASSERT_TRUE(state_of(component_.get(), saved));
    EXPECT_EQ(saved.size(), 40u);

    auto other = make<v::IComponent>(module_.factory.get(), kProcessor);
    ASSERT_TRUE(other);
    auto stream = v::make_object<MemStream>(saved);
    ASSERT_EQ(other->setState(stream.get()), v::kResultOk);
    std::vector<unsigned char> again;
    ASSERT_TRUE(state_of(other.get(), again));
    EXPECT_EQ(again, saved);

    auto controller = new_controller();
    ASSERT_TRUE(controller);
    auto for_controller = v::make_object<MemStream>(saved);
    ASSERT_EQ(controller->setComponentState(for_controller.get()), v::kResultOk);
    EXPECT_EQ(controller->getParamNormalized(kGain), 0.123456789);
    EXPECT_EQ(controller->getParamNormalized(kMix), 0.75);
    EXPECT_EQ(controller->getParamNormalized(kMode), 0.5);
    EXPECT_EQ(controller->getParamNormalized(kTrim), 0.3);

    std::vector<unsigned char> controller_state;
    ASSERT_TRUE(state_of(controller.get(), controller_state));
    auto second = new_controller();
    auto controller_stream = v::make_object<MemStream>(controller_state);
    ASSERT_EQ(second->setState(controller_stream.get()), v::kResultOk);
    std::vector<unsigned char> controller_again;
    ASSERT_TRUE(state_of(second.get(), controller_again));
    EXPECT_EQ(controller_again, controller_state);

    // A truncated state, another layout, and the controller's state given to the
    // processor change nothing.
    for (auto bad : {std::vector<unsigned char>(saved.begin(), saved.end() - 1), std::vector<unsigned char>{'K', 'S', 'Y', '1'},
                     controller_state}) {
        auto bad_stream = v::make_object<MemStream>(bad);
        EXPECT_EQ(other->setState(bad_stream.get()), v::kResultFalse);
    }
    ASSERT_TRUE(state_of(other.get(), again));
    EXPECT_EQ(again, saved);
    controller->terminate();
    second->terminate();
}

TEST_F(GainTest, ParametersDescribeThemselvesAndReadTheirTexts) {
    auto controller = new_controller();
    ASSERT_TRUE(controller);
    ASSERT_EQ(controller->getParameterCount(), 6);
    using PI = v::ParameterInfo;
    const std::pair<v::ParamID, v::int32> expected[] = {
        {kGain, PI::kCanAutomate},   {kMix, PI::kCanAutomate},
        {kMode, PI::kCanAutomate | PI::kIsList}, {kMeter, PI::kIsReadOnly},
        {kTrim, PI::kCanAutomate | PI::kIsHidden}, {kConnected, PI::kIsReadOnly | PI::kIsHidden},
    };
    for (int i = 0; i < 6; ++i) {
        PI info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), v::kResultOk);
        EXPECT_EQ(info.id, expected[i].first);
        EXPECT_EQ(info.flags, expected[i].second);
        EXPECT_EQ(info.stepCount, info.id == kMode ? 2 : (info.id == kConnected ? 1 : 0));
        EXPECT_EQ(controller->getParamNormalized(info.id), info.defaultNormalizedValue);
    }
    PI none{};
    EXPECT_NE(controller->getParameterInfo(6, none), v::kResultOk);

    EXPECT_EQ(text_of(controller.get(), kGain, gain_normalized(0.0)), "0.00 dB");
    EXPECT_EQ(text_of(controller.get(), kGain, 0.0), "-60.00 dB");
    EXPECT_EQ(text_of(controller.get(), kMix, 0.5), "50.0 %");
    EXPECT_EQ(text_of(controller.get(), kMode, 0.5), "Warm");
    EXPECT_EQ(text_of(controller.get(), kMeter, 0.0), "-inf dB");
    EXPECT_EQ(text_of(controller.get(), kMeter, 0.5), "-6.0 dB");
    EXPECT_EQ(text_of(controller.get(), 99, 0.5), "<refused>");

    struct Read {
        v::ParamID id;
        std::u16string text;
        v::tresult answer;
        double value;
    };
    const Read reads[] = {
        {kGain, u"-6 dB", v::kResultOk, gain_normalized(-6.0)},
        {kGain, u" 12", v::kResultOk, 1.0},
        {kGain, u"99 dB", v::kResultOk, 1.0},
        {kGain, u"loud", v::kResultFalse, 0.0},
        {kMix, u"25 %", v::kResultOk, 0.25},
        {kMode, u"invert", v::kResultOk, 1.0},
        {kMode, u"Fuzz", v::kResultFalse, 0.0},
    };
    for (const Read& r : reads) {
        std::u16string text = r.text;
        double value = -1.0;
        EXPECT_EQ(controller->getParamValueByString(r.id, text.data(), value), r.answer);
        if (r.answer == v::kResultOk) {
            EXPECT_NEAR(value, r.value, 1e-12);
        }
    }
    EXPECT_EQ(controller->setParamNormalized(kGain, std::nan("")), v::kInvalidArgument);
    EXPECT_EQ(controller->setParamNormalized(kGain, 1.5), v::kResultOk);
    EXPECT_EQ(controller->getParamNormalized(kGain), 1.0);
    EXPECT_EQ(controller->normalizedParamToPlain(kGain, 1.0), 12.0);
    EXPECT_EQ(controller->plainParamToNormalized(kMix, 50.0), 0.5);
    EXPECT_EQ(controller->createView("no such view"), nullptr);
    controller->terminate();
}

TEST_F(GainTest, ProcessorAndControllerGreetEachOtherWhenConnected) {
    auto controller = new_controller();
    ASSERT_TRUE(controller);
    auto component_point = v::query<v::IConnectionPoint>(component_);
    auto controller_point = v::query<v::IConnectionPoint>(controller);
    ASSERT_TRUE(component_point && controller_point);
    EXPECT_EQ(controller->getParamNormalized(kConnected), 0.0);

    ASSERT_EQ(component_point->connect(controller_point.get()), v::kResultOk);
    ASSERT_EQ(controller_point->connect(component_point.get()), v::kResultOk);
    EXPECT_EQ(controller->getParamNormalized(kConnected), 1.0);
    EXPECT_EQ(text_of(controller.get(), kConnected, 1.0), "yes");
    // ready, hello, and the ready that answers the hello
    EXPECT_EQ(host_->messages_made(), 3);
    EXPECT_EQ(component_point->connect(controller_point.get()), v::kResultFalse);

    EXPECT_EQ(component_point->disconnect(controller_point.get()), v::kResultOk);
    EXPECT_EQ(controller_point->disconnect(component_point.get()), v::kResultOk);
    EXPECT_EQ(component_point->disconnect(controller_point.get()), v::kInvalidArgument);
    EXPECT_EQ(component_point->notify(nullptr), v::kInvalidArgument);
    controller->terminate();
}

TEST_F(GainTest, ConnectingTheControllerFirstStillDeliversTheReadyMessage) {
    auto controller = new_controller();
    ASSERT_TRUE(controller);
    auto component_point = v::query<v::IConnectionPoint>(component_);
    auto controller_point = v::query<v::IConnectionPoint>(controller);
    ASSERT_EQ(controller_point->connect(component_point.get()), v::kResultOk);
    EXPECT_EQ(controller->getParamNormalized(kConnected), 0.0);
    ASSERT_EQ(component_point->connect(controller_point.get()), v::kResultOk);
    EXPECT_EQ(controller->getParamNormalized(kConnected), 1.0);
    // terminate without disconnect lets both go (no cycle left for the leak checker)
    controller->terminate();
}

}  // namespace
}  // namespace korvel::plugtest
