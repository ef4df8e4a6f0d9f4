// What each step measured, as telemetry items ("kind" "render", "realtime", "params",
// "format", "memory", "callbacks", "note") for the step's cue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/json.h"
#include "rig/render.h"

namespace korvel::rig {

// The World's counters as they were at the last collection; the scenario child keeps one for
// the whole scenario, all at 0 to begin with.
struct TelemetryMark {
  std::uint64_t renders = 0;
  std::uint64_t editor_cycles = 0;
  std::uint64_t randomisations = 0;
  std::uint64_t validator_runs = 0;
  std::uint64_t callbacks = 0;  // host callbacks from the audio thread
  std::size_t notes = 0;
  std::size_t remarks = 0;  // the host's remarks (host/remarks.h)
};

// The "render" item of a render made at the rate and block size; "runs" only when `runs` is
// not empty.
Json render_item(const Render& render, double rate, std::size_t block, const std::vector<Steady>& runs);

// The "realtime" item of a render: the calls its process calls made that a real-time thread
// must not make, by kind, the blocks that made them and up to five call sites.
Json realtime_item(const Render& render);

// The "params" item of a randomisation.
Json params_item(std::size_t listed, std::size_t automatable);

// The "memory" item of the last editor cycles.
Json memory_item(const std::vector<double>& readings_mb, double trend, std::optional<double> growth);

// A level in dB for telemetry: -120 for 0 or less, else 20 × log10 limited below at -120, with
// one decimal.
double telemetry_db(double level);

}  // namespace korvel::rig
