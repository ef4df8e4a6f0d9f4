// korvel's built-in CLAP conformance checks on its own plug-ins: the well-behaved ones conform,
// and each fault Faulty.clap or a module of this test plays is one line that names it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>

#include "host/clap/conformance.h"

namespace korvel::host {
using namespace ::korvel::host::clap;
namespace {

namespace fs = std::filesystem;

std::vector<std::string> conformance_of(const char* file, const std::string& id) {
  auto module = load_clap(fs::path(KORVEL_FIXTURES) / file);
  EXPECT_TRUE(module.ok()) << module.message();
  return module ? clap_conformance(*module, id) : std::vector<std::string>{module.message()};
}

// Crooked: a plug-in declared here whose descriptor and parameters break the format's rules.
namespace crooked {

const char* const kFeatures[] = {clap::kFeatureInstrument, clap::kFeatureAudioEffect, nullptr};
const clap::PluginDescriptor kCrooked = {clap::kVersion, "dev.korvel.crooked", "Crooked", "korvel", "", "", "", "1.0",
                                         "", kFeatures};

struct Spec {
  clap::Id id;
  double min, max, def;
};
// Id 1 twice; id 2's default above its max; id 3's texts read back one step off. It starts
// processing only once per activation.
constexpr Spec kSpecs[] = {{1, 0, 1, 0.5}, {1, 0, 1, 0.5}, {2, 0, 1, 2}, {3, 0, 10, 5}};

std::uint32_t count(const clap::Plugin*) { return 4; }
bool info(const clap::Plugin*, std::uint32_t index, clap::ParamInfo* out) {
  if (index >= 4) return false;
  *out = {};
  out->id = kSpecs[index].id;
  out->flags = clap::kParamIsAutomatable;
  std::snprintf(out->name, sizeof out->name, "P%u", kSpecs[index].id);
  out->min_value = kSpecs[index].min;
  out->max_value = kSpecs[index].max;
  out->default_value = kSpecs[index].def;
  return true;
}
bool value(const clap::Plugin*, clap::Id, double* out) {
  *out = 0;
  return true;
}
bool to_text(const clap::Plugin*, clap::Id, double v, char* out, std::uint32_t size) {
  std::snprintf(out, size, "%.1f", v);
  return true;
}
bool from_text(const clap::Plugin*, clap::Id id, const char* text, double* out) {
  *out = std::atof(text) + (id == 3 ? 1.0 : 0.0);
  return true;
}
void flush(const clap::Plugin*, const clap::InputEvents*, const clap::OutputEvents*) {}
const clap::PluginParams kParams{count, info, value, to_text, from_text, flush};

bool yes(const clap::Plugin*) { return true; }
// Starts once per activation only.
int g_starts = 0;
bool activate(const clap::Plugin*, double, std::uint32_t, std::uint32_t) {
  g_starts = 0;
  return true;
}
bool start(const clap::Plugin*) { return ++g_starts == 1; }
void nothing(const clap::Plugin*) {}
void destroy(const clap::Plugin* plugin) { delete plugin; }
clap::ProcessStatus process(const clap::Plugin*, const clap::Process*) { return clap::kProcessContinue; }
const void* extension(const clap::Plugin*, const char* id) {
  return std::strcmp(id, clap::kExtParams) == 0 ? &kParams : nullptr;
}
const clap::Plugin* make(const clap::PluginFactory*, const clap::Host*, const char*) {
  return new clap::Plugin{&kCrooked, nullptr, yes, destroy, activate, nothing, start, nothing, nothing, process,
                          extension, nothing};
}
std::uint32_t plugins(const clap::PluginFactory*) { return 1; }
const clap::PluginDescriptor* descriptor(const clap::PluginFactory*, std::uint32_t) { return &kCrooked; }
const clap::PluginFactory kFactory{plugins, descriptor, make};

}  // namespace crooked

TEST(ClapConformance, TheDescriptorParameterAndLifecycleRulesAreEachALine) {
  auto module = std::make_shared<ClapModule>();
  module->path = "Crooked.clap";
  module->factory = &crooked::kFactory;
  module->version = clap::kVersion;
  module->plugins.push_back(
      ClapPluginInfo{"dev.korvel.crooked", "Crooked", "korvel", "1.0", "", {"instrument", "audio-effect"}, clap::kVersion});
  EXPECT_EQ(clap_conformance(module, "dev.korvel.crooked"),
            (std::vector<std::string>{
                "Crooked: parameter id 1 is listed twice",
                "Crooked: parameter 2 (P2) has min 0, default 2, max 1",
                "Crooked: parameter 3 (P3): 0 reads as \"0.0\", which reads back as 1, shown as \"1.0\"",
                "start after activate, start, stop: Crooked: start_processing refused",
            }));
}

// CLAP asks for a main category and for none of exactly one: a MIDI logger is a note-effect and an
// analyzer. Only a descriptor that names none fails, and its finding leads the checks.
TEST(ClapConformance, ADescriptorNeedsAMainCategoryAndMayNameSeveral) {
  const std::string none =
      "dev.korvel.crooked: its features name no main category (instrument, audio-effect, note-effect, "
      "note-detector or analyzer)";
  struct Case {
    std::vector<std::string> features;
    bool fails;
  };
  const Case cases[] = {
      {{"note-effect", "analyzer"}, false},
      {{"instrument", "audio-effect"}, false},
      {{"stereo", "audio-effect"}, false},
      {{"note-detector"}, false},
      {{}, true},
      {{"stereo", "utility", "Audio-Effect"}, true},
  };
  for (const Case& c : cases) {
    auto module = std::make_shared<ClapModule>();
    module->path = "Crooked.clap";
    module->factory = &crooked::kFactory;
    module->version = clap::kVersion;
    module->plugins.push_back(
        ClapPluginInfo{"dev.korvel.crooked", "Crooked", "korvel", "1.0", "", c.features, clap::kVersion});
    const std::vector<std::string> found = clap_conformance(module, "dev.korvel.crooked");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front() == none, c.fails) << testing::PrintToString(c.features) << ": " << found.front();
  }
}

TEST(ClapConformance, KorvelsWellBehavedPluginsConform) {
  EXPECT_EQ(conformance_of("Gain.clap", "dev.korvel.gain"), std::vector<std::string>{});
  EXPECT_EQ(conformance_of("Synth.clap", "dev.korvel.synth"), std::vector<std::string>{});
  EXPECT_EQ(conformance_of("Multi.clap", "dev.korvel.multi.07"), std::vector<std::string>{});
  // Bundled.clap is a folder holding Bundled.clap and resources/.
  EXPECT_EQ(conformance_of("Bundled.clap", "dev.korvel.bundled"), std::vector<std::string>{});
  for (const char* mode : {"", "midi-only", "no-params", "read-only-param", "sidechain", "mono"}) {
    ::setenv("FAULTY_MODE", mode, 1);
    EXPECT_EQ(conformance_of("Faulty.clap", "dev.korvel.faulty"), std::vector<std::string>{}) << mode;
  }
  ::unsetenv("FAULTY_MODE");
}

TEST(ClapConformance, EachFaultIsOneLineThatNamesIt) {
  struct Case {
    const char* mode;
    const char* starts;  // the one finding's start
  };
  const Case cases[] = {
      {"state-loss", "Faulty: a state saved, loaded and saved again is 16 bytes, then 16 bytes, not the same"},
      {"restart-in-process", "clap.latency.changed while active (CLAP 1.2.0: only while deactivated or being activated) "
                             "called on the audio thread from Faulty.clap: "},
  };
  for (const Case& c : cases) {
    ::setenv("FAULTY_MODE", c.mode, 1);
    const std::vector<std::string> found = conformance_of("Faulty.clap", "dev.korvel.faulty");
    ::unsetenv("FAULTY_MODE");
    ASSERT_FALSE(found.empty()) << c.mode;
    EXPECT_EQ(found.front().rfind(c.starts, 0), 0u) << found.front();
    for (const std::string& line : found) EXPECT_EQ(line.find('\n'), std::string::npos);
  }
  EXPECT_EQ(conformance_of("Gain.clap", "dev.korvel.none"),
            std::vector<std::string>{(fs::path(KORVEL_FIXTURES) / "Gain.clap").string() + " has no plug-in dev.korvel.none"});
}

}  // namespace
}  // namespace korvel::host
