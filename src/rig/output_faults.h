// The faults that act on a render's output after its last block ("nan" and
// "noise"): they reach what the rig keeps and shows, never the plug-in, and
// leave the per-block costs and peaks as they were measured.
#pragma once

#include <cstdint>
#include <optional>

#include "rig/fault.h"
#include "rig/render.h"

namespace korvel::rig {

// The left sample at index floor(length / 2) becomes a quiet NaN.
void put_nan(Render& render);

// Adds uniform noise of ±0.001 to every sample, left channel first, from the seed.
void add_noise(Render& render, std::uint64_t seed);

// A noise seed from the wall clock (nanoseconds since the Unix epoch, lowest bit set).
std::uint64_t noise_seed();

// Applies the injected fault when it is one that acts on output: "blows-up-at-384k" makes every
// sample of a render at 384000 Hz or more 10000 times louder.
void apply_output_fault(Render& render, std::optional<Fault> fault, double rate);

}  // namespace korvel::rig
