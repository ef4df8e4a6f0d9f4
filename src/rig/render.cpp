#include "rig/render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "common/stats.h"

namespace korvel::rig {

std::uint64_t RealtimeCalls::total() const {
  std::uint64_t sum = 0;
  for (std::uint64_t n : counts) sum += n;
  return sum;
}

void RealtimeCalls::join(const RealtimeCalls& next, std::size_t blocks_before) {
  for (std::size_t k = 0; k < counts.size(); ++k) counts[k] += next.counts[k];
  for (std::size_t b : next.blocks) {
    if (blocks.size() < kBlocksNoted) blocks.push_back(blocks_before + b);
  }
  blocks_hit += next.blocks_hit;
  // Keep the first sites of each kind across the joined renders.
  for (const platform::realtime::Site& site : next.sites) {
    std::size_t same_kind = 0;
    for (const platform::realtime::Site& kept : sites) same_kind += kept.kind == site.kind ? 1 : 0;
    if (same_kind < platform::realtime::kSitesPerKind) sites.push_back(site);
  }
}

void Render::join(const Render& next) {
  realtime.join(next.realtime, blocks);
  left.insert(left.end(), next.left.begin(), next.left.end());
  right.insert(right.end(), next.right.begin(), next.right.end());
  cost.insert(cost.end(), next.cost.begin(), next.cost.end());
  peak.insert(peak.end(), next.peak.begin(), next.peak.end());
  if (pattern_kept == 0 && next.pattern_kept > 0) first_pattern_kept = left.size() - next.left.size() + next.first_pattern_kept;
  pattern_kept += next.pattern_kept;
  refused += next.refused;
  blocks += next.blocks;
  seconds += next.seconds;
  spent += next.spent;
  slowest = std::max(slowest, next.slowest);
  block_seconds = next.block_seconds;
}

Steady steady(const Render& render) {
  const std::size_t n = render.cost.size();
  const double d = std::max(render.block_seconds, 1e-9);
  const auto whole = [](double v) {
    return v >= static_cast<double>(std::numeric_limits<std::size_t>::max())
               ? std::numeric_limits<std::size_t>::max()
               : static_cast<std::size_t>(v);
  };
  const std::size_t warm_up = std::min(whole(std::floor(0.5 / d)), n / 2);
  const std::size_t m = n - warm_up;
  if (m == 0) return {};
  const std::size_t window = std::max<std::size_t>(1, whole(std::floor(0.25 / d)));

  std::vector<double> means;
  for (std::size_t start = warm_up; start < n; start += window) {
    const std::size_t end = std::min(n, start + window);
    const std::size_t length = end - start;
    if (length * 2 < window) continue;
    double sum = 0;
    for (std::size_t i = start; i < end; ++i) sum += render.cost[i];
    means.push_back(sum / static_cast<double>(length));
  }

  std::vector<double> rest(render.cost.begin() + static_cast<std::ptrdiff_t>(warm_up), render.cost.end());
  std::sort(rest.begin(), rest.end());
  const std::size_t at = std::min(static_cast<std::size_t>(static_cast<double>(m) * 0.99), m - 1);
  return {median(std::move(means)), rest[at]};
}

float peak_of(const Render& render) {
  float peak = 0;
  for (const auto* channel : {&render.left, &render.right}) {
    for (float x : *channel) {
      if (std::isfinite(x)) peak = std::max(peak, std::fabs(x));
    }
  }
  return peak;
}

double peak_level(const Render& render) {
  const float peak = peak_of(render);
  if (peak == 0) return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(static_cast<double>(peak));
}

double render_cost(const Render& render) { return render.spent * 100.0 / render.seconds; }

double slowest_pct(const Render& render) { return render.slowest * 100.0 / render.block_seconds; }

std::size_t non_finite_count(const Render& render) {
  std::size_t count = 0;
  for (const auto* channel : {&render.left, &render.right}) {
    for (float x : *channel) count += std::isfinite(x) ? 0 : 1;
  }
  return count;
}

Result<float> largest_difference(const Render& latest, const Render& kept) {
  if (latest.left.size() != kept.left.size()) {
    return error(fmt::format("the renders are different lengths: {} and {} samples", latest.left.size(),
                             kept.left.size()));
  }
  float largest = 0;
  const auto compare = [&](const std::vector<float>& a, const std::vector<float>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const float diff = std::fabs(a[i] - b[i]);
      if (!std::isfinite(diff)) {
        largest = std::numeric_limits<float>::infinity();
      } else {
        largest = std::max(largest, diff);
      }
    }
  };
  compare(latest.left, kept.left);
  compare(latest.right, kept.right);
  return largest;
}

