#include "cli/selftest.h"

#include <cstdio>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "common/files.h"
#include "common/utf8.h"
#include "platform/process_id.h"
#include "run/check.h"
#include "run/whole_check.h"

namespace korvel {

namespace selftest_detail {

namespace {

constexpr std::uint64_t kMissingParam = 987654321;

std::string file_name(const std::string& bundle) {
  std::filesystem::path shown(bundle);
  if (!shown.has_filename()) shown = shown.parent_path();  // "Gain.vst3/" is the bundle Gain.vst3
  return utf8_lossy(shown.filename().string());
}

}  // namespace

const std::vector<FaultRow>& fault_matrix() {
  static const std::vector<FaultRow> rows = {
      {"nan", "nan-and-denormal", "one sample of every render is not a number", false},
      {"noise", "offline-determinism", "noise that differs on every run is added to every render", false},
      {"noise", "silence-in-silence-out", "noise is added to a silent render", false},
      {"state-loss", "state-round-trip", "a restore restores nothing", false},
      {"leak", "editor-open-and-close", "every editor cycle leaks 2 MB", false},
      {"slow", "cpu-budget", "every block takes as long as it lasts", false},
      // The stress group's state feature: a state no conforming host hands over, taken half-way, is
      // a warning; a plug-in that dies on it fails.
      {"half-way-state", "state-streams", "a cut state is taken half-way", false, report::Verdict::warning},
      {"crash-bad-state", "state-streams", "an empty state brings the plug-in down", false},
      {"adds-into-output", "output-buffers", "every block is added to what the output buffers held", false},
      // The claims group: what the plug-in reports, held against what it does.
      {"latency-short", "latency", "the output comes 64 samples later than the latency it reports", false},
      {"tail-short", "tail", "the output rings on half a second past the tail it reports", false},
      {"blows-up-at-384k", "sample-rates", "the output at 384000 Hz is 10000 times louder", false},
      {"silence-flag-on-loud", "silence-flags", "every output channel reads as marked silent while it carries sound", false},
      // A change heard before its offset is a warning: no format binds a plug-in to the offset.
      {"changes-at-block-start", "sample-accurate-changes", "every change is handed over at its block's first sample", false,
       report::Verdict::warning},
      {"dead-knob", "plate-knobs", "a knob is turned without touching it", true},
      {"forget", "plate-reopen", "a reopened jam has its first knob put back", true},
      {std::nullopt, "plate-file", "a copy of the plate names a parameter the plug-in does not have", true},
  };
  return rows;
}

std::string reason_of(const Json& journal, bool warned) {
  if (!journal.is_object() || !journal.contains("features") || !journal["features"].is_array() ||
      journal["features"].empty())
    return "";
  const Json& feature = journal["features"][0];
  if (!feature.is_object() || !feature.contains("scenarios") || !feature["scenarios"].is_array()) return "";
  const report::Verdict wanted = warned ? report::Verdict::warning : report::Verdict::fail;
  for (const Json& scenario : feature["scenarios"]) {
    if (report::verdict_of(scenario) != wanted) continue;
    if (scenario.contains("died") && scenario["died"].is_string()) return scenario["died"].get<std::string>();
    if (scenario.contains("cues") && scenario["cues"].is_array()) {
      for (const Json& cue : scenario["cues"]) {
        const bool found = warned ? report::verdict_of(cue) == report::Verdict::warning
                                  : cue.is_object() && cue.contains("ok") && cue["ok"] == false;
        if (found) {
          return cue.contains("evidence") && cue["evidence"].is_string() ? cue["evidence"].get<std::string>() : "";
        }
      }
    }
    return "";
  }
  return "";
}

std::string red_row(std::string_view feature, std::string_view description, std::string_view reason,
                    report::Verdict verdict) {
  return fmt::format("  {:<17}{:<24}{}\n                     -> {}\n",
                     verdict == report::Verdict::warning ? "warn as expected" : "red as expected", feature, description,
                     reason);
}

std::string unwarned_row(std::string_view feature, std::string_view description, std::string_view reason) {
  return fmt::format("  RED, NOT WARNED  {:<24}{}\n                     -> {}\n", feature, description, reason);
}

std::string not_applicable_row(std::string_view feature, std::string_view description, std::string_view reason) {
  return fmt::format("  not applicable   {:<24}{}\n                     -> {}\n", feature, description, reason);
}

std::string not_applicable_reason_of(const Json& journal) {
  const Json& features = journal.value("features", Json::array());
  if (!features.is_array()) return "";
  for (const Json& feature : features)
    for (const Json& scenario : feature.value("scenarios", Json::array()))
      if (report::verdict_of(scenario) == report::Verdict::not_applicable)
        return report::not_applicable_reason(scenario.value("cues", Json::array()));
  return "";
}

std::string green_row(std::string_view feature, std::string_view description) {
  return fmt::format("  STAYED GREEN     {:<24}{}\n", feature, description);
}

Result<std::filesystem::path> wrong_plate_copy(const std::filesystem::path& plate, const std::filesystem::path& parent) {
  namespace fs = std::filesystem;
  fs::path source = plate;
  if (!source.has_filename()) source = source.parent_path();
  std::error_code ec;
  fs::remove_all(parent, ec);
  const fs::path copy = parent / source.filename();
  if (!fs::create_directories(copy, ec) || ec) return error(fmt::format("{} could not be made", copy.string()));
  fs::copy(source, copy, fs::copy_options::recursive, ec);
  if (ec) return error(fmt::format("{} could not be copied", source.string()));
  const fs::path json_path = copy / "plate.json";
  auto text = read_file(json_path);
  if (!text) return error(text.message());
  Json plate_json = Json::parse(*text, nullptr, false);
  if (plate_json.is_discarded() || !plate_json.is_object() || !plate_json.contains("controls") ||
      !plate_json["controls"].is_array() || plate_json["controls"].empty() || !plate_json["controls"][0].is_object())
    return error(fmt::format("{} has no controls", json_path.string()));
  plate_json["controls"][0]["param"] = kMissingParam;
  if (auto written = write_file_atomic(json_path, json_indented(plate_json, true)); !written)
    return error(written.message());
  return copy;
}

}  // namespace selftest_detail

int selftest(const Opts& opts) {
  using namespace selftest_detail;
  require_plate_target(opts);
  fmt::print("korvel selftest {}\n\n", file_name(opts.bundle));
  std::fflush(stdout);

  // Every row is a check of one feature with its fault; their children share one scheduler, and the
  // rows are printed in order as each is complete.
  struct Row {
    const FaultRow* row;
    std::optional<Planned> planned;  // none: the wrong plate copy could not be made
  };
  Scheduler scheduler(jobs_of(opts));
  std::vector<Row> rows;
  std::optional<std::filesystem::path> bad_plates;
  for (const FaultRow& row : fault_matrix()) {
    if (row.needs_plate && !opts.plate) continue;
    Opts run = opts;
    run.only = {std::string(row.feature)};
    run.inject = row.fault ? std::optional<std::string>(std::string(*row.fault)) : std::nullopt;
    run.film = true;  // no console report
    run.strict = false;  // a row that is to warn must warn
    run.shots.reset();
    run.video.reset();
    run.json.reset();

    if (!row.fault) {
      std::error_code ec;
      bad_plates = std::filesystem::temp_directory_path(ec) /
                   fmt::format("korvel-verify-bad-plates-{}", platform::process_id());
      auto copy = ec ? Result<std::filesystem::path>(error("no temporary folder"))
                     : wrong_plate_copy(*opts.plate, *bad_plates);
      if (!copy) {
        if (ec) bad_plates.reset();
        rows.push_back({&row, std::nullopt});
        continue;
      }
      run.plate = copy->string();
    }
    rows.push_back({&row, Planned(run, scheduler, {}, rows.size())});
  }
  scheduler.start();

  std::size_t misses = 0;
  for (Row& r : rows) {
    if (!r.planned) {
      fmt::print("  COULD NOT MAKE   plate-file              a wrong copy of the plate could not be written\n");
      std::fflush(stdout);
      ++misses;
      continue;
    }
    const CheckOutcome outcome = r.planned->finish();
    const Json& features = outcome.journal.value("features", Json::array());
    const report::Verdict got = features.empty() ? report::Verdict::pass : report::verdict_of(features[0]);
    const bool warns = r.row->expected == report::Verdict::warning;
    if (got == r.row->expected) {
      fmt::print("{}", red_row(r.row->feature, r.row->description, reason_of(outcome.journal, warns), got));
    } else if (got == report::Verdict::not_applicable) {
      // The plug-in makes no claim the fault could make false (an LV2 plug-in reports no tail): no miss.
      fmt::print("{}", not_applicable_row(r.row->feature, r.row->description, not_applicable_reason_of(outcome.journal)));
    } else if (got == report::Verdict::fail) {
      fmt::print("{}", unwarned_row(r.row->feature, r.row->description, reason_of(outcome.journal)));
      ++misses;
    } else {
      fmt::print("{}", green_row(r.row->feature, r.row->description));
      ++misses;
    }
    std::fflush(stdout);
  }
  if (bad_plates) {
    std::error_code ec;
    std::filesystem::remove_all(*bad_plates, ec);
  }

  fmt::print("\n");
  if (misses == 0) {
    fmt::print("every fault was caught.\n");
    std::fflush(stdout);
    return 0;
  }
  fmt::print("{} faults were not caught.\n", misses);
  std::fflush(stdout);
  return 1;
}

}  // namespace korvel
