// Loading bundles through the real loader: the failures, the module cache and the
// class list of the fixture plug-ins.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>

#include "host/vst3/module.h"
#include "host_fixtures.h"
#include "support/load_failure.h"

namespace korvel::host {
using namespace ::korvel::host::vst3;
namespace {

using testing::fixture;
using testing::load_fixture;
using testing::make_bad_bundle;
using testing::TempFolder;

// Both loads of `path` fail alike; the message.
std::string failure_of(const std::filesystem::path& path) {
  return ::korvel::testing::load_failure(load, path);
}

TEST(Load, BadBundlesGetTheirMessageAndStayOutOfTheCache) {
  TempFolder dir;
  const auto folder = dir.path();
  const std::string p = folder.string();

  std::ofstream(folder / "plain.vst3") << "not a folder";
  std::filesystem::create_directories(folder / "Empty.vst3" / "Contents" / "x86_64-linux");
  std::filesystem::create_directories(folder / "Garbage.vst3" / "Contents" / "x86_64-linux");
  std::ofstream(folder / "Garbage.vst3" / "Contents" / "x86_64-linux" / "Garbage.so") << "not code";

  ASSERT_TRUE(make_bad_bundle(folder, "NoEntry", "NO_ENTRY"));
  ASSERT_TRUE(make_bad_bundle(folder, "Refuse", "REFUSE"));
  ASSERT_TRUE(make_bad_bundle(folder, "NoFactorySymbol", "NO_FACTORY_SYMBOL"));
  ASSERT_TRUE(make_bad_bundle(folder, "NullFactory", "NULL_FACTORY"));

  struct Case {
    std::string bundle;
    std::string message;
  };
  const Case cases[] = {
      {"Missing.vst3", p + "/Missing.vst3 is not there"},
      {"plain.vst3", p + "/plain.vst3 is not there"},
      {"Empty.vst3", p + "/Empty.vst3 is not a bundle"},
      {"NoEntry.vst3", p + "/NoEntry.vst3 is not a VST3 plug-in: it has no ModuleEntry"},
      {"Refuse.vst3", p + "/Refuse.vst3: its ModuleEntry refused"},
      {"NoFactorySymbol.vst3", p + "/NoFactorySymbol.vst3 is not a VST3 plug-in: it has no GetPluginFactory"},
      {"NullFactory.vst3", p + "/NullFactory.vst3: it gave no plug-in factory"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_of(folder / c.bundle), c.message);

  // dlopen's own reason follows the path.
  const std::string garbage = failure_of(folder / "Garbage.vst3");
  EXPECT_EQ(garbage.rfind(p + "/Garbage.vst3: ", 0), 0u) << garbage;
  EXPECT_NE(garbage.find("Garbage.so"), std::string::npos) << garbage;

  // The refused module was entered again on the second load: nothing was cached.
  const auto refuse_code = folder / "Refuse.vst3" / "Contents" / "x86_64-linux" / "Refuse.so";
  void* handle = ::dlopen(refuse_code.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(*static_cast<int*>(::dlsym(handle, "bad_module_entry_calls")), 2);
  ::dlclose(handle);  // drops only the reference taken just above
}

TEST(Load, ALaterLoadOfAFailedPathTriesAgain) {
  TempFolder dir;
  const auto bundle = dir.path() / "Late.vst3";
  EXPECT_EQ(failure_of(bundle), bundle.string() + " is not there");
  // The same path now holds a bundle whose code loads but has no factory: the loader
  // got past the folder check, so the earlier failure was not remembered.
  ASSERT_TRUE(make_bad_bundle(dir.path(), "Late", "NULL_FACTORY"));
  EXPECT_EQ(failure_of(bundle), bundle.string() + ": it gave no plug-in factory");
}

TEST(Load, SamePathGivesTheSameModule) {
  auto gain = load_fixture("Gain");
  ASSERT_TRUE(gain);
  EXPECT_EQ(gain->path, fixture("Gain"));
  const std::string base = fixture("Gain").string();
  const std::string folder = fixture("Gain").parent_path().string();
  for (const std::string& spelling : {base, base + "/", base + "//", folder + "//Gain.vst3",
                                      folder + "/./Gain.vst3/."}) {
    auto again = load(spelling);
    ASSERT_TRUE(again.ok()) << spelling;
    EXPECT_EQ(again->get(), gain.get()) << spelling;
  }
  auto synth = load_fixture("Synth");
  ASSERT_TRUE(synth);
  EXPECT_NE(synth.get(), gain.get());
}

TEST(Classes, FixturesListTheirAudioClassOnly) {
  struct Case {
    std::string bundle;
    std::string name;
    bool instrument;
  };
  for (const Case& c : {Case{"Gain", "Gain", false}, Case{"Synth", "Synth", true},
                        Case{"Faulty", "Faulty", false}}) {
    auto module = load_fixture(c.bundle);
    ASSERT_TRUE(module);
    const auto listed = classes(*module);
    ASSERT_EQ(listed.size(), 1u) << c.bundle;  // a controller class is never listed
    const ClassInfo& cls = listed[0];
    EXPECT_EQ(cls.name, c.name);
    EXPECT_FALSE(cls.vendor.empty());
    EXPECT_FALSE(cls.version.empty());
    EXPECT_FALSE(cls.subcategories.empty());
    EXPECT_EQ(cls.is_instrument(), c.instrument) << cls.subcategories;
    EXPECT_EQ(cls.id().size(), 32u);
  }
}

}  // namespace
}  // namespace korvel::host
