#include "inspect/validator.h"
#include "host/vst3/checks.h"

#include "common/files.h"
#include "host/vst3/module.h"
#include "platform/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace korvel::format {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// This folder's own fixtures (KORVEL_TEST_DATA is the shared tests/fixtures).
const fs::path kData = fs::path(KORVEL_SOURCE_DIR) / "tests" / "inspect" / "fixtures";
const fs::path kFixtures = KORVEL_FIXTURES;

// Sets (or unsets) an environment variable for the life of the guard.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvGuard() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A real 64-bit little-endian ELF file that exports none of the entry points:
// this test's own executable. Being a position-independent executable it also
// cannot be loaded as a module, so no foreign code runs in this test process.
const fs::path kElf = platform::self_executable();

class Validator : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("korvel-validator-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

  // A bundle in the Linux layout whose shared object is (a link to) korvel's executable.
  fs::path elf_bundle(const std::string& name) {
    const fs::path b = root_ / name;
    const std::string stem = name.substr(0, name.size() - 5);
    fs::create_directories(b / "Contents" / "x86_64-linux");
    fs::create_symlink(kElf, b / "Contents" / "x86_64-linux" / (stem + ".so"));
    return b;
  }

  fs::path root_;
};

// The checks of an outcome as "name: ok|FAIL: detail" lines, for whole-list comparisons.
std::vector<std::string> lines(const Outcome& o) {
  std::vector<std::string> out;
  for (const auto& c : o.checks) out.push_back(c.name + ": " + (c.ok ? "ok: " : "FAIL: ") + c.detail);
  return out;
}

TEST(Outcome, EvidenceCountsErrorsChecksTestsAndWarnings) {
  const Check pass{"a", true, "fine"}, fail{"b", false, "broken"};
  struct Case {
    Outcome o;
    const char* want;
  } cases[] = {
      {{std::nullopt, {pass, pass, pass, pass, pass, pass}, {}, "builtin"}, "0 errors (built-in, 6 checks)"},
      {{std::nullopt, {pass, pass, pass, pass, pass}, {"w"}, "builtin"}, "0 errors (built-in, 5 checks, 1 warning)"},
      {{std::nullopt, {fail, pass}, {"w", "v"}, "builtin"}, "1 error (built-in, 2 checks, 2 warnings)"},
      {{std::nullopt, {fail, fail, pass}, {}, "builtin"}, "2 errors (built-in, 3 checks)"},
      {{39, {fail}, {"w"}, "steinberg"}, "1 error (Steinberg validator, 40 tests, 1 warning)"},
      {{12, {pass}, {}, "steinberg"}, "0 errors (Steinberg validator, 12 tests)"},
      {{std::nullopt, {fail}, {}, "steinberg"}, "1 error (Steinberg validator, 1 tests)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.o.evidence(), c.want);
}

TEST(Outcome, JsonHasEveryKeyInOrderAndNullWithoutATestCount) {
  const Outcome builtin{std::nullopt, {{"bundle layout", true, "Contents folder present"}, {"executable", false, "x"}},
                        {"no moduleinfo.json: hosts must load the binary to list its classes"}, "builtin"};
  EXPECT_EQ(json_compact(builtin.json()),
            R"j({"checks":[{"detail":"Contents folder present","name":"bundle layout","ok":true},)j"
            R"j({"detail":"x","name":"executable","ok":false}],"engine":"builtin","errors":1,)j"
            R"j("evidence":"1 error (built-in, 2 checks, 1 warning)","kind":"format","tests_passed":null,)j"
            R"j("warnings":["no moduleinfo.json: hosts must load the binary to list its classes"]})j");
  const Outcome steinberg{12, {{"steinberg validator", true, "12 tests passed"}}, {}, "steinberg"};
  EXPECT_EQ(steinberg.json()["tests_passed"], 12);
  EXPECT_EQ(steinberg.json()["warnings"], Json::array());
}

TEST(Outcome, CheckTakesTheResultsText) {
  const Check ok = check("x", Result<std::string>(std::string("fine")));
  const Check bad = check("y", Result<std::string>(error("broken")));
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.detail, "fine");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.detail, "broken");
  EXPECT_EQ(bad.name, "y");
}

