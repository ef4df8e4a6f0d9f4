#include "host_fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/process.h"

namespace korvel::host::testing {
using namespace ::korvel::host::vst3;

std::shared_ptr<const Loaded> load_fixture(const std::string& name) {
  auto loaded = load(fixture(name));
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.message());
  return loaded.ok() ? *loaded : nullptr;
}

ClassInfo first_class(const std::string& name) {
  auto module = load_fixture(name);
  if (!module) return {};
  auto listed = classes(*module);
  EXPECT_FALSE(listed.empty()) << name << " lists no audio class";
  return listed.empty() ? ClassInfo{} : listed.front();
}

std::unique_ptr<Instance> make_instance(const std::string& name) {
  auto module = load_fixture(name);
  if (!module) return nullptr;
  auto made = Instance::create(module, first_class(name).cid);
  EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.message());
  return made.ok() ? std::move(*made) : nullptr;
}

std::optional<std::filesystem::path> make_bad_bundle(const std::filesystem::path& folder,
                                                     const std::string& stem,
                                                     const std::string& variant) {
  const auto bundle = folder / (stem + ".vst3");
  const auto code_folder = bundle / "Contents" / "x86_64-linux";
  std::filesystem::create_directories(code_folder);
  const auto source = std::filesystem::path(KORVEL_SOURCE_DIR) / "tests" / "host" / "fixtures" / "bad_module.c";
  auto compiler = platform::find_program("cc");
  if (!compiler) compiler = platform::find_program("gcc");
  if (!compiler) {
    ADD_FAILURE() << "no C compiler to build the test bundle";
    return std::nullopt;
  }
  auto run = platform::run_tool({compiler->string(), "-shared", "-fPIC", "-fvisibility=hidden",
                                 "-D" + variant, "-o", (code_folder / (stem + ".so")).string(),
                                 source.string()});
  if (!run.succeeded()) {
    ADD_FAILURE() << "the test bundle did not build: " << run.err;
    return std::nullopt;
  }
  return bundle;
}

}  // namespace korvel::host::testing
