// One contract every format of the table keeps, run on each format's Gain fixture (Gain<extension>
// in the fixtures folder): a new format inherits the whole list by adding its fixture. Load,
// parameters, state, process, editor, end and bad input, through the one plug-in interface and the
// format's own hosting; what a format may not do is asked of its capabilities, never of its name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editor/display.h"
#include "host/format.h"
#include "host/hosting.h"
#include "host/plugin.h"
#include "support/scoped.h"

namespace korvel::host {

// A format names its test by its id.
void PrintTo(const Format* format, std::ostream* out) { *out << format->id; }

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class Contract : public ::testing::TestWithParam<const Format*> {
 protected:
  const Format& format() const { return *GetParam(); }
  fs::path fixture() const { return fs::path(KORVEL_FIXTURES) / ("Gain" + std::string(format().extension)); }

  std::shared_ptr<const Module> module() {
    auto loaded = load_module(fixture());
    EXPECT_TRUE(loaded.ok()) << loaded.message();
    return loaded ? *loaded : nullptr;
  }
  std::unique_ptr<Plugin> plugin() {
    const auto m = module();
    if (!m || m->classes().empty()) return nullptr;
    auto made = m->create(m->classes().front().id);
    EXPECT_TRUE(made.ok()) << made.message();
    return made ? std::move(*made) : nullptr;
  }
};

// The first parameter a host may automate: Gain's gain.
ParamInfo automatable(Plugin& plugin) {
  for (const ParamInfo& p : plugin.parameters())
    if (p.automatable()) return p;
  ADD_FAILURE() << "no automatable parameter";
  return {};
}

// Sets a parameter and hands the edit to the processing side, as a block would.
void set(Plugin& plugin, Processor& processor, std::uint32_t id, double value) {
  plugin.set_normalized(id, value);
  EXPECT_TRUE(processor.flush({}));
}

double value_of(Plugin& plugin, std::uint32_t id) {
  for (const ParamInfo& p : plugin.parameters())
    if (p.id == id) return p.value;
  ADD_FAILURE() << "no parameter " << id;
  return -1;
}

// One block of a steady input; answers the left channel.
std::vector<float> block(Processor& processor, std::span<const Point> points = {}) {
  std::vector<float> in_l(256, 0.5f), in_r(256, -0.25f), out_l(256), out_r(256);
  EXPECT_TRUE(processor.process_points(in_l, in_r, out_l, out_r, 256, {}, {}, points));
  return out_l;
}

TEST_P(Contract, TheFixtureIsTheFormatsAndLoadsAsIt) {
  EXPECT_EQ(format_of(fixture()), &format());
  EXPECT_EQ(hosting(format()).format, &format());
  EXPECT_TRUE(hosting(format()).has_code(fixture()).ok());
  const auto m = module();
  ASSERT_TRUE(m);
  EXPECT_EQ(&m->format(), &format());
  const std::vector<PluginClass> classes = m->classes();
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_FALSE(classes[0].id.empty());
  EXPECT_FALSE(classes[0].name.empty());
  EXPECT_FALSE(classes[0].is_instrument());
}

TEST_P(Contract, ParametersTakeAValueAndGiveItsText) {
  auto p = plugin();
  ASSERT_TRUE(p);
  const ParamInfo gain = automatable(*p);
  EXPECT_FALSE(gain.title.empty());
  auto processor = p->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  set(*p, **processor, gain.id, 0.25);
  EXPECT_NEAR(value_of(*p, gain.id), 0.25, 1e-6);
  if (format().can.value_text) {
    EXPECT_FALSE(p->text_of_value(gain.id, 0.25).empty());
    EXPECT_NE(p->text_of_value(gain.id, 0.25), p->text_of_value(gain.id, 1.0));
  }
}

TEST_P(Contract, AStateKeptIsAStateRestored) {
  auto p = plugin();
  ASSERT_TRUE(p);
  const ParamInfo gain = automatable(*p);
  auto processor = p->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  set(*p, **processor, gain.id, 0.75);
  auto kept = p->state();
  ASSERT_TRUE(kept.ok()) << kept.message();
  ASSERT_FALSE(kept->empty());

  set(*p, **processor, gain.id, 0.1);
  ASSERT_NE(value_of(*p, gain.id), 0.75);
  ASSERT_TRUE(p->set_state(*kept).ok());
  EXPECT_NEAR(value_of(*p, gain.id), 0.75, 1e-6);

  // A format that lets a host hand a state over in pieces: one byte a read restores it too.
  if (format().can.state_in_pieces) {
    set(*p, **processor, gain.id, 0.1);
    const Status piecewise = p->set_state(*kept, StreamShape{1, -1});
    ASSERT_TRUE(piecewise.ok()) << piecewise.message();
    EXPECT_NEAR(value_of(*p, gain.id), 0.75, 1e-6);
  }
  // The processing side's state is the plug-in's own, handed back as it was given.
  auto component = p->component_state();
  ASSERT_TRUE(component.ok()) << component.message();
  EXPECT_TRUE(p->give_component_state(*component));
  EXPECT_EQ(p->separate_controller() && !format().can.controller_apart, false);
}

TEST_P(Contract, ProcessingPassesAtUnityAndFollowsTheGain) {
  auto p = plugin();
  ASSERT_TRUE(p);
  const ParamInfo gain = automatable(*p);
  auto processor = p->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  const std::vector<float> unity = block(**processor);
  EXPECT_FLOAT_EQ(unity[10], 0.5f);
  const Point down[] = {{gain.id, 0, 0.25}};
  EXPECT_LT(std::fabs(block(**processor, down)[100]), 0.1f) << "the point moved nothing";
  for (const float x : block(**processor)) ASSERT_TRUE(std::isfinite(x));

  // A new rate and block size keep the processor working.
  ASSERT_TRUE(p->restart_processing(**processor, 96000, 256).ok());
  EXPECT_TRUE((*processor)->flush({}));
  processor->reset();
}

// Gain moved at a sample inside a block changes the output from that sample on, whoever places it: the
// plug-in (a format that hands it the offset) or the host (one that splits the block there).
TEST_P(Contract, APointLandsAtItsSample) {
  auto p = plugin();
  ASSERT_TRUE(p);
  const ParamInfo gain = automatable(*p);
  auto processor = p->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  (void)block(**processor);
  const Point down[] = {{gain.id, 100, 0.25}};
  const std::vector<float> out = block(**processor, down);
  EXPECT_FLOAT_EQ(out[99], 0.5f);
  EXPECT_LT(std::fabs(out[100]), 0.1f);
}

// What a block says besides its samples: a host marks the input channels it feeds silence, and only
// those, where the format has marks; Gain marks no output channel, and the marks name its two channels.
TEST_P(Contract, ABlockReportsItsMarks) {
  auto p = plugin();
  ASSERT_TRUE(p);
  auto processor = p->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  std::vector<float> zeros(256, 0.0f), tone(256, 0.5f), out_l(256), out_r(256);
  ASSERT_TRUE((*processor)->process(zeros, zeros, out_l, out_r, 256, {}, {}));
  const BlockReport silent = (*processor)->report();
  ASSERT_TRUE((*processor)->process(tone, zeros, out_l, out_r, 256, {}, {}));
  const BlockReport half = (*processor)->report();
  EXPECT_EQ(silent.output_marked, 0u);
  EXPECT_EQ(half.output_marked, 0u);
  if (silent.marks == BlockReport::Marks::none) {
    EXPECT_EQ(silent.input_marked, 0u);
    return;
  }
  EXPECT_EQ(silent.output_channels, 2u);
  EXPECT_EQ(silent.input_marked, 3u);
  EXPECT_EQ(half.input_marked, 2u);  // the right alone is silence
}

TEST_P(Contract, AnEditorOpensAndCloses) {
  if (!format().can.editors) return;
  KORVEL_NEEDS_DISPLAY();
  auto p = plugin();
  ASSERT_TRUE(p);
  auto editor = p->open_editor("Gain", [] {});
  ASSERT_TRUE(editor.ok()) << editor.message();
  const auto [width, height] = (*editor)->size();
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  (*editor)->close();
  EXPECT_EQ((*editor)->size(), (std::pair<int, int>{0, 0}));
}

TEST_P(Contract, AnEndedPlugInLeavesItsModuleWhole) {
  const auto m = module();
  ASSERT_TRUE(m);
  auto first = m->create(m->classes().front().id);
  ASSERT_TRUE(first.ok()) << first.message();
  ASSERT_TRUE((*first)->start_processing(48000, 512).ok());
  (*first)->end();
  (*first)->end();  // once only: a second end does nothing
  first->reset();
  auto second = m->create(m->classes().front().id);
  ASSERT_TRUE(second.ok()) << second.message();
  auto processor = (*second)->start_processing(44100, 128);
  ASSERT_TRUE(processor.ok()) << processor.message();
  EXPECT_FLOAT_EQ(block(**processor)[0], 0.5f);
  processor->reset();
  (*second)->end();
  second->reset();
  end_modules();
}

TEST_P(Contract, BadInputIsOneLineNeverAModule) {
  testing::TempFolder dir;
  const std::string ext(format().extension);
  fs::create_directories(dir / ("Hollow" + ext));
  for (const fs::path& path : {dir / ("Missing" + ext), dir / ("Hollow" + ext)}) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(format_of(path), &format());
    auto loaded = load_module(path);
    ASSERT_FALSE(loaded.ok());
    EXPECT_THAT(loaded.message(), HasSubstr(path.string()));
    EXPECT_EQ(loaded.message().find('\n'), std::string::npos);
  }
  EXPECT_FALSE(hosting(format()).has_code(dir / ("Hollow" + ext)).ok());