TEST(ParseSteinberg, ReadsTheLastSummaryLineAndTheFirstFailure) {
  struct Case {
    const char* text;
    int exit_code;
    bool ok;
    std::optional<std::uint64_t> passed;
    const char* detail;
  } cases[] = {
      {"Result: 12 tests passed, 0 tests failed\n", 0, true, 12, "12 tests passed"},
      {"Result: 12 tests passed, 0 tests failed\r\n", 0, true, 12, "12 tests passed"},
      // The last summary line wins over an earlier one.
      {"3 tests passed, 1 tests failed\nRes 7 tests passed, 0 tests failed", 0, true, 7, "7 tests passed"},
      // Failures: the first line (from the top) naming a failure in any case, trimmed.
      {"[A] ok\n  [B] FAILED: no bus  \r\n[C] failed\nResult: 10 tests passed, 2 tests failed\n", 1, false, 10,
       "2 of 12 tests failed: [B] FAILED: no bus"},
      // A non-zero exit fails even when no test failed; no failure line means no suffix.
      {"Result: 9 tests passed, 0 tests failed\n", 3, false, 9, "0 of 9 tests failed"},
      {"Result: 9 tests passed, 0 tests failed\n", -1, false, 9, "0 of 9 tests failed"},
      // No result line, or one with fewer than two numbers.
      {"", 0, false, std::nullopt, "no result line (exit 0)"},
      {"tests passed\nall tests failed\n", 4, false, std::nullopt, "no result line (exit 4)"},
      {"some tests passed, no tests failed\n", -1, false, std::nullopt, "no result line (exit -1)"},
      // Digit runs are read in order, whatever words sit between them.
      {"v2: tests passed 30 / tests failed 1\n", 1, false, 2, "30 of 32 tests failed"},
  };
  for (const auto& c : cases) {
    const Outcome o = parse_steinberg(c.text, c.exit_code);
    ASSERT_EQ(o.checks.size(), 1u) << c.text;
    EXPECT_EQ(o.engine, "steinberg");
    EXPECT_EQ(o.checks[0].name, "steinberg validator");
    EXPECT_EQ(o.checks[0].ok, c.ok) << c.text;
    EXPECT_EQ(o.checks[0].detail, c.detail) << c.text;
    EXPECT_EQ(o.tests_passed, c.passed) << c.text;
    EXPECT_TRUE(o.warnings.empty());
  }
}

TEST_F(Validator, StandInValidatorsAreRunOnTheBundleAndRead) {
  const fs::path bundle = root_ / "Gain.vst3";
  fs::create_directories(bundle);
  struct Case {
    const char* script;
    bool ok;
    std::optional<std::uint64_t> passed;
    std::string detail;
    const char* evidence;
  } cases[] = {
      {"pass.sh", true, 12, "12 tests passed", "0 errors (Steinberg validator, 12 tests)"},
      {"fail.sh", false, 38,
       "2 of 40 tests failed: [Bus Consistency] FAILED: bus 1 of " + bundle.string() + " changed its name",
       "1 error (Steinberg validator, 39 tests)"},
      {"garbage.sh", false, std::nullopt, "no result line (exit 0)", "1 error (Steinberg validator, 1 tests)"},
      {"crash.sh", false, std::nullopt, "no result line (exit -1)", "1 error (Steinberg validator, 1 tests)"},
  };
  for (const auto& c : cases) {
    const fs::path script = kData / "validators" / c.script;
    EnvGuard chosen("KORVEL_VST3_VALIDATOR", script.c_str());
    const Outcome o = validate(bundle);
    EXPECT_EQ(o.engine, "steinberg") << c.script;
    ASSERT_EQ(o.checks.size(), 1u) << c.script;
    EXPECT_EQ(o.checks[0].ok, c.ok) << c.script;
    EXPECT_EQ(o.checks[0].detail, c.detail) << c.script;
    EXPECT_EQ(o.tests_passed, c.passed) << c.script;
    EXPECT_EQ(o.evidence(), c.evidence) << c.script;
  }
}

