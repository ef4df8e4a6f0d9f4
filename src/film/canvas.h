// The film's frame: one 1280 × 720 raster that every frame is drawn on from scratch, its palette,
// the drawing primitives the scenes use (anti-aliased shapes through Cairo, text blended straight
// into the raster from a cache of rasterised glyphs, pictures scaled by nearest neighbour) and the
// frame's bytes for the encoder and as a PNG.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace korvel::film {

inline constexpr int kWidth = 1280;
inline constexpr int kHeight = 720;
inline constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kWidth) * kHeight * 4;

// Colours: red in the lowest byte, then green, then blue; the top byte is ignored.
using Colour = std::uint32_t;
constexpr Colour rgb(std::uint32_t hex) { return ((hex >> 16) & 0xFF) | (hex & 0xFF00) | ((hex & 0xFF) << 16); }

namespace palette {
inline constexpr Colour background = rgb(0x121110);
inline constexpr Colour panel = rgb(0x1C1B19);
inline constexpr Colour edge = rgb(0x2A2825);
inline constexpr Colour muted = rgb(0x8D877A);
inline constexpr Colour text = rgb(0xE6E1D3);
inline constexpr Colour bright = rgb(0xF1ECE0);
inline constexpr Colour accent = rgb(0xFF6A2B);
inline constexpr Colour ok = rgb(0x3FB8A9);
inline constexpr Colour bad = rgb(0xE8505B);
inline constexpr Colour current = rgb(0xF2C14E);
}  // namespace palette

// One rasterised glyph: coverage 0..255 per pixel of its bounds, placed at (pen + left, baseline + top).
struct Glyph {
  std::vector<std::uint8_t> coverage;
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  float advance = 0;
};

struct Point {
  float x = 0;
  float y = 0;
};

// The cache key of a glyph: (character, floor(size × 10), bold).
using GlyphKey = std::tuple<char32_t, std::uint32_t, bool>;
GlyphKey glyph_key(char32_t character, float size, bool bold);

// Where `jpeg` puts a w × h picture in the box of maximum height m: top-left corner, size and scale.
struct Placement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double scale = 0;
};
std::optional<Placement> picture_placement(int w, int h, float max_height);

class Canvas {
 public:
  // A transparent raster with both embedded faces parsed and an empty glyph cache.
  Canvas();
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Every pixel set to the colour, opaque.
  void fill(Colour colour);
  void dot(Colour colour, float x, float y, float radius);
  void area(std::span<const Point> points, Colour colour, float baseline, float opacity);
  void line(std::span<const Point> points, Colour colour, bool dashed, float width);
  void rect(Colour colour, float x, float y, float w, float h, float opacity = 1);
  // Draws the UTF-8 text with its baseline at y and returns the total advance.
  float text(std::string_view text, Colour colour, bool bold, float x, float y, float size);
  const Glyph& glyph(char32_t character, float size, bool bold);
  // A picture (undecodable bytes draw nothing), centred in the box at (594, 88), 658 wide.
  void jpeg(std::string_view bytes, float max_height);

  // The pixel at (x, y) as a colour with alpha in the top byte.
  std::uint32_t pixel(int x, int y) const;
  // The raster as RGBA bytes, row by row (kFrameBytes).
  std::span<const std::uint8_t> rgba();
  // The raster as a PNG file; none when encoding fails.
  std::optional<std::string> png();

  std::size_t cached_glyphs() const { return glyphs_.size(); }

 private:
  struct Faces;
  void begin_direct();
  void set_source(Colour colour, double alpha);

  // The raster itself, in Cairo's layout (one native-endian 0xAARRGGBB word per pixel; every
  // frame is opaque, so premultiplied and straight colours agree). `rgba` converts.
  std::vector<std::uint32_t> words_;
  std::vector<std::uint8_t> rgba_;
  bool rgba_fresh_ = false;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::unique_ptr<Faces> faces_;
  std::map<GlyphKey, Glyph> glyphs_;
  // The last picture decoded: a scene shows the same editor picture over many frames.
  std::string picture_bytes_;
  std::vector<std::uint8_t> picture_rgb_;
  int picture_w_ = 0, picture_h_ = 0;
};

}  // namespace korvel::film