  const auto m = module();
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->create("no such class").ok());
}

TEST_P(Contract, TheFormatValidatorPassesTheFixture) {
  const format::Outcome outcome = hosting(format()).conformance(fixture(), {}, {});
  ASSERT_FALSE(outcome.checks.empty());
  EXPECT_TRUE(outcome.errors().empty()) << outcome.evidence();
}

INSTANTIATE_TEST_SUITE_P(Formats, Contract, ::testing::ValuesIn(formats().begin(), formats().end()),
                         [](const ::testing::TestParamInfo<const Format*>& info) {
                           return std::string(info.param->id);
                         });

// The table itself: each format apart from the others, and a path it names recognised as it.
TEST(FormatTable, EachFormatHasItsOwnNamesAndKnowsItsPaths) {
  std::set<std::string_view> ids, targets, extensions;
  for (const Format* f : formats()) {
    SCOPED_TRACE(std::string(f->id));
    EXPECT_TRUE(ids.insert(f->id).second);
    EXPECT_TRUE(targets.insert(f->target).second);
    EXPECT_TRUE(extensions.insert(f->extension).second);
    EXPECT_EQ(f->target.substr(0, f->id.size() + 1), std::string(f->id) + "-");
    EXPECT_EQ(format_by_target(f->target), f);
    EXPECT_EQ(format_by_id(f->id), f);
    EXPECT_EQ(f->extension.front(), '.');
    std::string upper(f->extension);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    const std::string ext(f->extension);
    for (const auto& [name, last] : {std::pair{"Gain" + ext, "Gain" + ext}, std::pair{"dir/Gain" + upper + "//", "Gain" + upper}}) {
      EXPECT_EQ(format_of(name), f) << name;
      EXPECT_EQ(f->stem(name), "Gain") << name;
      EXPECT_EQ(short_name(name), f->bare_name ? "Gain" : last) << name;
    }
    // The extension alone names nothing.
    EXPECT_EQ(format_of(std::string(f->extension)), nullptr);
  }
  EXPECT_EQ(format_of("Gain.so"), nullptr);
  EXPECT_EQ(short_name("plugins/Gain.so/"), "Gain.so");
  // One format at most names its plug-ins bare, so that Gain.vst3 and its twins stay apart.
  EXPECT_LE(std::count_if(formats().begin(), formats().end(), [](const Format* f) { return f->bare_name; }), 1);
  EXPECT_EQ(format_by_target("au-macos"), nullptr);
}

TEST(FormatTable, APathOfNoFormatIsNotLoaded) {
  testing::TempFolder dir;
  fs::copy(fs::path(KORVEL_FIXTURES) / ("Gain" + std::string(formats().front()->extension)), dir / "Gain",
           fs::copy_options::recursive);
  auto loaded = load_module(dir / "Gain");
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.message(), (dir / "Gain").string() + " is not " + nouns_text());
}

}  // namespace
}  // namespace korvel::host