TEST_F(Validator, AClapPlugInGetsKorvelsConformanceChecksAndNoVst3Validator) {
  // Not even a chosen VST3 validator runs on it.
  EnvGuard chosen("KORVEL_VST3_VALIDATOR", (kData / "validators" / "pass.sh").c_str());
  const Outcome gain = validate(kFixtures / "Gain.clap");
  EXPECT_EQ(gain.engine, "builtin");
  EXPECT_EQ(gain.evidence(), "0 errors (built-in, 6 checks)");
  std::vector<std::string> parts;
  for (const Check& c : gain.checks) parts.push_back(c.name);
  EXPECT_EQ(parts, (std::vector<std::string>{"module", "descriptor", "parameters", "state", "lifecycle", "threads"}));

  // The class asked for is the one checked, and one the module does not list is one failed check.
  EXPECT_EQ(validate(kFixtures / "Multi.clap", "dev.korvel.multi.07").evidence(), "0 errors (built-in, 6 checks)");
  const Outcome missing = validate(kFixtures / "Multi.clap", "dev.korvel.multi.13");
  ASSERT_EQ(missing.errors().size(), 1u);
  EXPECT_EQ(missing.errors()[0].name, "descriptor");
  EXPECT_THAT(missing.errors()[0].detail, testing::HasSubstr("has no plug-in dev.korvel.multi.13"));

  // A module that does not load is its one failed check, in the loader's words.
  const Outcome broken = validate(fs::path(KORVEL_CLAP_FAULTS) / "NullFactory.clap");
  ASSERT_EQ(broken.checks.size(), 1u);
  EXPECT_EQ(broken.checks[0].name, "module");
  EXPECT_FALSE(broken.checks[0].ok);
}

TEST_F(Validator, AValidatorThatCannotStartIsOneFailedCheck) {
  const fs::path not_executable = root_ / "validator";
  write(not_executable, "#!/bin/sh\necho 'Result: 1 tests passed, 0 tests failed'\n");
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  EnvGuard chosen("KORVEL_VST3_VALIDATOR", not_executable.c_str());
  const Outcome o = validate(root_ / "Gain.vst3");
  EXPECT_EQ(lines(o), std::vector<std::string>{"steinberg validator: FAIL: could not run " +
                                               not_executable.string() + ": Permission denied"});
  EXPECT_EQ(o.tests_passed, std::nullopt);
}

// A validator that never finishes is stopped at its limit, and the check says so rather than
// reporting a missing result line with the exit code of the kill.
TEST_F(Validator, AValidatorThatNeverFinishesIsStoppedAtItsLimit) {
  const fs::path hang = kData / "validators" / "hang.sh";
  const Outcome o = run_steinberg(hang, root_ / "Gain.vst3", 0.5);
  EXPECT_EQ(lines(o), std::vector<std::string>{
                          "steinberg validator: FAIL: stopped after its time limit of 0.5 s, before it gave a result"});
  EXPECT_EQ(o.tests_passed, std::nullopt);
  EXPECT_EQ(o.evidence(), "1 error (Steinberg validator, 1 tests)");
}

// The classes of one bundle run the validator once between them: whoever takes the kept file's lock
// first runs it, and every other reads its outcome, whatever it was, with the same detail and
// evidence and marked shared; the one that ran it is not marked.
TEST_F(Validator, ProcessesThatNameOneKeptFileRunTheValidatorOnce) {
  const fs::path bundle = root_ / "Gain.vst3";
  fs::create_directories(bundle);
  struct Case {
    const char* name;
    std::string body;  // what the stand-in does after noting its run
    double limit;
  } cases[] = {
      {"pass", "sleep 0.2\necho 'Result: 12 tests passed, 0 tests failed'\n", 30},
      {"crash", "kill -SEGV $$\n", 30},
      {"hang", "exec sleep 600\n", 0.5},
  };
  for (const auto& c : cases) {
    const fs::path runs = root_ / (std::string(c.name) + ".runs");
    const fs::path script = root_ / (std::string(c.name) + ".sh");
    write(script, "#!/bin/sh\necho run >> '" + runs.string() + "'\n" + c.body);
    fs::permissions(script, fs::perms::owner_all);
    const fs::path kept = root_ / (std::string(c.name) + ".json");
    std::vector<Outcome> outcomes(4);
    std::vector<std::thread> classes;
    for (auto& o : outcomes) classes.emplace_back([&] { o = run_steinberg_once(script, bundle, kept, c.limit); });
    for (auto& t : classes) t.join();
    const auto ran = read_file(runs);
    ASSERT_TRUE(ran) << c.name;
    EXPECT_EQ(*ran, "run\n") << c.name;
    const Outcome alone = run_steinberg(script, bundle, c.limit);
    std::size_t shared = 0;
    for (const auto& o : outcomes) {
      shared += o.shared ? 1 : 0;
      EXPECT_EQ(lines(o), lines(alone)) << c.name;
      EXPECT_EQ(o.tests_passed, alone.tests_passed) << c.name;
      EXPECT_EQ(o.evidence(), alone.evidence()) << c.name;
      EXPECT_EQ(o.json().contains("shared"), o.shared) << c.name;
      Json plain = o.json();
      plain.erase("shared");
      EXPECT_EQ(plain, alone.json()) << c.name;
    }
    EXPECT_EQ(shared, 3u) << c.name;
  }
}

