// A parameter as noted with the state (and as read back to compare with it).
#pragma once

#include <cstdint>
#include <string>

namespace korvel::rig {

struct Kept {
  std::string title;
  std::string display;  // the plug-in's text for the value at that moment (may be empty)
  double value = 0;     // normalised, 0..1
  std::uint32_t id = 0;
  // An output of the plug-in (a meter, a display of the sample rate): not part of its state, so a
  // round trip leaves it out.
  bool read_only = false;
};

}  // namespace korvel::rig
