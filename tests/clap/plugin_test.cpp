// Gain in both formats through the one plug-in interface: the same classes, parameters, sound,
// state and bus layout, whichever format stands behind it; and the one line for what CLAP
// hosting does not have yet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "editor/display.h"

namespace korvel::host {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::unique_ptr<Plugin> make(const std::string& file) {
  auto module = load_module(fs::path(KORVEL_FIXTURES) / file);
  EXPECT_TRUE(module.ok()) << module.message();
  if (!module) return nullptr;
  const std::vector<PluginClass> classes = (*module)->classes();
  EXPECT_EQ(classes.size(), 1u) << file;
  if (classes.empty()) return nullptr;
  auto plugin = (*module)->create(classes[0].id);
  EXPECT_TRUE(plugin.ok()) << plugin.message();
  return plugin ? std::move(*plugin) : nullptr;
}

// One block of a steady input through the plug-in; answers the left channel.
std::vector<float> block(Processor& processor, std::span<const Point> points = {}) {
  std::vector<float> in_l(256, 0.5f), in_r(256, -0.25f), out_l(256), out_r(256);
  EXPECT_TRUE(processor.process_points(in_l, in_r, out_l, out_r, 256, {}, {}, points));
  return out_l;
}

TEST(PluginInterface, BothGainsShowTheSameClassParametersSoundAndState) {
  auto vst3 = make("Gain.vst3");
  auto clap = make("Gain.clap");
  ASSERT_TRUE(vst3 && clap);
  EXPECT_EQ(vst3->plugin_class().id, "4B52564C4741494E50524F4300000001");
  EXPECT_EQ(clap->plugin_class().name, vst3->plugin_class().name);
  EXPECT_EQ(clap->plugin_class().vendor, vst3->plugin_class().vendor);
  EXPECT_FALSE(clap->plugin_class().is_instrument());

  // Every CLAP parameter is its VST3 twin (the VST3 Gain has one more, its controller's word that
  // the processor's message arrived, which CLAP's one object does not need).
  const std::vector<ParamInfo> a = vst3->parameters(), b = clap->parameters();
  ASSERT_EQ(b.size() + 1, a.size());
  std::size_t automatable = 0;
  for (const ParamInfo& q : b) {
    SCOPED_TRACE(q.title);
    const auto twin = std::find_if(a.begin(), a.end(), [&](const ParamInfo& p) { return p.id == q.id; });
    ASSERT_NE(twin, a.end());
    EXPECT_EQ(q.title, twin->title);
    EXPECT_NEAR(q.default_value, twin->default_value, 1e-9);
    EXPECT_NEAR(q.value, twin->value, 1e-9);
    EXPECT_EQ(q.step_count, twin->step_count);
    EXPECT_EQ(q.display, twin->display);
    EXPECT_EQ(q.automatable(), twin->automatable());
    EXPECT_EQ(q.read_only, twin->read_only);
    EXPECT_EQ(q.hidden, twin->hidden);
    automatable += q.automatable() ? 1 : 0;
  }
  EXPECT_GT(automatable, 0u);

  auto pa = vst3->start_processing(48000, 512);
  auto pb = clap->start_processing(48000, 512);
  ASSERT_TRUE(pa.ok()) << pa.message();
  ASSERT_TRUE(pb.ok()) << pb.message();
  // The first automatable parameter turned down at the block's start, in 0..1 in both formats (the
  // VST3 Gain takes a block's last point for the whole block, so a later point would differ).
  std::uint32_t id = 0;
  for (const ParamInfo& p : a)
    if (p.automatable()) {
      id = p.id;
      break;
    }
  const Point down[] = {{id, 0, 0.25}};
  for (const auto& points : {std::span<const Point>(), std::span<const Point>(down)}) {
    const std::vector<float> x = block(**pa, points), y = block(**pb, points);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i], 1e-6) << "sample " << i;
  }
  EXPECT_LT(std::fabs(block(**pb, down)[100]), 0.1f) << "the point moved nothing";

  auto sa = vst3->component_state();
  auto sb = clap->component_state();
  ASSERT_TRUE(sa.ok() && sb.ok());
  EXPECT_EQ(*sb, *sa);
  EXPECT_TRUE(clap->give_component_state(*sb));
  EXPECT_TRUE(clap->set_state(*clap->state()).ok());
}

TEST(PluginInterface, ClapRestartsAndKeepsItsOwnBuses) {
  auto clap = make("Gain.clap");
  ASSERT_TRUE(clap);
  const BusLayout own = clap->bus_layout();
  EXPECT_EQ(own.ins, std::vector<int>{2});
  EXPECT_EQ(own.outs, std::vector<int>{2});
  EXPECT_EQ(clap->input_channels(), std::vector<int>{2});
  EXPECT_FALSE(clap->has_event_input());

  auto processor = clap->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  EXPECT_FLOAT_EQ(block(**processor)[10], 0.5f);  // 0 dB, all wet
  ASSERT_TRUE(clap->restart_processing(**processor, 96000, 256).ok());
  EXPECT_FLOAT_EQ(block(**processor)[10], 0.5f);
  EXPECT_TRUE((*processor)->flush({}));
  processor->reset();

  auto same = clap->activate_buses(own, 48000);
  ASSERT_TRUE(same.ok()) << same.message();
  EXPECT_TRUE(same->taken);
  same->processor.reset();
  auto mono = clap->activate_buses(BusLayout{{1}, {1}, false}, 48000);
  ASSERT_TRUE(mono.ok()) << mono.message();
  EXPECT_FALSE(mono->taken);
  EXPECT_EQ(mono->layout.outs, std::vector<int>{2});
  mono->processor.reset();
  clap->end();
}

TEST(PluginInterface, AClapEditorOpensThroughTheInterfaceAndOutlivesNothing) {
  KORVEL_NEEDS_DISPLAY();
  auto clap = make("Gain.clap");
  ASSERT_TRUE(clap);
  auto editor = clap->open_editor("Gain", [] {});
  ASSERT_TRUE(editor.ok()) << editor.message();
  const auto [width, height] = (*editor)->size();
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  (*editor)->set_title("Gain (clap)");
  (*editor)->close();
  EXPECT_EQ((*editor)->size(), (std::pair<int, int>{0, 0}));

  // An editor still held when its plug-in goes leaves the plug-in alone.
  auto again = clap->open_editor("Gain", [] {});
  ASSERT_TRUE(again.ok()) << again.message();
  clap.reset();
  EXPECT_EQ((*again)->size(), (std::pair<int, int>{0, 0}));
  (*again)->close();
}

TEST(PluginInterface, AClapPathLoadsAsClap) {
  // A .clap path is loaded as CLAP and answers CLAP's loader line, not VST3's.
  auto missing = load_module(fs::path(KORVEL_FIXTURES) / "Missing.clap");
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.message(), HasSubstr("Missing.clap"));
  EXPECT_THAT(missing.message(), ::testing::Not(HasSubstr("bundle")));
}

}  // namespace
}  // namespace korvel::host
