#include "rig/output_claims.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/text.h"

namespace korvel::rig {

namespace {

const char* side_name(std::size_t side) { return side == 0 ? "left" : "right"; }

float at_or_zero(std::span<const float> x, std::size_t i) { return i < x.size() ? x[i] : 0.0f; }

// A difference that is not a number counts as the largest there is.
float distance(float a, float b) {
  const float d = std::fabs(a - b);
  return std::isnan(d) ? std::numeric_limits<float>::infinity() : d;
}

}  // namespace

double amplitude_of_db(double db) { return std::pow(10.0, db / 20.0); }

Residual residual_from_delayed(std::span<const float> out_left, std::span<const float> out_right,
                               std::span<const float> input, std::size_t latency) {
  Residual r;
  const std::size_t n = std::min(out_left.size(), out_right.size());
  for (std::size_t i = 0; i < n; ++i) {
    const float expected = i >= latency ? at_or_zero(input, i - latency) : 0.0f;
    for (const float got : {out_left[i], out_right[i]}) {
      const float d = distance(got, expected);
      if (d > r.peak) {
        r.peak = d;
        r.at = i;
      }
    }
  }
  return r;
}

ClickRise click_rise(std::span<const float> left, std::span<const float> right, std::span<const std::size_t> switches,
                     std::size_t before, std::size_t after, std::size_t skip_start) {
  ClickRise c;
  float around = 0;
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = std::max<std::size_t>(skip_start, 1); i < n; ++i) {
    const float change = std::max(distance(left[i], left[i - 1]), distance(right[i], right[i - 1]));
    const bool near = std::any_of(switches.begin(), switches.end(),
                                  [&](std::size_t s) { return i + before >= s && i <= s + after; });
    if (near) {
      if (change > around) {
        around = change;
        c.at = i;
      }
    } else {
      c.elsewhere = std::max(c.elsewhere, change);
    }
  }
  c.rise = std::max(0.0f, around - c.elsewhere);
  return c;
}

WatchedBlock watch_block(const host::BlockReport& report, std::span<const float> left, std::span<const float> right,
                         std::size_t start, bool input_silent) {
  WatchedBlock b;
  b.report = report;
  b.start = start;
  b.input_silent = input_silent;
  const std::span<const float> sides[2] = {left, right};
  for (std::size_t s = 0; s < 2; ++s) {
    const std::span<const float> x = sides[s];
    for (const float v : x) {
      b.peak[s] = std::max(b.peak[s], distance(v, 0.0f));
      b.spread[s] = std::max(b.spread[s], distance(v, x.front()));
    }
  }
  return b;
}

bool marks_known(std::span<const WatchedBlock> blocks) {
  return std::any_of(blocks.begin(), blocks.end(),
                     [](const WatchedBlock& b) { return b.report.marks != host::BlockReport::Marks::none; });
}

std::optional<std::string> broken_mark(std::span<const WatchedBlock> blocks, float limit) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const WatchedBlock& b = blocks[i];
    // The rig hears the main output's first two channels (a mono output on both sides).
    const std::size_t heard = std::min<std::size_t>(b.report.output_channels, 2);
    for (std::size_t c = 0; c < heard; ++c) {
      if ((b.report.output_marked & (std::uint64_t{1} << c)) == 0) continue;
      const bool silent = b.report.marks == host::BlockReport::Marks::silent;
      const float off = silent ? b.peak[c] : b.spread[c];
      if (off < limit) continue;
      const std::string channel = heard == 1 ? std::string("its only output channel") : fmt::format("output channel {} ({})", c, side_name(c));
      if (silent)
        return fmt::format("block {} (from sample {}): the plug-in marked {} silent, yet it peaks at {}", i, b.start,
                           channel, db_text(b.peak[c]));
      return fmt::format("block {} (from sample {}): the plug-in marked {} constant, yet its samples stray {} from the first",
                         i, b.start, channel, db_text(b.spread[c]));
    }
  }
  return std::nullopt;
}

bool any_marked(std::span<const WatchedBlock> blocks) {
  return std::any_of(blocks.begin(), blocks.end(), [](const WatchedBlock& b) { return b.report.output_marked != 0; });
}

bool marked_when_silent(std::span<const WatchedBlock> blocks) {
  return std::any_of(blocks.begin(), blocks.end(), [](const WatchedBlock& b) {
    return b.input_silent && b.report.output_marked != 0 && b.peak[0] == 0 && b.peak[1] == 0;
  });
}

bool answers_known(std::span<const WatchedBlock> blocks) {
  return std::any_of(blocks.begin(), blocks.end(),
                     [](const WatchedBlock& b) { return b.report.answer != host::BlockReport::Answer::unsaid; });
}

std::size_t sleeps(std::span<const WatchedBlock> blocks) {
  return static_cast<std::size_t>(std::count_if(
      blocks.begin(), blocks.end(), [](const WatchedBlock& b) { return b.report.answer == host::BlockReport::Answer::sleep; }));
}

