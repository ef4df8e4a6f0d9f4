#include "rig/jpeg.h"

// The encoder's functions stay private to this file, so other parts of the program can
// carry their own copy of the library.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace korvel::rig {

namespace {

void append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

std::optional<std::string> encode_jpeg(std::span<const std::uint8_t> rgb, int width, int height, int quality) {
  if (width <= 0 || height <= 0) return std::nullopt;
  if (rgb.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) return std::nullopt;
  std::string out;
  if (stbi_write_jpg_to_func(append, &out, width, height, 3, rgb.data(), quality) == 0 || out.empty()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace korvel::rig
