// Where the tests find the build and the source tree. The paths are compiled into one small generated
// file of the build (generated/test_paths.cpp), not into every test, so the test objects hold no path
// of their checkout and one cache of objects serves every checkout. Included in every test by the
// build (-include).
#pragma once

namespace korvel::testing {

const char* binary_path();     // the korvel binary of this build
const char* fixtures_path();   // the test plug-ins, built as bundles
const char* source_path();     // the source tree
const char* test_data_path();  // tests/fixtures: feature files, plates, journals
const char* rack_app_path();   // the rack stand-in's app folder

}  // namespace korvel::testing

#define KORVEL_BINARY (::korvel::testing::binary_path())
#define KORVEL_FIXTURES (::korvel::testing::fixtures_path())
#define KORVEL_SOURCE_DIR (::korvel::testing::source_path())
#define KORVEL_TEST_DATA (::korvel::testing::test_data_path())
#define KORVEL_RACK_APP (::korvel::testing::rack_app_path())
