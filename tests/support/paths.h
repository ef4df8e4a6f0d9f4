// Where the tests find the build and the source tree. The paths are compiled into one small generated
// file of the build (generated/test_paths.cpp), not into every test, so the test objects hold no path
// of their checkout and one cache of objects serves every checkout. Included in every test by the
// build (-include).
#pragma once

// Outside namespace korvel, so that no test that names gtest as `testing` from inside it finds a
// namespace of ours first.
namespace korvel_test_paths {

const char* binary_path();     // the korvel binary of this build
const char* fixtures_path();   // the test plug-ins, built as bundles
const char* source_path();     // the source tree
const char* test_data_path();  // tests/fixtures: feature files, plates, journals
const char* rack_app_path();   // the rack stand-in's app folder
const char* clap_faults_path();  // CLAP modules that fail to load on purpose
const char* clap_hosting_path();  // the CLAP plug-in that asks of its host's main thread, in variants
const char* lv2_faults_path();   // the LV2 binary bad-input tests describe themselves

}  // namespace korvel_test_paths

#define KORVEL_BINARY (::korvel_test_paths::binary_path())
#define KORVEL_FIXTURES (::korvel_test_paths::fixtures_path())
#define KORVEL_SOURCE_DIR (::korvel_test_paths::source_path())
#define KORVEL_TEST_DATA (::korvel_test_paths::test_data_path())
#define KORVEL_RACK_APP (::korvel_test_paths::rack_app_path())
#define KORVEL_CLAP_FAULTS (::korvel_test_paths::clap_faults_path())
#define KORVEL_CLAP_HOSTING (::korvel_test_paths::clap_hosting_path())
#define KORVEL_LV2_FAULTS (::korvel_test_paths::lv2_faults_path())
