// Order statistics used by the measures.
#pragma once

#include <vector>

namespace korvel {

// The middle value of a sorted copy: 0 for an empty list, else the element at
// index floor(count / 2) (the upper middle for an even count, no averaging).
double median(std::vector<double> values);

}  // namespace korvel
