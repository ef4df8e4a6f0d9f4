#include "cli/suite.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "common/fail.h"
#include "common/files.h"
#include "features/steps.h"
#include "cli/stress_suite.h"

namespace korvel {

namespace fs = std::filesystem;

namespace {

// The texts are hashed into the suite hash: they must not change by a byte.
constexpr std::array<SuiteEntry, 10> kBuiltin = {{
    {"scan-and-load",
     "# hint: The class could not be found, made, or made to render in time. Check that the bundle's moduleinfo and binary match, that the factory returns the class, and that creating an instance does not do slow work such as reading files.\n"
     "# docs: tests/scan-and-load\n"
     "Feature: Scan and load\n"
     "  A host must be able to find the plug-in's class, make an instance quickly and get audio through it.\n"
     "\n"
     "  Scenario: The bundle loads and gives an instance\n"
     "    Given the plug-in is loaded\n"
     "    Then it loaded in under 5 seconds\n"
     "\n"
     "  Scenario: Audio goes through it\n"
     "    Given the plug-in is loaded\n"
     "    And it runs at 48000 Hz with 512-sample blocks\n"
     "    When 2 seconds are rendered with a tone in and a chord held\n"
     "    Then no block was refused\n"
     "    And every sample is a finite number\n"
     "    And the output is louder than -80 dB\n"},
    {"parameter-fuzz",
     "# hint: A parameter value made the plug-in misbehave while audio ran. Clamp every parameter on input, and check divisions and filters at the ends of the range.\n"
     "# docs: tests/parameter-fuzz\n"
     "Feature: Parameter fuzz\n"
     "  Every parameter a host may automate must survive its whole range while audio runs.\n"
     "\n"
     "  Scenario: Every parameter survives both ends of its range\n"
     "    Given the plug-in is loaded\n"
     "    And it runs at 48000 Hz with 512-sample blocks\n"
     "    When every automatable parameter is taken to both ends while audio runs\n"
     "    Then no block was refused\n"
     "    And every sample is a finite number\n"
     "    And the output is quieter than 12 dB\n"},
    {"state-round-trip",
     "# hint: A saved state did not restore to the same parameters. Check that every parameter is written to the state and read back, and that restore also updates the controller side.\n"
     "# docs: tests/state-round-trip\n"
     "Feature: State round-trip\n"
     "  A project saved and reopened must find the plug-in as it was left.\n"
     "\n"
     "  Scenario: A saved state restores every parameter\n"
     "    Given the plug-in is loaded\n"
     "    And it runs at 48000 Hz with 512-sample blocks\n"
     "    And every automatable parameter is set to a random value with seed 7\n"
     "    When the state is kept\n"
     "    And the plug-in is ended and loaded again\n"
     "    And the kept state is restored\n"
     "    Then every parameter reads the value it had, within 0.0001\n"},
    {"rate-and-buffer-sweep",
     "# hint: The output was not clean at one of the sample rates or block sizes. Do not assume a rate or a block length; rebuild filters and delay lines when the rate changes.\n"
     "# docs: tests/rate-and-buffer-sweep\n"
     "Feature: Rate and buffer sweep\n"
     "  The plug-in must render cleanly at the sample rates and block sizes hosts use.\n"
     "\n"
     "  Scenario Outline: It renders cleanly\n"
     "    Given the plug-in is loaded\n"
     "    And it runs at <rate> Hz with <block>-sample blocks\n"
     "    When 2 seconds are rendered with a tone in and a chord held\n"
     "    Then no block was refused\n"
     "    And every sample is a finite number\n"
     "    And the output is louder than -80 dB\n"
     "    And the output is quieter than 12 dB\n"
     "\n"
     "    Examples:\n"
     "      | rate  | block |\n"
     "      | 44100 | 32    |\n"
     "      | 44100 | 512   |\n"
     "      | 48000 | 64    |\n"
     "      | 48000 | 1024  |\n"
     "      | 88200 | 256   |\n"
     "      | 96000 | 32    |\n"
     "      | 96000 | 512   |\n"
     "      | 96000 | 1024  |\n"},
    {"nan-and-denormal",
     "# hint: A sample was not a finite number, or the cost grew as the sound died away. Guard divisions and logarithms, and flush denormals in feedback paths.\n"
     "# docs: tests/nan-and-denormal\n"
     "Feature: NaN and denormal\n"
     "  Sound followed by a long silence must stay clean, and must not get expensive as the signal dies away.\n"
     "\n"
     "  Scenario: A long silence after sound stays clean and cheap\n"
     "    Given the plug-in is loaded\n"
     "    And it runs at 48000 Hz with 512-sample blocks\n"
     "    When 2 seconds are rendered with a tone in and a chord held\n"
     "    And 20 seconds of silence are rendered\n"
     "    Then every sample is a finite number\n"
     "    And no block was refused\n"
     "    And the steady cost was under the CPU budget\n"},
    {"silence-in-silence-out",
     "# hint: Sound came out with no input, no note and a stopped transport. Check for a DC offset, a free-running oscillator or noise left on in a fresh instance.\n"
     "# docs: tests/silence-in-silence-out\n"
     "Feature: Silence in, silence out\n"
     "  A fresh instance with nothing going in, no note played and the host's transport stopped must not make sound. A plug-in\n"
     "  that plays by itself when the transport runs (a sequencer, a song player) is right to do so; with the transport stopped\n"
     "  it must be silent.\n"
     "\n"
     "  Scenario: A fresh instance with nothing playing is silent\n"
     "    Given the plug-in is loaded\n"
     "    And it runs at 48000 Hz with 512-sample blocks\n"
     "    And the transport is stopped\n"
     "    When 5 seconds of silence are rendered\n"
     "    Then every sample is a finite number\n"
     "    And the output is quieter than -90 dB\n"},
    {"cpu-budget",
     "# hint: The plug-in costs more of a block than the budget allows. Profile a block with a chord held; look for allocation, locks or per-sample work that can be done once per block.\n"
     "# docs: tests/cpu-budget\n"
     "Feature: CPU budget\n"
     "  One instance with a chord held must leave a session room for everything else. The cost is reported per block and for\n"
     "  one note as well as the chord, so a fixed cost on every block and a cost for every voice can be told apart.\n"
     "\n"
     "  Scenario: A held chord in small blocks stays inside the budget\n"
     "    Given the plug-in is loaded\n"
     "    And it runs at 48000 Hz with 64-sample blocks\n"
     "    When 6 seconds are rendered 3 times with a tone in and a chord held\n"
     "    Then no block was refused\n"
     "    And the best run's steady cost was under the CPU budget\n"
     "    And the best run's 99th-percentile block took under 100 % of its length\n"
     "\n"
     "  Scenario: A single note is a light load\n"
     "    Given the plug-in is loaded\n"
     "    And it runs at 48000 Hz with 64-sample blocks\n"
     "    And the chord is 60\n"
     "    When 6 seconds are rendered 3 times with a tone in and a chord held\n"
     "    Then the best run's steady cost was under 100 % of real time\n"},
    {"editor-open-and-close",
     "# hint: Memory grew on every cycle. The usual cause is a timer or a listener that outlives the editor.\n"
     "# docs: tests/editor-open-and-close\n"
     "Feature: Editor open and close\n"
     "  Opening and closing the plug-in's window, as people do all session long, must not leak.\n"
     "\n"
     "  Scenario: Opening and closing the editor does not leak\n"
     "    Given the plug-in is loaded\n"
     "    And it runs at 48000 Hz with 512-sample blocks\n"
     "    When the editor is opened and closed 80 times\n"
     "    Then the memory trend was under 0.5 MB per cycle\n"},
    {"offline-determinism",
     "# hint: Two renders of the same project differed. Seed random generators from the project, not the clock, and reset all state when playback starts.\n"
     "# docs: tests/offline-determinism\n"
     "Feature: Offline determinism\n"
     "  Two bounces of the same project must give the same audio.\n"
     "\n"
     "  Scenario: Two fresh instances render the same audio\n"
     "    Given the plug-in is loaded\n"
     "    And it runs at 48000 Hz with 512-sample blocks\n"
     "    When 4 seconds are rendered with a tone in and a chord held\n"
     "    And the render is kept as \"first\"\n"
     "    And the plug-in is ended and loaded again\n"
     "    And 4 seconds are rendered with a tone in and a chord held\n"
     "    Then no block was refused\n"
     "    And the render differs from \"first\" by less than -90 dB\n"},
    {"format-validator",
     "# hint: The bundle is not a well-formed VST3. Check Contents/Info.plist (CFBundlePackageType BNDL, an executable, an identifier), that the Mach-O exports GetPluginFactory, bundleEntry and bundleExit, that moduleinfo.json (if you ship one) is valid, and that the factory lists at least one audio class with a unique, non-zero id and a name.\n"
     "# docs: tests/format-validator\n"
     "Feature: Format validator\n"
     "  A host reads the bundle's structure before it runs any of its code. The format validator checks that structure.\n"
     "\n"
     "  Scenario: The bundle is a well-formed VST3\n"
     "    When the VST3 format validator is run\n"
     "    Then the format validator reports no errors\n"},
}};

constexpr std::array<SuiteEntry, 3> kPlate = {{
    {"plate-file",
     "# hint: The plate description is not valid, or a control points at a parameter the plug-in does not have. Check each control's param id against the plug-in's parameter list.\n"
     "# docs: tests/plate-file\n"
     "Feature: Plate file\n"
     "  A plate must follow the plate format, and every control on it must reach a parameter the plug-in really has.\n"
     "\n"
     "  Scenario: Every control on the plate reaches a parameter of the plug-in\n"
     "    Given the plug-in is loaded\n"
     "    When the plate folder is read\n"
     "    Then the plate passes the plate check\n"
     "    And every plate control maps to a parameter of the plug-in\n"},
    {"plate-knobs",
     "# hint: Turning a knob on the plate did not move the plug-in's own parameter. Check the control's param id and range.\n"
     "# docs: tests/plate-knobs\n"
     "Feature: Plate knobs\n"
     "  In Korvel, turning a knob on the plate by hand must turn the plug-in's own parameter.\n"
     "\n"
     "  Scenario: Turning each knob on the plate moves the plug-in\n"
     "    Given the plug-in is loaded\n"
     "    And the plate folder is read\n"
     "    And Korvel is open on a private jam\n"
     "    And the plug-in is added to the rack\n"
     "    Then its plate is bound with at least 1 knobs\n"
     "    When every plate knob is turned by 0.3 towards its far end\n"
     "    Then every turned parameter has moved by at least 0.1\n"
     "    And every knob row agrees with the plug-in within 0.001\n"},
    {"plate-reopen",
     "# hint: A reopened jam did not keep the plate's knobs where they were left. Check that the plug-in's state includes every parameter the plate controls.\n"
     "# docs: tests/plate-reopen\n"
     "Feature: Plate reopen\n"
     "  A jam left and opened again must find the plate's knobs where they were left.\n"
     "\n"
     "  Scenario: A jam opened again keeps the knobs where they were left\n"
     "    Given the plug-in is loaded\n"
     "    And the plate folder is read\n"
     "    And Korvel is open on a private jam\n"
     "    And the plug-in is added to the rack\n"
     "    When every plate knob is turned by 0.3 towards its far end\n"
     "    And the jam is left and opened again\n"
     "    Then every turned parameter reads the value it had, within 0.001\n"},
}};

std::string folder_error(const fs::path& path, const std::error_code& ec) {
  return fmt::format("{}: {}", path.string(), ec.message());
}

bool is_feature_file(const fs::path& path) { return path.extension().string() == ".feature"; }

// A custom file's id: its name without the extension, less any leading digits and dashes, so that
// "01-scan-and-load.feature" is "scan-and-load".
std::string custom_id(const fs::path& path) {
  const std::string stem = path.stem().string();
  const auto first = stem.find_first_not_of("0123456789-");
  return first == std::string::npos ? std::string() : stem.substr(first);
}

// The .feature files directly in the folder, sorted by path.
Result<std::vector<fs::path>> feature_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return error(folder_error(folder, ec));
  std::vector<fs::path> paths;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return error(folder_error(folder, ec));
    if (is_feature_file(it->path())) paths.push_back(it->path());
  }
  if (ec) return error(folder_error(folder, ec));
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

std::span<const SuiteEntry> builtin_suite() { return kBuiltin; }
std::span<const SuiteEntry> plate_suite() { return kPlate; }
std::span<const SuiteEntry> stress_suite() { return stress_features(); }

std::string_view group_of(const Feature& feature) {
  return std::find(feature.tags.begin(), feature.tags.end(), kStressTag) != feature.tags.end() ? kStressGroup
                                                                                               : std::string_view();
}

Result<FeatureList> select_features(const std::optional<fs::path>& custom, bool plate, bool stress) {
  std::vector<std::pair<std::string, std::string>> texts;
  if (!custom) {
    for (const auto& e : kBuiltin) texts.emplace_back(e.id, e.text);
  } else {
    auto paths = feature_files(*custom);
    if (!paths) return error(paths.message());
    for (const auto& path : *paths) {
      auto text = read_file(path);
      if (!text) return error(text.message());
      texts.emplace_back(custom_id(path), std::move(*text));
    }
  }
  if (plate) {
    for (const auto& e : kPlate) texts.emplace_back(e.id, e.text);
  }
  if (stress && !custom) {
    for (const auto& e : stress_features()) texts.emplace_back(e.id, e.text);
  }

  FeatureList list;
  for (auto& [id, text] : texts) {
    auto feature = gherkin::parse(text);
    if (!feature) return error(fmt::format("{}.feature: {}", id, feature.message()));
    list.emplace_back(id, std::move(*feature));
  }

  // Nothing runs when any step is outside the vocabulary: a typo found after an hour of checks
  // helps nobody.
  std::vector<std::string> unknown;
  for (const auto& [id, feature] : list) {
    for (const auto& scenario : feature.scenarios) {
      for (const auto& step : scenario.steps) {
        if (!steps::matches(step.text))
          unknown.push_back(fmt::format("{}.feature line {}: {} {}", id, step.line, step.keyword, step.text));
      }
    }
  }
  if (!unknown.empty())
    return error(fmt::format("steps that are not in the vocabulary (nothing was run):\n  {}", fmt::join(unknown, "\n  ")));
  return list;
}

FeatureList features(const std::optional<fs::path>& custom, bool plate, bool stress) {
  auto list = select_features(custom, plate, stress);
  if (!list) fail(list.message());
  return std::move(*list);
}

int init_command(const std::vector<std::string>& args) {
  const auto refuse = [](const std::string& message) {
    fmt::print(stderr, "korvel: {}\n", message);
    return 2;
  };
  if (args.empty() || args[0].starts_with("--")) return refuse("init needs a folder to write the tests to");
  const bool force = std::find(args.begin(), args.end(), "--force") != args.end();
  const bool stress = std::find(args.begin(), args.end(), "--stress") != args.end();
  const fs::path folder = args[0];

  std::error_code ec;
  const auto status = fs::status(folder, ec);
  if (fs::exists(status) && !fs::is_directory(status)) return refuse(fmt::format("{} is a file", args[0]));
  if (fs::is_directory(status)) {
    auto existing = feature_files(folder);
    if (!existing) return refuse(existing.message());
    if (!existing->empty() && !force)
      return refuse(fmt::format("{} already holds {} .feature files; nothing was written (--force overwrites the ten)",
                                args[0], existing->size()));
  }
  fs::create_directories(folder, ec);
  if (ec) return refuse(folder_error(folder, ec));

  std::vector<SuiteEntry> written_out(kBuiltin.begin(), kBuiltin.end());
  if (stress) {
    const auto group = stress_features();
    written_out.insert(written_out.end(), group.begin(), group.end());
  }
  for (std::size_t i = 0; i < written_out.size(); ++i) {
    const fs::path file = folder / fmt::format("{:02}-{}.feature", i + 1, written_out[i].id);
    if (auto written = write_file_atomic(file, written_out[i].text); !written) return refuse(written.message());
  }
  fmt::print(stdout, "wrote {} tests to {}\n", written_out.size(), args[0]);
  fmt::print(stdout, "run them with: korvel check <bundle.vst3> --features {}\n", args[0]);
  std::fflush(stdout);
  return 0;
}

}  // namespace korvel