// A kept file that holds no outcome costs only the sharing.
TEST_F(Validator, AKeptFileThatHoldsNoOutcomeIsRunOver) {
  const fs::path kept = root_ / "kept.json";
  write(kept, "{\"engine\": 3}");
  const Outcome o = run_steinberg_once(kData / "validators" / "pass.sh", root_ / "Gain.vst3", kept);
  EXPECT_FALSE(o.shared);
  EXPECT_EQ(o.evidence(), "0 errors (Steinberg validator, 12 tests)");
  EXPECT_EQ(outcome_of(Json::parse(*read_file(kept)))->evidence(), o.evidence());
}

TEST_F(Validator, FindingTheValidator) {
  const fs::path empty = root_ / "empty", first = root_ / "first", second = root_ / "second";
  fs::create_directories(empty);
  fs::create_directories(first / "validator");  // a folder of that name does not count
  write(second / "validator", "#!/bin/sh\n");
  const std::string search = empty.string() + "::" + first.string() + ":" + second.string();
  EnvGuard path("PATH", search.c_str());
  {
    EnvGuard chosen("KORVEL_VST3_VALIDATOR", nullptr);
    EXPECT_EQ(find_validator(), second / "validator");
  }
  {
    // Set to a missing file: no validator at all, even with one on the search path.
    EnvGuard chosen("KORVEL_VST3_VALIDATOR", (root_ / "missing").c_str());
    EXPECT_EQ(find_validator(), std::nullopt);
  }
  {
    EnvGuard chosen("KORVEL_VST3_VALIDATOR", (second / "validator").c_str());
    EXPECT_EQ(find_validator(), second / "validator");
  }
  {
    // A setting that is not UTF-8 counts as no setting.
    EnvGuard chosen("KORVEL_VST3_VALIDATOR", "/tmp/\xff");
    EXPECT_EQ(find_validator(), second / "validator");
  }
  EnvGuard chosen("KORVEL_VST3_VALIDATOR", nullptr);
  EnvGuard nothing("PATH", empty.c_str());
  EXPECT_EQ(find_validator(), std::nullopt);
}

class Builtin : public Validator {
 protected:
  void SetUp() override {
    Validator::SetUp();
    none_ = std::make_unique<EnvGuard>("KORVEL_VST3_VALIDATOR", (root_ / "no-validator").c_str());
  }
  void TearDown() override {
    none_.reset();
    Validator::TearDown();
  }
  std::unique_ptr<EnvGuard> none_;
};

TEST_F(Builtin, LayoutFailuresStopEverythingElse) {
  write(root_ / "File.vst3", "x");
  fs::create_directories(root_ / "Gain.bundle" / "Contents");
  fs::create_directories(root_ / "Empty.vst3");
  struct Case {
    fs::path bundle;
    const char* detail;
  } cases[] = {
      {root_ / "File.vst3", "the bundle is not a folder"},
      {root_ / "Missing.vst3", "the bundle is not a folder"},
      {root_ / "Gain.bundle", "the bundle's name does not end in .vst3"},
      {root_ / "Empty.vst3", "there is no Contents folder"},
  };
  for (const auto& c : cases) {
    const Outcome o = validate(c.bundle);
    EXPECT_EQ(o.engine, "builtin");
    EXPECT_EQ(lines(o), std::vector<std::string>{std::string("bundle layout: FAIL: ") + c.detail}) << c.bundle;
    EXPECT_TRUE(o.warnings.empty());
  }
}

