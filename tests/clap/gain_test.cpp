// Gain.clap driven through korvel's CLAP declarations, as a host drives it: its parameters
// and their texts, a block with a parameter event inside it, and its state, which is the VST3
// Gain's state byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/clap/module.h"

namespace korvel::host {
using namespace ::korvel::host::clap;
namespace {

namespace fs = std::filesystem;

const void* no_extension(const clap::Host*, const char*) { return nullptr; }
void no_request(const clap::Host*) {}
const clap::Host kHost = {clap::kVersion, nullptr, "korvel test", "korvel", "", "1.0",
                          no_extension,   no_request, no_request, no_request};

// The events of one call, and the ones the plug-in sends back.
struct Events {
  std::vector<const clap::EventHeader*> in;
  std::vector<clap::EventParamValue> out;
  clap::InputEvents input{this, [](const clap::InputEvents* list) {
                            return static_cast<clap::uint32_t>(static_cast<Events*>(list->ctx)->in.size());
                          },
                          [](const clap::InputEvents* list, clap::uint32_t i) {
                            return static_cast<Events*>(list->ctx)->in[i];
                          }};
  clap::OutputEvents output{this, [](const clap::OutputEvents* list, const clap::EventHeader* event) {
                              if (event->type != clap::kEventParamValue) return false;
                              clap::EventParamValue copy;
                              std::memcpy(&copy, event, sizeof copy);
                              static_cast<Events*>(list->ctx)->out.push_back(copy);
                              return true;
                            }};
};

// Bytes written whole; read back at most `chunk` at a time, as a stream may.
struct Bytes {
  std::vector<unsigned char> data;
  std::size_t at = 0;
  std::size_t chunk = 1 << 20;
  clap::OStream writer{this, [](const clap::OStream* s, const void* buffer, clap::uint64_t size) {
                         auto& self = *static_cast<Bytes*>(s->ctx);
                         const auto* b = static_cast<const unsigned char*>(buffer);
                         self.data.insert(self.data.end(), b, b + size);
                         return static_cast<clap::int64_t>(size);
                       }};
  clap::IStream reader{this, [](const clap::IStream* s, void* buffer, clap::uint64_t size) {
                         auto& self = *static_cast<Bytes*>(s->ctx);
                         const std::size_t n = std::min<std::size_t>({size, self.chunk, self.data.size() - self.at});
                         std::memcpy(buffer, self.data.data() + self.at, n);
                         self.at += n;
                         return static_cast<clap::int64_t>(n);
                       }};
};

class ClapGain : public ::testing::Test {
 protected:
  void SetUp() override {
    auto module = load_clap(fs::path(KORVEL_FIXTURES) / "Gain.clap");
    ASSERT_TRUE(module.ok()) << module.message();
    module_ = *module;
    plugin_ = make();
    ASSERT_NE(plugin_, nullptr);
  }
  void TearDown() override {
    for (const clap::Plugin* plugin : made_) plugin->destroy(plugin);
  }

  const clap::Plugin* make() {
    const clap::Plugin* plugin = module_->factory->create_plugin(module_->factory, &kHost, "dev.korvel.gain");
    if (plugin == nullptr || !plugin->init(plugin)) return nullptr;
    made_.push_back(plugin);
    return plugin;
  }
  template <class Ext>
  const Ext& ext(const clap::Plugin* plugin, const char* id) {
    const void* found = plugin->get_extension(plugin, id);
    EXPECT_NE(found, nullptr) << id;
    return *static_cast<const Ext*>(found);
  }

