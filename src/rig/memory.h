// The process's memory as the editor cycles read it, and the trend of those readings.
#pragma once

#include <span>

namespace korvel::rig {

// The process's resident memory in MB (1,048,576 bytes); 0 when it cannot be read.
double rss_mb();

// The Theil–Sen slope of readings taken one step apart: the median of
// (r[j] − r[i]) / (j − i) over every pair i < j. 0 with fewer than two readings.
double theil_sen(std::span<const double> readings);

}  // namespace korvel::rig
