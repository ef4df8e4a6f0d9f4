/*
 * Turns the results of a render, a parameter change or the editor's memory readings into JSON
 * objects tagged by "kind". The functions keep no state and only read their arguments;
 * World::telemetry_since decides which items are due and passes in the data. Long series are cut
 * to a fixed number of points, so the graphs in an item do not grow with the length of the render.
 * Values are rounded here, as the last step, while the measurements themselves keep their full
 * precision.
 */
#include "rig/telemetry.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"

namespace korvel::rig {

namespace {

constexpr std::size_t kGraphPoints = 240;
constexpr std::size_t kWaveBins = 480;

std::vector<float> at_most(const std::vector<float>& values, std::size_t points) {
  return values.size() > points ? reduce_max(values, points) : values;
}

// The smallest and largest finite sample of each of up to 480 stretches of the channel, both
// starting from 0, with three decimals.
Json wave_of(const std::vector<float>& left) {
  const std::size_t length = left.size();
  // An empty channel still gets one bin, which keeps the divisions below defined and yields a
  // single 0, 0 pair.
  const std::size_t bins = std::min<std::size_t>(std::max<std::size_t>(length, 1), kWaveBins);
  Json wave = Json::array();
  for (std::size_t i = 0; i < bins; ++i) {
    // Both bounds come from i by integer division, so a stretch starts where the one before ended
    // and no sample is lost. With 1000 samples in 480 bins, stretch 0 covers samples 0 and 1,
    // stretch 1 covers 2 and 3, and the last ends at 1000.
    const std::size_t from = i * length / bins;
    const std::size_t to = std::min(std::max((i + 1) * length / bins, from + 1), length);
    float low = 0;
    float high = 0;
    for (std::size_t k = from; k < to; ++k) {
      // An infinity would become the low or high of its stretch, and JSON has no number for it.
      if (!std::isfinite(left[k])) continue;
      low = std::min(low, left[k]);
      high = std::max(high, left[k]);
    }
    wave.push_back(round_half_away(low, 3));
    wave.push_back(round_half_away(high, 3));
  }
  return wave;
}

}  // namespace

double telemetry_db(double level) {
  // Written as a negation so that NaN, for which every comparison is false, also gives -120.
  if (!(level > 0)) return -120.0;
  // A level of 0.5 gives -6.0; a level of 1e-7 would be -140 and is raised to -120.
  return round_half_away(std::max(20.0 * std::log10(level), -120.0), 1);
}

Json render_item(const Render& render, double rate, std::size_t block, const std::vector<Steady>& runs) {
  const Steady measured = steady(render);
  Json item = {
      {"kind", "render"},
      {"rate", rate},
      {"block", block},
      {"secs", round_half_away(render.seconds, 2)},
      {"blocks", render.blocks},
      {"avg_cpu", round_half_away(render.spent * 100.0 / std::max(render.seconds, 1e-9), 2)},
      {"steady_cpu", round_half_away(measured.cost, 2)},
      {"p99_pct", round_half_away(measured.p99, 1)},
      {"worst_pct", round_half_away(render.slowest * 100.0 / std::max(render.block_seconds, 1e-9), 1)},
      {"peak_db", telemetry_db(peak_of(render))},
      {"refused", render.refused},
      {"non_finite", non_finite_count(render)},
  };

  // Where the first sample that is not a finite number sits, as a share of the render.
  Json at = nullptr;
  // At least 1, because it divides below even when the left channel is empty.
  const std::size_t length = std::max<std::size_t>(render.left.size(), 1);
  std::size_t k = 0;
  for (const auto* channel : {&render.left, &render.right}) {
    for (float x : *channel) {
      // k counts on through both channels, and the remainder brings the right channel back to its
      // own start: with 1000 samples a channel, k = 1250 is sample 250 of the right, so 0.25. The
      // null test keeps the first hit, and null remains when all samples are finite.
      if (at.is_null() && !std::isfinite(x)) at = static_cast<double>(k % length) / static_cast<double>(length);
      ++k;
    }
  }
  item["non_finite_at"] = at;

  Json cost = Json::array();
  for (float c : at_most(render.cost, kGraphPoints)) cost.push_back(round_half_away(c, 2));
  item["cost"] = cost;
  Json peak = Json::array();
  // The series is shortened while still linear, and only the points that remain are converted to
  // dB.
  for (float p : at_most(render.peak, kGraphPoints)) peak.push_back(telemetry_db(p));
  item["peak"] = peak;
  item["wave"] = wave_of(render.left);

  if (!runs.empty()) {
    Json pairs = Json::array();
    // One two-number array per run: the steady cost, then the p99.
    for (const Steady& run : runs) pairs.push_back({round_half_away(run.cost, 2), round_half_away(run.p99, 1)});
    item["runs"] = pairs;
  }
  return item;
}

Json realtime_item(const Render& render) {
  namespace rt = platform::realtime;
  const RealtimeCalls& calls = render.realtime;
  Json counts = Json::object();
  Json unwatched = Json::array();
  for (std::size_t k = 0; k < rt::kKinds; ++k) {
    const auto kind = static_cast<rt::Kind>(k);
    counts[rt::kind_key(kind)] = calls.counts[k];
    // The kind's count is in the item regardless, so its name is listed too, to tell it from the
    // count of a watched kind.
    if (!rt::watches(kind)) unwatched.push_back(rt::kind_key(kind));
  }
  // The first site of each kind, then the later ones, five at most.
  constexpr std::size_t kSitesShown = 5;
  // Points into calls.sites, which the const render keeps unchanged until the item is built.
  std::vector<const rt::Site*> chosen;
  // The first pass takes one site per kind, so a frequent kind cannot crowd out a rare one; the
  // second fills the places left. Sites of kinds A, A, B, A are chosen in the order 1, 3, 2, 4.
  for (bool firsts : {true, false}) {
    for (const rt::Site& site : calls.sites) {
      bool kind_shown = false;
      bool already = false;
      for (const rt::Site* c : chosen) {
        kind_shown = kind_shown || c->kind == site.kind;
        // Compared by address, so two sites with equal contents still count as two.
        already = already || c == &site;
      }
      if (already || (firsts && kind_shown) || chosen.size() >= kSitesShown) continue;
      chosen.push_back(&site);
    }
  }
  Json sites = Json::array();
  for (const rt::Site* site : chosen) {
    sites.push_back({{"kind", rt::kind_key(site->kind)},
                     {"module", site->module},
                     {"symbol", site->symbol},
                     {"offset", site->offset},
                     {"text", rt::site_text(*site)}});
  }
  Json item = {{"kind", "realtime"},          {"counts", counts},
               {"calls", calls.total()},      {"blocks", calls.blocks},
               {"blocks_hit", calls.blocks_hit}, {"blocks_of", render.blocks},
               {"sites", sites}};
  if (!unwatched.empty()) item["unwatched"] = unwatched;
  return item;
}

Json params_item(std::size_t listed, std::size_t automatable) {
  return {{"kind", "params"}, {"listed", listed}, {"automatable", automatable}};
}

Json memory_item(const std::vector<double>& readings_mb, double trend, std::optional<double> growth) {
  Json mb = Json::array();
  for (double r : readings_mb) mb.push_back(round_half_away(r, 1));
  // The middle reading is where the second half starts: index 10 of 20 readings, index 2 of 5. No
  // readings give 0.
  const double base = readings_mb.empty() ? 0.0 : round_half_away(readings_mb[readings_mb.size() / 2], 1);
  // A missing growth is sent as 0.0, so "grown" is a number in either case.
  return {{"kind", "memory"},
          {"mb", mb},
          {"grown", growth ? round_half_away(*growth, 2) : 0.0},
          {"slope", round_half_away(trend, 3)},
          {"base", base},
          {"cycles", readings_mb.size()}};
}

}  // namespace korvel::rig
