#include "rig/claims.h"

#include <algorithm>
#include <cmath>

namespace korvel::rig::claims {

std::optional<Follow> follow(std::span<const float> signal, std::span<const float> out, std::size_t longest) {
  const std::size_t n = signal.size();
  if (n == 0 || out.size() < 1) return std::nullopt;
  double energy = 0;
  for (float s : signal) energy += static_cast<double>(s) * s;
  if (!(energy > 0)) return std::nullopt;

  // The output's energy over each window of the signal's length, kept as a running sum.
  const auto at = [&](std::size_t i) { return i < out.size() && std::isfinite(out[i]) ? static_cast<double>(out[i]) : 0.0; };
  double window = 0;
  for (std::size_t i = 0; i < n; ++i) window += at(i) * at(i);

  std::optional<Follow> best;
  double best_sum = 0;
  const std::size_t last = std::min(longest, out.size() - 1);
  for (std::size_t d = 0; d <= last; ++d) {
    double sum = 0;
    const std::size_t span = std::min(n, out.size() - d);
    for (std::size_t i = 0; i < span; ++i) sum += static_cast<double>(signal[i]) * at(d + i);
    if (std::fabs(sum) > best_sum && window > 0) {
      best_sum = std::fabs(sum);
      best = Follow{d, std::min(1.0, best_sum / std::sqrt(energy * window))};
    }
    window += at(d + n) * at(d + n) - at(d) * at(d);
    window = std::max(window, 0.0);
  }
  return best;
}

std::size_t ring_out(std::span<const float> left, std::span<const float> right, std::size_t from, float level) {
  const auto loud = [&](float x) { return !std::isfinite(x) || std::fabs(x) >= level; };
  std::size_t last = 0;
  for (std::span<const float> channel : {left, right}) {
    for (std::size_t i = channel.size(); i > from; --i) {
      if (loud(channel[i - 1])) {
        last = std::max(last, i - from);
        break;
      }
    }
  }
  return last;
}

double dc_offset(std::span<const float> left, std::span<const float> right) {
  double most = 0;
  for (std::span<const float> channel : {left, right}) {
    if (channel.empty()) continue;
    double sum = 0;
    for (float x : channel) sum += std::isfinite(x) ? x : 0.0f;
    most = std::max(most, std::fabs(sum / static_cast<double>(channel.size())));
  }
  return most;
}

}  // namespace korvel::rig::claims
