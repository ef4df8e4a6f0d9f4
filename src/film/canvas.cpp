/*
 * Keeps one frame as 32-bit words in memory and lets two kinds of drawing share it. Shapes go
 * through a Cairo surface laid over those words; solid fills, text and pictures write the words
 * directly, so those methods flush Cairo first and mark the surface dirty afterwards. Glyphs are
 * rasterised on first use and the last decoded picture is kept, so repeated frames skip that work.
 * For reading, the words are flushed and converted to RGBA bytes, which stay valid until something
 * draws again, and the PNG is made from those bytes.
 */
#include "film/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "assets/embedded.h"

// The libraries' functions stay private to this file, so other parts of the program can carry their
// own copies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
// Glyph coverage is floor(|c| × 255). The rasteriser writes (int)(fabs(c) × 255 + 0.5), so its fabs is
// shifted down by half a step to turn that rounding into truncation; its only other uses compare two
// magnitudes with each other, which the shift leaves alone.
#define STBTT_fabs(x) (std::fabs(x) - 0.5 / 255.0)
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
// Larger pictures fail to decode. At the limit, 16384 × 16384 × 3 bytes is 805,306,368, which
// still fits an int.
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace korvel::film {

namespace {

// Rows have no padding, so Cairo, the index y * kWidth + x and the PNG writer agree on where each
// row starts.
constexpr int kStride = kWidth * 4;
constexpr int kBoxX = 594;
constexpr int kBoxY = 88;
constexpr int kBoxW = 658;

// Cuts opacity down to whole 255ths: 0.5 gives floor(127.5) = 127, hence 127 / 255. Values outside
// 0..1 are clamped first.
double alpha_of(float opacity) { return std::floor(std::clamp(opacity, 0.0f, 1.0f) * 255.0f) / 255.0; }

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int round_away(float v) { return static_cast<int>(std::lround(v)); }

// The next character of UTF-8 text; a malformed sequence reads as U+FFFD and moves one byte on.
char32_t next_char(std::string_view s, std::size_t& i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // The caller must keep i below s.size(), because the lead byte is read without a check.
  const unsigned char c = b(i);
  int n = 0;
  char32_t cp = 0;
  if (c < 0x80) {
    ++i;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    n = 1, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3, cp = c & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  // The last continuation byte would sit at i + n, so a sequence cut off by the end of the text is
  // caught before it is read.
  if (i + n >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
    // 0x20AC.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  i += n + 1;
  return cp;
}

// Output callback for the PNG writer; context is the std::string being built, and appending works
// however many pieces arrive.
void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

// stbtt_fontinfo keeps a pointer to the font bytes and copies nothing, so the embedded data must
// outlive the canvas.
struct Canvas::Faces {
  stbtt_fontinfo regular{};
  stbtt_fontinfo bold{};
};

// Sizes within one tenth share a key: 13.25 gives floor(132.5) = 132. Zero, negative and NaN sizes
// fail the comparison and give 0, and the cap keeps the cast within 32 bits.
GlyphKey glyph_key(char32_t character, float size, bool bold) {
  const float tenths = std::floor(size * 10.0f);
  const std::uint32_t key = tenths > 0 ? static_cast<std::uint32_t>(std::min(tenths, 4.0e9f)) : 0;
  return {character, key, bold};
}

// Takes the smaller of the two ratios so that the whole picture fits, enlarging small ones too,
// then centres it. For 1316 × 800 and a maximum height of 500 the scale is min(0.5, 0.625) = 0.5,
// giving 658 × 400 at x = 594, y = 88 + 50 = 138. A side that rounds below one pixel gives no
// placement, and the negated tests also reject NaN.
std::optional<Placement> picture_placement(int w, int h, float max_height) {
  if (w <= 0 || h <= 0) return std::nullopt;
  const double s = std::min(static_cast<double>(kBoxW) / w, static_cast<double>(max_height) / h);
  const double W = std::floor(w * s);
  const double H = std::floor(h * s);
  if (!(W >= 1) || !(H >= 1)) return std::nullopt;
  Placement p;
  p.width = static_cast<int>(W);
  p.height = static_cast<int>(H);
  p.scale = s;
  p.x = kBoxX + (kBoxW - p.width) / 2;
  p.y = kBoxY + (static_cast<int>(std::floor(max_height)) - p.height) / 2;
  return p;
}

// Cairo draws straight into the storage of words_, so that vector has to have its full size here
// and must not be resized while the surface exists.
Canvas::Canvas() : words_(static_cast<std::size_t>(kWidth) * kHeight, 0u), faces_(std::make_unique<Faces>()) {
  surface_ = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(words_.data()), CAIRO_FORMAT_ARGB32,
                                                 kWidth, kHeight, kStride);
  cr_ = cairo_create(surface_);
  const auto parse = [](stbtt_fontinfo& info, std::string_view path) {
    const std::string_view font = assets::file(path);
    const auto* data = reinterpret_cast<const unsigned char*>(font.data());
    // The embedded fonts are part of the program: failing to parse them is a build fault.
    if (font.empty() || !stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0))) std::abort();
  };
  parse(faces_->regular, "fonts/JetBrainsMono-Regular.ttf");
  parse(faces_->bold, "fonts/JetBrainsMono-Bold.ttf");
}

// Runs before the members are destroyed, so Cairo lets go of words_ while the vector is still
// alive.
Canvas::~Canvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

// Cairo may hold drawing back; direct writes to the raster come after it has finished.
void Canvas::begin_direct() {
  cairo_surface_flush(surface_);
  // Without this, rgba would hand back the bytes converted before the direct write.
  rgba_fresh_ = false;
}

// The Cairo shapes all set their colour here, which makes it the one place where they mark the
// RGBA copy as outdated.
void Canvas::set_source(Colour colour, double alpha) {
  cairo_set_source_rgba(cr_, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0,
                        alpha);
  rgba_fresh_ = false;
}

void Canvas::fill(Colour colour) {
  begin_direct();
  // Swaps red and blue, since Colour has red lowest and the raster has blue lowest: 0x101112
  // becomes 0xFF121110.
  const std::uint32_t word =
      0xFF000000u | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  std::fill(words_.begin(), words_.end(), word);
  cairo_surface_mark_dirty(surface_);
}

void Canvas::dot(Colour colour, float x, float y, float radius) {
  cairo_new_path(cr_);
  cairo_arc(cr_, x, y, radius, 0, 2 * std::numbers::pi);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  set_source(colour, 1);
  cairo_fill(cr_);
}

// Fills the region between the points and a horizontal baseline by dropping a vertical edge at the
// first and last point. Fewer than two points enclose nothing and draw nothing.
void Canvas::area(std::span<const Point> points, Colour colour, float baseline, float opacity) {
  if (points.size() < 2) return;
  cairo_new_path(cr_);
  cairo_move_to(cr_, points.front().x, baseline);
  for (const Point& p : points) cairo_line_to(cr_, p.x, p.y);
  cairo_line_to(cr_, points.back().x, baseline);
  cairo_close_path(cr_);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  set_source(colour, alpha_of(opacity));
  cairo_fill(cr_);
}

void Canvas::line(std::span<const Point> points, Colour colour, bool dashed, float width) {
  if (points.size() < 2) return;
  cairo_new_path(cr_);
  cairo_move_to(cr_, points.front().x, points.front().y);
  for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].x, points[i].y);
  cairo_set_line_width(cr_, width);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
  // Joins sharper than about 29 degrees are bevelled instead of growing a long spike.
  cairo_set_miter_limit(cr_, 4);
  static constexpr double kDash[] = {6, 5};
  // The context remembers its dash pattern, so a solid line has to pass a count of 0 to clear the
  // one a dashed line left.
  cairo_set_dash(cr_, kDash, dashed ? 2 : 0, 0);
  set_source(colour, 1);
  cairo_stroke(cr_);
}

