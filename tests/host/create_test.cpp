// How an instance that cannot be made or set up is reported, with a factory whose
// objects fail on purpose, and that every reference it took is given back.
#include <gtest/gtest.h>

#include <cstring>

#include "host/vst3/instance.h"

namespace korvel::host {
using namespace ::korvel::host::vst3;
namespace {

namespace vst = korvel::vst3;

struct Script {
  vst::tresult create = vst::kResultOk;
  bool hand_back = false;  // a failed createInstance still gives its object
  vst::tresult initialize = vst::kResultOk;
  bool has_processor = true;
  vst::tresult setup = vst::kResultOk;
  vst::tresult activate = vst::kResultOk;
  vst::tresult get_state = vst::kResultOk;
  int terminated = 0;
  int live = 0;  // objects not yet destroyed
};

// The parts of IComponent a failing plug-in needs.
template <class... More>
class FakeComponent : public vst::Object<vst::IComponent, More...> {
 public:
  explicit FakeComponent(Script& script) : script_(script) { ++script_.live; }
  ~FakeComponent() override { --script_.live; }
  vst::tresult initialize(vst::FUnknown*) override { return script_.initialize; }
  vst::tresult terminate() override {
    ++script_.terminated;
    return vst::kResultOk;
  }
  vst::tresult getControllerClassId(vst::TUID) override { return vst::kNotImplemented; }
  vst::tresult setIoMode(vst::IoMode) override { return vst::kResultOk; }
  vst::int32 getBusCount(vst::MediaType type, vst::BusDirection) override { return type == vst::kAudio ? 1 : 0; }
  vst::tresult getBusInfo(vst::MediaType, vst::BusDirection, vst::int32, vst::BusInfo& bus) override {
    bus.channelCount = 2;
    return vst::kResultOk;
  }
  vst::tresult getRoutingInfo(vst::RoutingInfo&, vst::RoutingInfo&) override { return vst::kNotImplemented; }
  vst::tresult activateBus(vst::MediaType, vst::BusDirection, vst::int32, vst::TBool) override { return vst::kResultOk; }
  vst::tresult setActive(vst::TBool) override { return script_.activate; }
  vst::tresult setState(vst::IBStream*) override { return vst::kResultOk; }
  vst::tresult getState(vst::IBStream*) override { return script_.get_state; }

 protected:
  Script& script_;
};

class ComponentOnly final : public FakeComponent<> {
 public:
  using FakeComponent::FakeComponent;
};

class Plugin final : public FakeComponent<vst::IAudioProcessor> {
 public:
  using FakeComponent::FakeComponent;
  vst::tresult setBusArrangements(vst::SpeakerArrangement*, vst::int32, vst::SpeakerArrangement*, vst::int32) override {
    return vst::kResultOk;
  }
  vst::tresult getBusArrangement(vst::BusDirection, vst::int32, vst::SpeakerArrangement&) override { return vst::kResultFalse; }
  vst::tresult canProcessSampleSize(vst::int32) override { return vst::kResultOk; }
  vst::uint32 getLatencySamples() override { return 0; }
  vst::tresult setupProcessing(vst::ProcessSetup&) override { return script_.setup; }
  vst::tresult setProcessing(vst::TBool) override { return vst::kResultOk; }
  vst::tresult process(vst::ProcessData&) override { return vst::kResultOk; }
  vst::uint32 getTailSamples() override { return 0; }
};

constexpr vst::Uid kCid = vst::make_uid(0x11111111, 0x22222222, 0x33333333, 0x44444444);

class Factory final : public vst::Object<vst::IPluginFactory> {
 public:
  explicit Factory(Script& script) : script_(script) {}
  vst::tresult getFactoryInfo(vst::PFactoryInfo*) override { return vst::kNotImplemented; }
  vst::int32 countClasses() override { return 1; }
  vst::tresult getClassInfo(vst::int32, vst::PClassInfo* info) override {
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, kCid.bytes, 16);
    std::strcpy(info->category, vst::kVstAudioEffectClass);
    std::strcpy(info->name, "Fake");
    return vst::kResultOk;
  }
  vst::tresult createInstance(vst::FIDString, vst::FIDString iid, void** obj) override {
    *obj = nullptr;
    vst::IComponent* made = script_.has_processor ? static_cast<vst::IComponent*>(new Plugin(script_))
                                                  : static_cast<vst::IComponent*>(new ComponentOnly(script_));
    if (script_.create != vst::kResultOk) {
      if (script_.hand_back) {
        *obj = made;
        return script_.create;
      }
      made->release();
      return script_.create;
    }
    EXPECT_TRUE(vst::IComponent::iid.matches(iid));
    *obj = made;
    return vst::kResultOk;
  }

