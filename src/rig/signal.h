// The fixed test signal of every render: a 220 Hz sine at a quarter of full
// scale, and the block numbers of the held chord.
#pragma once

#include <cstddef>

namespace korvel::rig {

class TestTone {
 public:
  explicit TestTone(double rate);

  // Writes the next n samples: the tone when `on`, else silence; the phase runs on either way.
  void fill(float* out, std::size_t n, bool on);

 private:
  float phase_ = 0;
  float step_;
};

// The number of blocks a render of `seconds` takes: at least one, enough to cover the time.
std::size_t blocks_for(double rate, double seconds, std::size_t block);

// The block at which a held chord is released: two thirds in, never the first block.
inline std::size_t release_block(std::size_t blocks) { return blocks * 2 / 3 > 1 ? blocks * 2 / 3 : 1; }

}  // namespace korvel::rig
