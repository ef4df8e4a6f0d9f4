// Shared helpers of the host tests: the fixture bundles the build makes, and small
// bundles made here for the loading failures.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/vst3/instance.h"
#include "host/vst3/module.h"

#include "support/fixtures.h"
#include "support/scoped.h"

namespace korvel::host::testing {
using namespace ::korvel::host::vst3;

using ::korvel::testing::fixture;

// Loads a fixture bundle; fails the calling test when it does not load.
std::shared_ptr<const Loaded> load_fixture(const std::string& name);

// The first audio class of a fixture.
ClassInfo first_class(const std::string& name);

// Creates an instance of the fixture's first audio class.
std::unique_ptr<Instance> make_instance(const std::string& name);

using ::korvel::testing::FaultyMode;
using ::korvel::testing::TempFolder;

// Builds <folder>/<stem>.vst3 with code compiled from tests/host/fixtures/bad_module.c with the
// given variant macro. Returns the bundle path, or nothing (with a test failure).
std::optional<std::filesystem::path> make_bad_bundle(const std::filesystem::path& folder,
                                                     const std::string& stem,
                                                     const std::string& variant);

}  // namespace korvel::host::testing
