#include "rig/output_faults.h"

#include <bit>
#include <chrono>

#include "rig/random.h"

namespace korvel::rig {

void put_nan(Render& render) {
  if (render.left.empty()) return;
  render.left[render.left.size() / 2] = std::bit_cast<float>(std::uint32_t{0x7fc00000});
}

void add_noise(Render& render, std::uint64_t seed) {
  std::uint64_t s = seed;
  for (auto* channel : {&render.left, &render.right}) {
    for (float& x : *channel) {
      const double u = next_unit(s);
      x += static_cast<float>((u - 0.5) * 0.002);
    }
  }
}

std::uint64_t noise_seed() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return static_cast<std::uint64_t>(ns) | 1;
}

void apply_output_fault(Render& render, std::optional<Fault> fault, double rate) {
  if (fault == Fault::nan) put_nan(render);
  if (fault == Fault::noise) add_noise(render, noise_seed());
  if (fault == Fault::blows_up_at_384k && rate >= 384000) {
    for (auto* channel : {&render.left, &render.right})
      for (float& x : *channel) x *= 10000.0f;
  }
}

}  // namespace korvel::rig