void Canvas::rect(Colour colour, float x, float y, float w, float h, float opacity) {
  // Zero or negative sizes become half a pixel, so an empty bar still leaves a faint mark. NaN
  // passes through std::max here and is caught by the finite test below.
  w = std::max(w, 0.5f);
  h = std::max(h, 0.5f);
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return;
  cairo_new_path(cr_);
  cairo_rectangle(cr_, x, y, w, h);
  set_source(colour, alpha_of(opacity));
  cairo_fill(cr_);
}

// Rasterises on a cache miss, at the exact size of the first request for that key. The reference
// stays valid as the cache grows, because std::map does not move its elements.
const Glyph& Canvas::glyph(char32_t character, float size, bool bold) {
  const GlyphKey key = glyph_key(character, size, bold);
  if (auto found = glyphs_.find(key); found != glyphs_.end()) return found->second;
  const stbtt_fontinfo& face = bold ? faces_->bold : faces_->regular;
  const int id = stbtt_FindGlyphIndex(&face, static_cast<int>(character));  // 0 when not mapped
  const float scale = stbtt_ScaleForPixelHeight(&face, size);
  Glyph g;
  int advance = 0;
  int bearing = 0;
  stbtt_GetGlyphHMetrics(&face, id, &advance, &bearing);
  g.advance = static_cast<float>(advance) * scale;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!stbtt_IsGlyphEmpty(&face, id) && stbtt_GetGlyphBox(&face, id, &x0, &y0, &x1, &y1) && scale > 0 &&
      std::isfinite(scale)) {
    // Font units point up and raster rows point down, so top comes from -y1. With scale 1/64, y1 =
    // 730 and y0 = -165 give floor(-11.4) = -12 and ceil(2.6) = 3, a height of 15.
    const int min_x = static_cast<int>(std::floor(x0 * scale));
    const int min_y = static_cast<int>(std::floor(-y1 * scale));
    const int max_x = static_cast<int>(std::ceil(x1 * scale));
    const int max_y = static_cast<int>(std::ceil(-y0 * scale));
    if (max_x > min_x && max_y > min_y) {
      g.width = max_x - min_x;
      g.height = max_y - min_y;
      g.left = min_x;
      g.top = min_y;
      g.coverage.assign(static_cast<std::size_t>(g.width) * g.height, 0);
      stbtt_MakeGlyphBitmap(&face, g.coverage.data(), g.width, g.height, g.width, scale, scale, id);
    }
  }
  return glyphs_.emplace(key, std::move(g)).first->second;
}

