// The notes a chord-held render holds, read from a text of note numbers
// separated by commas ("60,64,67").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace korvel::rig {

// The notes every render starts with.
inline const std::vector<std::uint8_t> kDefaultChord = {48, 60, 64, 67};

// The chord step's strict reading: every piece a decimal number (an optional leading '+') below
// 128. Nothing when any piece is not.
std::optional<std::vector<std::uint8_t>> parse_chord_step(std::string_view text);

// The scenario child's lenient reading of --chord or a profile's chord: every piece that is a
// decimal number from 0 to 255 (an optional leading '+', no white space) is kept, in order;
// the others are skipped.
std::vector<std::uint8_t> parse_chord_lenient(std::string_view text);

}  // namespace korvel::rig