std::optional<std::size_t> first_difference(const Render& latest, const Render& kept, float at_least) {
  std::optional<std::size_t> first;
  const auto scan = [&](const std::vector<float>& a, const std::vector<float>& b) {
    const std::size_t n = std::min({a.size(), b.size(), first.value_or(a.size())});
    for (std::size_t i = 0; i < n; ++i) {
      const float diff = std::fabs(a[i] - b[i]);
      if (!(diff < at_least)) {
        first = i;
        return;
      }
    }
  };
  scan(latest.left, kept.left);
  scan(latest.right, kept.right);
  return first;
}

std::optional<std::size_t> last_difference(const Render& latest, const Render& kept, float at_least) {
  std::optional<std::size_t> last;
  bool finite = true;
  const auto scan = [&](const std::vector<float>& a, const std::vector<float>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n && finite; ++i) {
      const float diff = std::fabs(a[i] - b[i]);
      if (!std::isfinite(diff)) finite = false;
      else if (diff >= at_least) last = std::max(last.value_or(i), i);
    }
  };
  scan(latest.left, kept.left);
  scan(latest.right, kept.right);
  return finite ? last : std::nullopt;
}

BlockSpan block_around(const Render& render, std::size_t at) {
  const std::size_t total = render.left.size();
  if (!render.block_starts.empty()) {
    const auto next = std::upper_bound(render.block_starts.begin(), render.block_starts.end(), at);
    const std::size_t start = next == render.block_starts.begin() ? 0 : *(next - 1);
    const std::size_t end = next == render.block_starts.end() ? total : *next;
    return {start, end - start};
  }
  const std::size_t length = render.blocks > 0 ? std::max<std::size_t>(total / render.blocks, 1) : std::max<std::size_t>(total, 1);
  return {at / length * length, length};
}

std::vector<float> reduce_max(const std::vector<float>& values, std::size_t bins) {
  const std::size_t n = values.size();
  std::vector<float> out;
  out.reserve(bins);
  for (std::size_t i = 0; i < bins; ++i) {
    const std::size_t from = i * n / bins;
    const std::size_t to = std::max((i + 1) * n / bins, from + 1);
    float best = -3.4028235e38f;
    for (std::size_t k = from; k < to && k < n; ++k) {
      if (!std::isnan(values[k])) best = std::max(best, values[k]);
    }
    out.push_back(best);
  }
  return out;
}

namespace {

void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::int16_t pcm16(float x) {
  if (!std::isfinite(x)) return 0;
  return static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
}

}  // namespace

std::string wav_image(const Render& render, double rate) {
  const std::size_t frames = render.left.size();
  const auto data_bytes = static_cast<std::uint32_t>(frames * 4);
  const std::uint32_t whole_rate =
      rate > 0 ? (rate < 4294967295.0 ? static_cast<std::uint32_t>(rate) : 4294967295u) : 0;
  std::string out;
  out.reserve(44 + frames * 4);
  out += "RIFF";
  put_u32(out, data_bytes + 36);
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 2);  // channels
  put_u32(out, whole_rate);
  put_u32(out, whole_rate * 4);
  put_u16(out, 4);   // block align
  put_u16(out, 16);  // bits per sample
  out += "data";
  put_u32(out, data_bytes);
  for (std::size_t i = 0; i < frames; ++i) {
    put_u16(out, static_cast<std::uint16_t>(pcm16(render.left[i])));
    put_u16(out, static_cast<std::uint16_t>(pcm16(i < render.right.size() ? render.right[i] : 0.0f)));
  }
  return out;
}

}  // namespace korvel::rig
