// Loading CLAP modules through the real loader: every fault as its one line, init and deinit
// in pairs and once per shared object, and the plug-ins a factory lists.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/clap/module.h"
#include "support/load_failure.h"
#include "support/scoped.h"

namespace korvel::host {
using namespace ::korvel::host::clap;
namespace {

namespace fs = std::filesystem;
using ::korvel::testing::TempFolder;

fs::path fault(const std::string& name) { return fs::path(KORVEL_CLAP_FAULTS) / (name + ".clap"); }

// A counter the fault modules keep, read from the loaded module (0 when it is not loaded).
int counter(const fs::path& code, const char* name) {
  void* handle = ::dlopen(code.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return 0;
  const int value = *static_cast<int*>(::dlsym(handle, name));
  ::dlclose(handle);  // drops only the reference taken just above
  return value;
}
int inits(const fs::path& code) { return counter(code, "korvel_fault_init_calls"); }
int deinits(const fs::path& code) { return counter(code, "korvel_fault_deinit_calls"); }

std::string init_path(const fs::path& code) {
  void* handle = ::dlopen(code.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return {};
  std::string path = static_cast<const char*>(::dlsym(handle, "korvel_fault_init_path"));
  ::dlclose(handle);
  return path;
}

// Both loads of `path` fail alike; the message.
std::string failure_of(const fs::path& path) {
  return ::korvel::testing::load_failure(load_clap, path);
}

TEST(ClapLoad, EachFaultIsOneLineAndInitPairsWithDeinit) {
  TempFolder dir;
  const std::string p = dir.path().string();
  const std::string f = KORVEL_CLAP_FAULTS;
  std::ofstream(dir.path() / "Text.clap") << "not code\n";
  std::ofstream(dir.path() / "Torn.clap", std::ios::binary) << std::string("\x7F" "ELF\x02\x01\x01", 7)
                                                             << std::string(100, '\0');
  fs::create_directories(dir.path() / "Empty.clap");

  struct Case {
    fs::path path;
    std::string message;
    int inits;  // per load; every init that succeeded gets its deinit
    bool init_succeeds;
  };
  const Case cases[] = {
      {dir.path() / "Missing.clap", p + "/Missing.clap is not there", 0, false},
      {dir.path() / "Text.clap", p + "/Text.clap is not a CLAP plug-in: it is not an ELF file", 0, false},
      {dir.path() / "Empty.clap", p + "/Empty.clap is not a CLAP plug-in: it holds neither Empty.clap nor Empty.so", 0, false},
      {fault("NoEntry"), f + "/NoEntry.clap is not a CLAP plug-in: it has no clap_entry", 0, false},
      {fault("OldVersion"), f + "/OldVersion.clap: it speaks CLAP 0.16.0, which korvel cannot host", 0, false},
      {fault("NextMajor"), f + "/NextMajor.clap: it speaks CLAP 2.0.0, which korvel cannot host", 0, false},
      {fault("IncompleteEntry"),
       f + "/IncompleteEntry.clap is not a CLAP plug-in: its clap_entry lacks init, deinit or get_factory", 0,
       false},
      {fault("InitFalse"), f + "/InitFalse.clap: its clap_entry.init refused", 1, false},
      {fault("NullFactory"), f + "/NullFactory.clap: it gave no plug-in factory", 1, true},
      {fault("NullDescriptor"), f + "/NullDescriptor.clap: its factory gave no descriptor for plug-in 1", 1, true},
      {fault("OldPlugin"),
       f + "/OldPlugin.clap: plug-in 1 of its factory speaks CLAP 0.9.0, which korvel cannot host", 1, true},
      {fault("NextMajorPlugin"),
       f + "/NextMajorPlugin.clap: plug-in 1 of its factory speaks CLAP 2.0.0, which korvel cannot host", 1, true},
      {fault("NoId"), f + "/NoId.clap: plug-in 1 of its factory has no id", 1, true},
      {fault("NoName"), f + "/NoName.clap: plug-in dev.korvel.fault.two has no name", 1, true},
      {fault("DuplicateId"), f + "/DuplicateId.clap: its factory lists plug-in dev.korvel.fault.one twice", 1, true},
  };
  for (const Case& c : cases) {
    const int inits_before = inits(c.path);
    const int deinits_before = deinits(c.path);
    EXPECT_EQ(failure_of(c.path), c.message);
    EXPECT_EQ(inits(c.path) - inits_before, 2 * c.inits) << c.path;
    EXPECT_EQ(deinits(c.path) - deinits_before, c.init_succeeds ? 2 * c.inits : 0) << c.path;
  }

  // A file that looks like ELF but does not load: the system's reason follows the path.
  const std::string torn = failure_of(dir.path() / "Torn.clap");
  EXPECT_EQ(torn.rfind(p + "/Torn.clap: ", 0), 0u) << torn;
  EXPECT_NE(torn.find("Torn.clap", p.size() + 12), std::string::npos) << torn;
}

TEST(ClapLoad, FactoriesListTheirPluginsInOrder) {
  auto gain = load_clap(fs::path(KORVEL_FIXTURES) / "Gain.clap");
  ASSERT_TRUE(gain.ok()) << gain.message();
  ASSERT_EQ((*gain)->plugins.size(), 1u);
  const ClapPluginInfo& info = (*gain)->plugins[0];
  EXPECT_EQ(info.id, "dev.korvel.gain");
  EXPECT_EQ(info.name, "Gain");
  EXPECT_EQ(info.vendor, "korvel");
  EXPECT_EQ(info.version, "1.0.0");
  EXPECT_EQ(info.features, (std::vector<std::string>{"audio-effect", "stereo"}));
  EXPECT_FALSE(info.is_instrument());
  EXPECT_EQ((*gain)->version.major, clap::kVersion.major);
  EXPECT_EQ((*gain)->version.minor, clap::kVersion.minor);
  EXPECT_NE((*gain)->factory, nullptr);

  // A newer 1.x module hosts; its second plug-in is an instrument with every text given.
  auto newer = load_clap(fault("NewerVersion"));
  ASSERT_TRUE(newer.ok()) << newer.message();
  EXPECT_EQ((*newer)->version.minor, 99u);
  ASSERT_EQ((*newer)->plugins.size(), 2u);
  EXPECT_EQ((*newer)->plugins[0].id, "dev.korvel.fault.one");
  EXPECT_EQ((*newer)->plugins[0].description, "");
  EXPECT_FALSE((*newer)->plugins[0].is_instrument());
  EXPECT_EQ((*newer)->plugins[1].id, "dev.korvel.fault.two");
  EXPECT_EQ((*newer)->plugins[1].name, "Fault Two");
  EXPECT_EQ((*newer)->plugins[1].version, "2.0.0");
  EXPECT_EQ((*newer)->plugins[1].description, "the second one");
  EXPECT_TRUE((*newer)->plugins[1].is_instrument());
}

TEST(ClapLoad, OneInitPerSharedObjectAndOneDeinitAtTheEnd) {
  TempFolder dir;
  const fs::path code = dir.path() / "Copy.clap";
  fs::copy_file(fault("Good"), code);
  fs::create_symlink(code, dir.path() / "Link.clap");

  auto first = load_clap(code);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(inits(code), 1);
  EXPECT_EQ(init_path(code), code.string());  // absolute: the test folder's path is
  for (const fs::path& spelling : {fs::path(dir.path().string() + "//Copy.clap"), dir.path() / "." / "Copy.clap",
                                   dir.path() / "Link.clap"}) {
    auto again = load_clap(spelling);
    ASSERT_TRUE(again.ok()) << spelling << ": " << again.message();
    EXPECT_EQ(again->get(), first->get()) << spelling;
  }
  EXPECT_EQ(inits(code), 1);
  EXPECT_EQ(deinits(code), 0);

  end_clap_modules();
  EXPECT_EQ(deinits(code), 1);
  end_clap_modules();
  EXPECT_EQ(deinits(code), 1);

  // After the end a load starts afresh, with an init of its own.
  auto later = load_clap(dir.path() / "Link.clap");
  ASSERT_TRUE(later.ok()) << later.message();
  EXPECT_EQ(inits(code), 2);
  end_clap_modules();
  EXPECT_EQ(deinits(code), 2);
}

// A .clap folder holds its shared object by the folder's own name (beside resources/, as DPF's
// USE_CLAP_BUNDLE makes one) or as <name>.so; init is handed the object's path. Both at once is
// refused, as a host would load one of two plug-ins by one name.
TEST(ClapLoad, AFolderHoldsItsSharedObject) {
  TempFolder dir;
  for (const char* inner : {"Wrapped.so", "Wrapped.clap"}) {
    const fs::path folder = dir.path() / inner / "Wrapped.clap";
    fs::create_directories(folder / "resources");
    fs::copy_file(fault("Good"), folder / inner);

    auto module = load_clap(folder);
    ASSERT_TRUE(module.ok()) << module.message();
    EXPECT_EQ((*module)->path, folder);
    EXPECT_EQ((*module)->code, folder / inner);
    EXPECT_EQ(init_path(folder / inner), (folder / inner).string());
    EXPECT_EQ((*module)->plugins.size(), 2u);
  }
  const fs::path both = dir.path() / "Both.clap";
  fs::create_directories(both);
  fs::copy_file(fault("Good"), both / "Both.so");
  fs::copy_file(fault("Good"), both / "Both.clap");
  EXPECT_EQ(failure_of(both),
            both.string() + " is not a CLAP plug-in: it holds two shared objects, Both.clap and Both.so, where a "
                            "host loads one");
}

}  // namespace
}  // namespace korvel::host
