// Journals of made-up runs for the report tests: a passing run with telemetry in every feature the
// report reads, and variations of it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/json.h"
#include "report/journal.h"

namespace korvel::samples {

// The lists are vectors, not Json: clang reads a Json built from {one Json} as a copy of that one
// value, gcc as a list holding it.
inline Json cue(std::string kw, std::string text, Json ok, std::string evidence, std::vector<Json> data = {}) {
  return {{"kw", std::move(kw)}, {"text", std::move(text)}, {"ok", std::move(ok)}, {"evidence", std::move(evidence)},
          {"ms", 3},             {"data", Json(std::move(data))},  {"shot", nullptr},     {"audio", nullptr},
          {"frames", Json::array()}};
}

inline Json scenario(std::string name, bool ok, std::vector<Json> cues) {
  return {{"scenario", std::move(name)}, {"ok", ok}, {"seconds", 0.25}, {"cues", Json(std::move(cues))}, {"died", nullptr}};
}

inline Json feature(std::string name, std::string slug, std::vector<Json> scenarios) {
  bool ok = true;
  for (const Json& s : scenarios) ok = ok && s["ok"].get<bool>();
  return {{"feature", std::move(name)}, {"slug", std::move(slug)}, {"ok", ok}, {"scenarios", Json(std::move(scenarios))}};
}

inline Json render_item(double rate, int block, double steady, double p99) {
  return {{"kind", "render"}, {"rate", rate}, {"block", block}, {"steady_cpu", steady}, {"p99_pct", p99}};
}

// The features of a passing run of the Gain plug-in, with the telemetry the report picks out.
inline Json passing_features() {
  Json f = Json::array();
  f.push_back(feature(
      "Scan and load", "scan-and-load",
      {scenario("The bundle loads and gives an instance", true,
                {cue("Given", "the plug-in is loaded", true, "Gain by Korvel"),
                 cue("Then", "it loaded in under 5 seconds", true, "loaded in 0.03 s")}),
       scenario("Audio goes through it", true,
                {cue("Given", "the plug-in is loaded", true, "Gain by Korvel"),
                 cue("When", "2 seconds are rendered with a tone in and a chord held", true, "rendered 2 s",
                     {render_item(48000, 512, 0.4, 0.9)}),
                 cue("Then", "no block was refused", true, "0 refused"),
                 cue("And", "the output is louder than -80 dB", true, "-6.0 dB")})}));
  f.push_back(feature("Parameter fuzz", "parameter-fuzz",
                      {scenario("Every parameter survives both ends of its range", true,
                                {cue("When", "every automatable parameter is taken to both ends while audio runs", true,
                                     "2 parameters", {{{"kind", "params"}, {"listed", 3}, {"automatable", 2}}}),
                                 cue("Then", "no block was refused", true, "0 refused")})}));
  f.push_back(feature(
      "Rate and buffer sweep", "rate-and-buffer-sweep",
      {scenario("44100 Hz", true,
                {cue("When", "1 second is rendered", true, "ok", {render_item(44100, 64, 1, 2), render_item(44100, 64, 1, 2)}),
                 cue("Then", "every sample is a finite number", true, "all finite")}),
       scenario("96000 Hz", true,
                {cue("When", "1 second is rendered", true, "ok", {render_item(96000, 1024, 1, 2)}),
                 cue("Then", "every sample is a finite number", true, "all finite")})}));
  f.push_back(feature("CPU budget", "cpu-budget",
                      {scenario("It keeps up", true,
                                {cue("When", "10 seconds are rendered", true, "ok", {render_item(48000, 512, 1.5, 3.25)}),
                                 cue("When", "10 more seconds are rendered", true, "ok", {render_item(48000, 512, 2.5, 4.5)}),
                                 cue("Then", "the steady cost is under 10 % of real time", true, "2.5 %")})}));
  f.push_back(feature("Editor open and close", "editor-open-and-close",
                      {scenario("Opening and closing leaks nothing", true,
                                {cue("When", "the editor is opened and closed 20 times", true, "20 cycles",
                                     {{{"kind", "memory"}, {"slope", 0.125}, {"grown", 0.5}, {"mb", {10.0, 10.5}}}}),
                                 cue("Then", "memory grew by less than 8 MB", true, "+0.5 MB")})}));
  f.push_back(feature("Format validator", "format-validator",
                      {scenario("The format validator finds no errors", true,
                                {cue("When", "the format validator runs", true, "ran",
                                     {{{"kind", "format"}, {"engine", "builtin"}, {"errors", 0}, {"warnings", 1}}}),
                                 cue("Then", "it reports no errors", true, "0 errors")})}));
  return f;
}

inline report::JournalRun passing_run() {
  report::JournalRun run;
  run.bundle = "build/fixtures/Gain.vst3";
  run.target = "vst3-linux";
  run.bundle_hash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  run.class_info = {{"id", "00112233445566778899AABBCCDDEEFF"}, {"name", "Gain"}, {"vendor", "Korvel"},
                    {"version", "1.0.0"}};
  run.features = passing_features();
  run.count.passed = 8;
  run.count.failed = 0;
  run.seconds = 12.0;
  run.signature = {{"signed", false},         {"ad_hoc", false}, {"identity", nullptr}, {"team", nullptr},
                   {"hardened_runtime", false}, {"ticket_stapled", nullptr}, {"text", "unsigned"}};
  run.suite_hash = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
  return run;
}

// 7 March 2026, 10:00 UTC.
inline std::chrono::system_clock::time_point sample_time() {
  using namespace std::chrono;
  return sys_days{year{2026} / March / 7} + hours{10};
}

inline Json passing_journal() { return report::journal(passing_run(), sample_time()); }

// The passing run with the second scan-and-load scenario failed at its "And" step.
inline Json failing_journal() {
  report::JournalRun run = passing_run();
  Json& scan = run.features[0];
  Json& cues = scan["scenarios"][1]["cues"];
  cues[3]["ok"] = false;
  cues[3]["evidence"] = "the output peaked at -120.0 dB";
  scan["scenarios"][1]["ok"] = false;
  scan["ok"] = false;
  run.count.passed = 7;
  run.count.failed = 1;
  return report::journal(run, sample_time());
}

}  // namespace korvel::samples