 private:
  Script& script_;
};

std::shared_ptr<const Loaded> module_of(Script& script) {
  return std::make_shared<const Loaded>(Loaded{"fake.vst3", vst::IPtr<vst::IPluginFactory>(vst::make_object<Factory>(script))});
}

Cid cid() {
  Cid c;
  std::memcpy(c.data(), kCid.bytes, 16);
  return c;
}

TEST(Create, FailuresAreNamedAndLeaveNothingBehind) {
  struct Case {
    Script script;
    std::string message;
    int terminated;
  };
  Case cases[] = {
      {{.create = vst::kResultFalse}, "Fake would not make its component (1)", 0},
      {{.create = vst::kNoInterface}, "Fake would not make its component (-1)", 0},
      {{.create = vst::kResultFalse, .hand_back = true}, "Fake would not make its component (1)", 0},
      {{.initialize = vst::kInternalError}, "Fake would not start (4)", 0},
      {{.has_processor = false}, "Fake has no audio processor", 1},
  };
  for (Case& c : cases) {
    {
      auto made = Instance::create(module_of(c.script), cid());
      ASSERT_FALSE(made.ok());
      EXPECT_EQ(made.message(), c.message);
    }
    EXPECT_EQ(c.script.terminated, c.terminated) << c.message;
    EXPECT_EQ(c.script.live, 0) << c.message;
  }
}

TEST(Create, ConfigureFailuresLeaveTheInstanceInactive) {
  struct Case {
    Script script;
    double rate;
    std::string message;
  };
  Case cases[] = {
      {{.setup = vst::kResultFalse}, 48000, "Fake would not set up at 48000 Hz (1)"},
      {{.setup = vst::kInvalidArgument}, 44100.5, "Fake would not set up at 44100.5 Hz (2)"},
      {{.activate = vst::kResultFalse}, 48000, "Fake would not become active (1)"},
  };
  for (Case& c : cases) {
    {
      auto made = Instance::create(module_of(c.script), cid());
      ASSERT_TRUE(made.ok()) << made.message();
      auto proc = (*made)->start(c.rate);
      ASSERT_FALSE(proc.ok());
      EXPECT_EQ(proc.message(), c.message);
      EXPECT_FALSE((*made)->active());
    }
    EXPECT_EQ(c.script.terminated, 1) << "end runs when the instance goes";
    EXPECT_EQ(c.script.live, 0);
  }
}

TEST(Create, AnswersOfNotImplementedAreAccepted) {
  Script script{.setup = vst::kNotImplemented, .activate = vst::kNotImplemented, .get_state = vst::kNotImplemented};
  {
    auto made = Instance::create(module_of(script), cid());
    ASSERT_TRUE(made.ok());
    auto proc = (*made)->start(48000);
    ASSERT_TRUE(proc.ok()) << proc.message();
    auto state = (*made)->state();
    ASSERT_TRUE(state.ok());
    EXPECT_EQ(state->size(), 12u);
    (*made)->end();
    EXPECT_EQ(script.terminated, 1);
  }
  EXPECT_EQ(script.terminated, 1);
  EXPECT_EQ(script.live, 0);

  Script refusing{.get_state = vst::kResultFalse};
  auto made = Instance::create(module_of(refusing), cid());
  ASSERT_TRUE(made.ok());
  EXPECT_EQ((*made)->state().message(), "Fake would not give its state (1)");
  EXPECT_EQ((*made)->component_state().message(), "Fake would not give its state (1)");
}

}  // namespace
}  // namespace korvel::host