TEST_F(Builtin, ExecutableMustBeA64BitLittleEndianElfFile) {
  struct Case {
    const char* bytes;  // nullptr: no file
    const char* detail;
  } cases[] = {
      {nullptr, "Contents/x86_64-linux/Plug.so is not there"},
      {"\x7F" "ELF\x01\x01\x01", "Contents/x86_64-linux/Plug.so is not an ELF file"},  // 32-bit
      {"\x7F" "ELF\x02\x02\x01", "Contents/x86_64-linux/Plug.so is not an ELF file"},  // big-endian
      {"\x7F" "EL", "Contents/x86_64-linux/Plug.so is not an ELF file"},                // too short
      {"#!/bin/sh\n", "Contents/x86_64-linux/Plug.so is not an ELF file"},
  };
  for (const auto& c : cases) {
    const fs::path b = root_ / "Plug.vst3";
    fs::remove_all(b);
    fs::create_directories(b / "Contents" / "x86_64-linux");
    if (c.bytes) write(b / "Contents" / "x86_64-linux" / "Plug.so", c.bytes);
    const Outcome o = validate(b);
    ASSERT_EQ(o.checks.size(), 3u) << c.detail;  // no entry-points check after a failed executable check
    EXPECT_EQ(o.checks[1].name, "executable");
    EXPECT_FALSE(o.checks[1].ok);
    EXPECT_EQ(o.checks[1].detail, c.detail);
    EXPECT_EQ(o.checks[2].name, "class factory");
  }
  // A folder in the shared object's place cannot be read.
  fs::remove_all(root_ / "Plug.vst3");
  fs::create_directories(root_ / "Plug.vst3" / "Contents" / "x86_64-linux" / "Plug.so");
  EXPECT_EQ(validate(root_ / "Plug.vst3").checks[1].detail, "Contents/x86_64-linux/Plug.so is not there");
}

TEST_F(Builtin, ASharedObjectWithoutTheEntryPointsIsNamedAndStillLoadedForTheFactory) {
  const fs::path b = elf_bundle("Lib.VST3");  // the extension is compared without regard to case
  const Outcome o = validate(b);
  ASSERT_EQ(o.checks.size(), 4u);
  EXPECT_EQ(lines(o)[0], "bundle layout: ok: Contents folder present");
  EXPECT_EQ(lines(o)[1], "executable: ok: Contents/x86_64-linux/Lib.so, ELF");
  EXPECT_EQ(lines(o)[2], "entry points: FAIL: not exported: GetPluginFactory, ModuleEntry, ModuleExit");
  EXPECT_EQ(o.checks[3].name, "class factory");
  EXPECT_FALSE(o.checks[3].ok);
  EXPECT_THAT(o.checks[3].detail, StartsWith("the factory would not load: "));
  EXPECT_EQ(o.warnings, std::vector<std::string>{"no moduleinfo.json: hosts must load the binary to list its classes"});
  EXPECT_EQ(o.evidence(), "2 errors (built-in, 4 checks, 1 warning)");
}

TEST(FactoryClasses, EveryClassNeedsAnIdOfItsOwnAndAName) {
  const auto cls = [](std::uint8_t last, std::string name) {
    host::vst3::ClassInfo c;
    c.cid[15] = last;
    c.name = std::move(name);
    return c;
  };
  struct Case {
    std::vector<host::vst3::ClassInfo> classes;
    bool ok;
    const char* detail;
  } cases[] = {
      {{}, false, "the factory lists no audio class"},
      {{cls(1, "Gain")}, true, "1 audio class"},
      {{cls(1, "Gain"), cls(2, "Gain Mono")}, true, "2 audio classes"},
      {{cls(1, "Gain"), cls(0, "Zero")}, false, "class 2 has an all-zero id"},
      {{cls(1, "Gain"), cls(2, " \t")}, false, "class 2 has no name"},
      {{cls(1, "Gain"), cls(2, "Other"), cls(1, "Gain Copy")}, false, "class \"Gain Copy\" repeats an earlier class id"},
      {{cls(0, ""), cls(0, "")}, false, "class 1 has an all-zero id"},  // the first problem ends the check
  };
  for (const auto& c : cases) {
    const auto r = factory_classes(c.classes);
    EXPECT_EQ(r.ok(), c.ok) << c.detail;
    EXPECT_EQ(r.ok() ? r.value() : r.message(), c.detail);
  }
}