  std::shared_ptr<const ClapModule> module_;
  const clap::Plugin* plugin_ = nullptr;
  std::vector<const clap::Plugin*> made_;
};

TEST_F(ClapGain, ParametersAreTheVst3GainsInPlainRanges) {
  const auto& params = ext<clap::PluginParams>(plugin_, clap::kExtParams);
  ASSERT_EQ(params.count(plugin_), 5u);
  struct Want {
    clap::Id id;
    const char* name;
    double min, max, def;
    clap::uint32_t flags;
  };
  const Want wants[] = {
      {10, "Gain", -60.0, 12.0, 0.0, clap::kParamIsAutomatable},
      {11, "Mix", 0.0, 100.0, 100.0, clap::kParamIsAutomatable},
      {12, "Mode", 0.0, 2.0, 0.0, clap::kParamIsAutomatable | clap::kParamIsStepped | clap::kParamIsEnum},
      {13, "Meter", 0.0, 1.0, 0.0, clap::kParamIsReadonly},
      {14, "Trim", -12.0, 12.0, 0.0, clap::kParamIsAutomatable | clap::kParamIsHidden},
  };
  for (clap::uint32_t i = 0; i < 5; ++i) {
    clap::ParamInfo info{};
    ASSERT_TRUE(params.get_info(plugin_, i, &info));
    EXPECT_EQ(info.id, wants[i].id);
    EXPECT_STREQ(info.name, wants[i].name);
    EXPECT_NEAR(info.min_value, wants[i].min, 1e-9);
    EXPECT_NEAR(info.max_value, wants[i].max, 1e-9);
    EXPECT_NEAR(info.default_value, wants[i].def, 1e-9);
    EXPECT_EQ(info.flags, wants[i].flags) << info.name;
    double value = -1.0;
    ASSERT_TRUE(params.get_value(plugin_, info.id, &value));
    EXPECT_NEAR(value, wants[i].def, 1e-9) << info.name;
  }
  clap::ParamInfo none{};
  EXPECT_FALSE(params.get_info(plugin_, 5, &none));

  char text[64];
  ASSERT_TRUE(params.value_to_text(plugin_, 10, -6.0, text, sizeof text));
  EXPECT_STREQ(text, "-6.00 dB");
  ASSERT_TRUE(params.value_to_text(plugin_, 12, 1.0, text, sizeof text));
  EXPECT_STREQ(text, "Warm");
  double value = 0.0;
  ASSERT_TRUE(params.text_to_value(plugin_, 11, "50 %", &value));
  EXPECT_NEAR(value, 50.0, 1e-9);
  ASSERT_TRUE(params.text_to_value(plugin_, 12, "invert", &value));
  EXPECT_EQ(value, 2.0);
  EXPECT_FALSE(params.text_to_value(plugin_, 15, "yes", &value));  // no connection flag here
}

TEST_F(ClapGain, AParameterEventTakesEffectAtItsOffsetAndTheStateKeepsIt) {
  ASSERT_TRUE(plugin_->activate(plugin_, 48000.0, 1, 64));
  ASSERT_TRUE(plugin_->start_processing(plugin_));

  std::vector<float> in_l(64, 0.5f), in_r(64, -0.25f), out_l(64), out_r(64);
  float* ins[] = {in_l.data(), in_r.data()};
  float* outs[] = {out_l.data(), out_r.data()};
  clap::AudioBuffer input{ins, nullptr, 2, 0, 0};
  clap::AudioBuffer output{outs, nullptr, 2, 0, 0};
  clap::EventParamValue change{};
  change.header = {sizeof change, 32, clap::kCoreEventSpace, clap::kEventParamValue, 0};
  change.param_id = 10;
  change.note_id = -1;
  change.port_index = change.channel = change.key = -1;
  change.value = -6.0;
  Events events;
  events.in.push_back(&change.header);
  const clap::Process process{0, 64, nullptr, &input, &output, 1, 1, &events.input, &events.output};
  EXPECT_EQ(plugin_->process(plugin_, &process), clap::kProcessContinue);

  const double g = std::pow(10.0, -6.0 / 20.0);
  EXPECT_FLOAT_EQ(out_l[31], 0.5f);
  EXPECT_FLOAT_EQ(out_r[31], -0.25f);
  EXPECT_FLOAT_EQ(out_l[32], static_cast<float>(0.5 * g));
  EXPECT_FLOAT_EQ(out_r[63], static_cast<float>(-0.25 * g));
  ASSERT_EQ(events.out.size(), 1u);  // the meter: the block's peak
  EXPECT_EQ(events.out[0].param_id, 13u);
  EXPECT_NEAR(events.out[0].value, 0.5, 1e-6);
  plugin_->stop_processing(plugin_);
  plugin_->deactivate(plugin_);

  // "KGN1", version 1, then gain, mix, mode and trim normalised as f64, little-endian.
  Bytes saved;
  ASSERT_TRUE(ext<clap::PluginState>(plugin_, clap::kExtState).save(plugin_, &saved.writer));
  ASSERT_EQ(saved.data.size(), 40u);
  EXPECT_EQ(std::string(saved.data.begin(), saved.data.begin() + 4), "KGN1");
  EXPECT_EQ(saved.data[4], 1);
  double gain = 0.0;
  std::memcpy(&gain, saved.data.data() + 8, 8);
  EXPECT_DOUBLE_EQ(gain, 54.0 / 72.0);

  // Another instance takes the state a byte at a time and saves the same bytes.
  const clap::Plugin* other = make();
  ASSERT_NE(other, nullptr);
  const auto& state = ext<clap::PluginState>(other, clap::kExtState);
  saved.chunk = 1;
  ASSERT_TRUE(state.load(other, &saved.reader));
  Bytes again;
  ASSERT_TRUE(state.save(other, &again.writer));
  EXPECT_EQ(again.data, saved.data);
  double value = 0.0;
  ASSERT_TRUE(ext<clap::PluginParams>(other, clap::kExtParams).get_value(other, 10, &value));
  EXPECT_NEAR(value, -6.0, 1e-9);

  // A short state is refused and changes nothing.
  Bytes torn;
  torn.data.assign(saved.data.begin(), saved.data.begin() + 20);
  EXPECT_FALSE(state.load(other, &torn.reader));
  Bytes after;
  ASSERT_TRUE(state.save(other, &after.writer));
  EXPECT_EQ(after.data, saved.data);
}

}  // namespace
}  // namespace korvel::host
