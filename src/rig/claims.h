// The measures the claims hold a plug-in's reported values to: the delay its output follows its
// input by, how long its output rings on once the input stops, and its DC offset.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace korvel::rig::claims {

// Where the output best follows a signal that went in: the delay in samples at which the two are
// most alike (either polarity), and how alike they are there (the normalised correlation, 0 to 1).
struct Follow {
  std::size_t delay = 0;
  double match = 0;
};
// Searches delays from 0 to `longest`, as far as the output reaches; none when the signal or the
// output is silent there.
std::optional<Follow> follow(std::span<const float> signal, std::span<const float> out, std::size_t longest);

// How many samples after `from` the output last stood at `level` (linear) or above, in either
// channel: 0 when it never did after `from`. A sample that is not a finite number counts as loud.
std::size_t ring_out(std::span<const float> left, std::span<const float> right, std::size_t from, float level);

// The larger of the two channels' means, as a magnitude; 0 for an empty render.
double dc_offset(std::span<const float> left, std::span<const float> right);

}  // namespace korvel::rig::claims