TEST_F(Builtin, KorvelsOwnPlugInsPassEveryCheck) {
  struct Case {
    const char* bundle;
    const char* moduleinfo;
  } cases[] = {{"Gain.vst3", "2 classes"},
               {"Synth.vst3", "1 class"},
               {"Gain.vst3/", "2 classes"},
               // Its moduleinfo.json is JSON5 as the SDK writes it, trailing commas and all.
               {"Wide.vst3", "2 classes"}};
  for (const auto& c : cases) {
    const Outcome o = validate(kFixtures / c.bundle);
    const std::string stem = std::string(c.bundle).substr(0, std::string(c.bundle).find('.'));
    EXPECT_EQ(lines(o), (std::vector<std::string>{
                            "bundle layout: ok: Contents folder present",
                            "executable: ok: Contents/x86_64-linux/" + stem + ".so, ELF",
                            "entry points: ok: GetPluginFactory, ModuleEntry, ModuleExit exported",
                            std::string("moduleinfo.json: ok: ") + c.moduleinfo,
                            "class factory: ok: 1 audio class",
                        }))
        << c.bundle;
    EXPECT_EQ(o.evidence(), "0 errors (built-in, 5 checks)");
    EXPECT_TRUE(o.warnings.empty());
  }
}

TEST_F(Builtin, EntryPointsNeedNm) {
  EnvGuard path("PATH", root_.c_str());
  EXPECT_EQ(entry_points(kElf).message(), "nm: No such file or directory");
}

TEST_F(Builtin, ModuleInfo) {
  struct Case {
    const char* where;  // under Contents/
    const char* text;
    bool ok;
    const char* detail;
  } cases[] = {
      {"Resources/moduleinfo.json", R"j({"Name": "Gain", "Classes": [{}]})j", true, "1 class"},
      {"moduleinfo.json", R"j({"Name": "Gain", "Classes": [{}, {}]})j", true, "2 classes"},
      {"Resources/moduleinfo.json", R"j({"Classes": [{}]})j", false, "moduleinfo.json has no Name"},
      {"Resources/moduleinfo.json", R"j({"Name": "", "Classes": [{}]})j", false, "moduleinfo.json has no Name"},
      {"Resources/moduleinfo.json", R"j({"Name": 3, "Classes": [{}]})j", false, "moduleinfo.json has no Name"},
      {"Resources/moduleinfo.json", R"j([{"Name": "Gain"}])j", false, "moduleinfo.json has no Name"},
      {"Resources/moduleinfo.json", R"j({"Name": "Gain", "Classes": []})j", false, "moduleinfo.json lists no Classes"},
      {"Resources/moduleinfo.json", R"j({"Name": "Gain", "Classes": {}})j", false, "moduleinfo.json lists no Classes"},
      // JSON5, as the SDK's moduleinfotool and people write it.
      {"Resources/moduleinfo.json", "{\n\t\"Name\": \"Gain\",\n\t\"Classes\": [\n\t\t{\n\t\t},\n\t],\n}\n", true,
       "1 class"},
      {"Resources/moduleinfo.json", "// made by hand\n{Name: 'Gain', /* one */ Classes: [{CID: 0x1F, Max: +Infinity}]}", true,
       "1 class"},
      {"Resources/moduleinfo.json", R"j({"Name": "Gain",)j", false,
       "not valid JSON5: line 1, column 17: the text ends where a key belongs"},
      {"Resources/moduleinfo.json", "{\n  \"Name\": \"Gain\",,\n}", false,
       "not valid JSON5: line 2, column 18: unexpected ',' where a key belongs"},
      {"Resources/moduleinfo.json", "{\"Name\": \"Gain\"}\n}", false,
       "not valid JSON5: line 2, column 1: unexpected '}' after the value"},
  };
  for (const auto& c : cases) {
    const fs::path b = root_ / "Info.vst3";
    fs::remove_all(b);
    write(b / "Contents" / c.where, c.text);
    const Outcome o = validate(b);
    ASSERT_EQ(o.checks.size(), 4u) << c.text;
    EXPECT_EQ(o.checks[2].name, "moduleinfo.json");
    EXPECT_EQ(o.checks[2].ok, c.ok) << c.text;
    EXPECT_THAT(o.checks[2].detail, StartsWith(c.detail)) << c.text;
    if (c.ok) {
      EXPECT_EQ(o.checks[2].detail, c.detail);
    }
    EXPECT_TRUE(o.warnings.empty());
  }
  // Resources comes first; a moduleinfo.json that cannot be read fails with the read error.
  const fs::path b = root_ / "Both.vst3";
  write(b / "Contents" / "moduleinfo.json", R"j({"Name": "Gain", "Classes": [{}]})j");
  fs::create_directories(b / "Contents" / "Resources" / "moduleinfo.json");
  const Outcome o = validate(b);
  EXPECT_EQ(o.checks[2].detail, (b / "Contents" / "Resources" / "moduleinfo.json").string() + ": Is a directory");
}

}  // namespace
}  // namespace korvel::format