float Canvas::text(std::string_view text, Colour colour, bool bold, float x, float y, float size) {
  if (text.empty()) return 0;
  begin_direct();
  const std::uint32_t cr = colour & 0xFF, cg = (colour >> 8) & 0xFF, cb = (colour >> 16) & 0xFF;
  const int baseline = round_away(y);
  // The pen keeps its fraction and is rounded afresh for each glyph, so rounding errors do not add
  // up along the text.
  float pen = x;
  for (std::size_t i = 0; i < text.size();) {
    const Glyph& g = glyph(next_char(text, i), size, bold);
    const int gx = round_away(pen) + g.left;
    const int gy = baseline + g.top;
    for (int row = 0; row < g.height; ++row) {
      const int py = gy + row;
      if (py < 0 || py >= kHeight) continue;
      const std::uint8_t* cov = g.coverage.data() + static_cast<std::size_t>(row) * g.width;
      std::uint32_t* out = words_.data() + static_cast<std::size_t>(py) * kWidth;
      for (int col = 0; col < g.width; ++col) {
        const std::uint32_t c = cov[col];
        const int px = gx + col;
        if (c == 0 || px < 0 || px >= kWidth) continue;
        const std::uint32_t old = out[px];
        // Blends in whole numbers: coverage 51 of colour 200 over 100 gives (51 × 200 + 204 × 100)
        // / 255 = 120. The old alpha byte is kept.
        const std::uint32_t r = (c * cr + (255 - c) * ((old >> 16) & 0xFF)) / 255;
        const std::uint32_t gg = (c * cg + (255 - c) * ((old >> 8) & 0xFF)) / 255;
        const std::uint32_t b = (c * cb + (255 - c) * (old & 0xFF)) / 255;
        out[px] = (old & 0xFF000000u) | (r << 16) | (gg << 8) | b;
      }
    }
    pen += g.advance;
  }
  cairo_surface_mark_dirty(surface_);
  return pen - x;
}

