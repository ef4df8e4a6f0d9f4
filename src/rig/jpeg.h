// Baseline JPEG encoding of an RGB picture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace korvel::rig {

// `rgb` holds width × height pixels of three bytes, row after row. None when the
// encoder fails.
std::optional<std::string> encode_jpeg(std::span<const std::uint8_t> rgb, int width, int height, int quality);

}  // namespace korvel::rig