std::optional<std::string> loud_after_sleep(std::span<const WatchedBlock> blocks, float limit) {
  std::optional<std::size_t> asleep;  // the block that asked, while nothing has changed since
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const WatchedBlock& b = blocks[i];
    if (!b.input_silent) {
      asleep.reset();
    } else if (asleep) {
      const float peak = std::max(b.peak[0], b.peak[1]);
      if (peak >= limit)
        return fmt::format("block {} asked to sleep until its input or events change, yet block {} (from sample {}), fed "
                           "silence as before, peaks at {}: a host that let it sleep drops that sound",
                           *asleep, i, b.start, db_text(peak));
    }
    // A request holds from the block that made it; a block fed sound ends it.
    if (b.report.answer == host::BlockReport::Answer::sleep && !asleep) asleep = i;
  }
  return std::nullopt;
}

std::optional<std::size_t> first_difference(std::span<const float> a_left, std::span<const float> a_right,
                                            std::span<const float> b_left, std::span<const float> b_right,
                                            float limit) {
  const std::size_t n = std::min({a_left.size(), a_right.size(), b_left.size(), b_right.size()});
  for (std::size_t i = 0; i < n; ++i) {
    if (distance(a_left[i], b_left[i]) > limit || distance(a_right[i], b_right[i]) > limit) return i;
  }
  return std::nullopt;
}

float largest_difference(std::span<const float> a_left, std::span<const float> a_right, std::span<const float> b_left,
                         std::span<const float> b_right) {
  const std::size_t n = std::min({a_left.size(), a_right.size(), b_left.size(), b_right.size()});
  float most = 0;
  for (std::size_t i = 0; i < n; ++i)
    most = std::max({most, distance(a_left[i], b_left[i]), distance(a_right[i], b_right[i])});
  return most;
}

std::optional<float> share_of_change(std::span<const float> left, std::span<const float> right,
                                     std::span<const float> plain_left, std::span<const float> plain_right,
                                     std::span<const float> at_start_left, std::span<const float> at_start_right,
                                     std::size_t from, std::size_t to, float limit) {
  const std::size_t n = std::min({left.size(), right.size(), plain_left.size(), plain_right.size(), at_start_left.size(),
                                  at_start_right.size(), to});
  if (from >= n) return std::nullopt;
  const auto part = [&](std::span<const float> x) { return x.subspan(from, n - from); };
  const float whole = largest_difference(part(at_start_left), part(at_start_right), part(plain_left), part(plain_right));
  if (!(whole > limit)) return std::nullopt;
  return largest_difference(part(left), part(right), part(plain_left), part(plain_right)) / whole;
}

Result<std::string> changes_in_place(std::span<const PlacedChange> changes, std::size_t block, std::size_t latency,
                                     bool ramps, std::vector<std::string>& notes, bool& early) {
  early = false;
  std::size_t heard = 0;
  std::vector<std::string> unheard;
  for (const PlacedChange& c : changes) {
    const std::size_t at = c.block_start + c.offset;
    if (!c.first) {
      unheard.push_back(fmt::format("\"{}\"", c.title));
      continue;
    }
    ++heard;
    const std::size_t first = *c.first;
    early = first < at;
    if (first < at && ramps) {
      // A ramp toward the point from the block's start is the format's own reading of a point.
      if (c.early_share && *c.early_share > 0.5f)
        return error(fmt::format("\"{}\" moved at sample {} of block {} had made {:.0f} % of its change by sample {} of the "
                                 "block: the change was applied at the start of its block, not ramped toward its offset",
                                 c.title, c.offset, c.block, 100.0 * *c.early_share, c.offset / 4));
    } else if (first < at) {
      if (first == c.block_start)
        return error(fmt::format("\"{}\" moved at sample {} of block {} changed the output from the block's first sample, "
                                 "{} samples early: the change was applied at the start of its block, not at its offset",
                                 c.title, c.offset, c.block, at - first));
      return error(fmt::format("\"{}\" moved at sample {} of block {} changed the output from sample {} of it, {} samples "
                               "early",
                               c.title, c.offset, c.block, first - c.block_start, at - first));
    }
    early = false;
    if (first > at + block + latency) {
      const bool on_a_block_start = block > 0 && first >= latency && (first - latency) % block == 0;
      if (on_a_block_start)
        return error(fmt::format("\"{}\" moved at sample {} of block {} first changed the output {} samples later, at the "
                                 "start of block {}: the change was held back to the start of a later block",
                                 c.title, c.offset, c.block, first - at, (first - latency) / block));
      notes.push_back(fmt::format("\"{}\" moved at sample {} of block {} was first heard {} samples later", c.title,
                                  c.offset, c.block, first - at));
    }
  }
  if (!unheard.empty()) {
    const std::size_t shown = std::min<std::size_t>(unheard.size(), 5);
    std::string names;
    for (std::size_t i = 0; i < shown; ++i) names += (i == 0 ? "" : ", ") + unheard[i];
    if (unheard.size() > shown) names += fmt::format(" and {} more", unheard.size() - shown);
    notes.push_back(fmt::format("not heard in the output: {}", names));
  }
  return fmt::format("{} of {} changes heard, each where it was placed", heard, changes.size());
}

}  // namespace korvel::rig