// Decodes when the bytes differ from the last picture's, then scales into the raster. The cached
// fields change after a successful decode, so bad bytes leave the earlier picture cached.
void Canvas::jpeg(std::string_view bytes, float max_height) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return;
  if (bytes != picture_bytes_) {
    int w = 0, h = 0, channels = 0;
    stbi_uc* decoded = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                             static_cast<int>(bytes.size()), &w, &h, &channels, 3);
    if (!decoded) return;
    picture_rgb_.assign(decoded, decoded + static_cast<std::size_t>(w) * h * 3);
    stbi_image_free(decoded);
    picture_bytes_.assign(bytes);
    picture_w_ = w;
    picture_h_ = h;
  }
  const int w = picture_w_, h = picture_h_;
  const stbi_uc* decoded = picture_rgb_.data();
  const auto place = picture_placement(w, h, max_height);
  if (!place) return;
  begin_direct();
  for (int j = 0; j < place->height; ++j) {
    const int y = place->y + j;
    if (y < 0 || y >= kHeight) continue;
    // Nearest source row, rounded down: at scale 0.5 row 3 reads source row 6. The minimum keeps a
    // rounding error in the division from reading past the last row.
    const int sy = std::min(static_cast<int>(std::floor(j / place->scale)), h - 1);
    for (int i = 0; i < place->width; ++i) {
      const int x = place->x + i;
      if (x < 0 || x >= kWidth) continue;
      const int sx = std::min(static_cast<int>(std::floor(i / place->scale)), w - 1);
      const stbi_uc* p = decoded + (static_cast<std::size_t>(sy) * w + sx) * 3;
      words_[static_cast<std::size_t>(y) * kWidth + x] =
          0xFF000000u | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
  }
  cairo_surface_mark_dirty(surface_);
}

// Coordinates are not checked, so x and y must lie inside the frame. Red and blue are swapped back
// into Colour order.
std::uint32_t Canvas::pixel(int x, int y) const {
  cairo_surface_flush(surface_);
  const std::uint32_t w = words_[static_cast<std::size_t>(y) * kWidth + x];
  return (w & 0xFF000000u) | ((w >> 16) & 0xFF) | (w & 0xFF00) | ((w & 0xFF) << 16);
}

// Converts once per change and returns a view of the canvas's own buffer, whose contents are
// replaced by the next conversion after more drawing. Shifting the words gives the same byte order
// on any machine.
std::span<const std::uint8_t> Canvas::rgba() {
  if (!rgba_fresh_) {
    cairo_surface_flush(surface_);
    rgba_.resize(kFrameBytes);
    std::uint8_t* out = rgba_.data();
    for (const std::uint32_t w : words_) {
      out[0] = static_cast<std::uint8_t>(w >> 16);
      out[1] = static_cast<std::uint8_t>(w >> 8);
      out[2] = static_cast<std::uint8_t>(w);
      out[3] = static_cast<std::uint8_t>(w >> 24);
      out += 4;
    }
    rgba_fresh_ = true;
  }
  return rgba_;
}

std::optional<std::string> Canvas::png() {
  const auto bytes = rgba();
  std::string out;
  if (!stbi_write_png_to_func(append_bytes, &out, kWidth, kHeight, 4, bytes.data(), kStride) || out.empty())
    return std::nullopt;
  return out;
}

}  // namespace korvel::film
