// The film's canvas on the raw raster: glyph metrics and cache keys, text blending, shapes, pictures.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "film/canvas.h"
#include "rig/jpeg.h"

namespace korvel::film {
namespace {

// Copies the pixels into a vector of its own, so a frame saved before a drawing call can be
// compared with the one after it.
std::vector<std::uint8_t> snapshot(Canvas& c) {
  const auto bytes = c.rgba();
  return {bytes.begin(), bytes.end()};
}

// Gives a palette colour the form that pixel() returns: red in the lowest byte and full alpha in
// the top one. Whatever the palette value holds in its top byte is masked off first.
std::uint32_t opaque(Colour c) { return 0xFF000000u | (c & 0xFFFFFF); }

std::string solid_jpeg(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // The width is widened to size_t first, so the whole product is computed in that type and not in
  // int.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
  return rig::encode_jpeg(rgb, w, h, 90).value();
}

TEST(Canvas, StartsTransparentAndFillsOpaqueWithRedInTheLowestByte) {
  Canvas c;
  EXPECT_EQ(c.pixel(0, 0), 0u);
  c.fill(palette::background);
  const auto bytes = c.rgba();
  ASSERT_EQ(bytes.size(), kFrameBytes);
  // The background is 0x101112 read as a number, so its lowest byte, 0x12, comes first in memory
  // as red.
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(bytes[1], 0x11);
  EXPECT_EQ(bytes[2], 0x10);
  EXPECT_EQ(bytes[3], 0xFF);
  EXPECT_EQ(c.pixel(1279, 719), opaque(palette::background));
}

TEST(Canvas, EveryCharacterAdvancesSixHundredUnitsOfTheAscenderToDescenderSize) {
  Canvas c;
  struct Case {
    char32_t ch;
    float size;
    bool bold;
    float advance;
  };
  // The advance is 600 * size / 1320, so size 11 gives exactly 5. Bold and narrow letters get the
  // same cell, and so does a character the font lacks.
  const Case cases[] = {
      {U'M', 24, false, 600.0f * 24 / 1320},  // 10.909…
      {U'M', 11, false, 5},
      {U'i', 11, true, 5},
      {U' ', 24, false, 600.0f * 24 / 1320},
      {U'\u0378', 24, false, 600.0f * 24 / 1320},  // not in the font: the missing-glyph shape
  };
  for (const Case& k : cases) {
    const Glyph& g = c.glyph(k.ch, k.size, k.bold);
    EXPECT_NEAR(g.advance, k.advance, 1e-4) << static_cast<std::uint32_t>(k.ch);
  }
  // A space has an empty bitmap but still moves the pen.
  EXPECT_EQ(c.glyph(U' ', 24, false).width, 0);
  EXPECT_EQ(c.glyph(U' ', 24, false).coverage.size(), 0u);
  const Glyph& missing = c.glyph(U'\u0378', 24, false);
  EXPECT_GT(missing.width, 0) << "the missing-glyph shape is drawn";
  const Glyph& m = c.glyph(U'M', 24, false);
  // top counts rows from the baseline, growing downwards, so a bitmap that starts above the
  // baseline has a negative top.
  EXPECT_LT(m.top, 0) << "a capital sits above the baseline";
  EXPECT_EQ(m.coverage.size(), static_cast<std::size_t>(m.width * m.height));
}

TEST(Canvas, GlyphsAreCachedUnderOneDecimalOfTheSize) {
  EXPECT_EQ(glyph_key(U'a', 12.0f, false), glyph_key(U'a', 12.04f, false));
  // The key holds the size in tenths: 12.04 becomes 120, the same as 12.0, while 12.1 becomes 121.
  EXPECT_EQ(std::get<1>(glyph_key(U'a', 12.04f, false)), 120u);
  EXPECT_EQ(std::get<1>(glyph_key(U'a', 12.1f, false)), 121u);
  EXPECT_NE(glyph_key(U'a', 12.0f, false), glyph_key(U'a', 12.0f, true));

  Canvas c;
  c.text("a", palette::text, false, 0, 20, 12.0f);
  // Later counts are compared with this one. The next two calls also change y, which shows that
  // the position is no part of the key.
  const std::size_t one = c.cached_glyphs();
  c.text("a", palette::text, false, 0, 40, 12.04f);
  EXPECT_EQ(c.cached_glyphs(), one);
  c.text("a", palette::text, false, 0, 60, 12.1f);
  EXPECT_EQ(c.cached_glyphs(), one + 1);
}

TEST(Canvas, TextReturnsItsAdvanceAndSkipsWhatLiesOffTheCanvas) {
  Canvas c;
  c.fill(palette::background);
  const auto before = snapshot(c);
  EXPECT_EQ(c.text("", palette::text, false, 10, 100, 24), 0.0f);
  EXPECT_EQ(snapshot(c), before);
  // Baseline below the last row: nothing drawn, the full advance returned.
  EXPECT_NEAR(c.text("AB", palette::text, false, 10, 760, 24), 2 * 600.0f * 24 / 1320, 1e-3);
  EXPECT_EQ(snapshot(c), before);
  // Text running off the right edge draws only what is on the canvas.
  EXPECT_NEAR(c.text("WWWW", palette::text, true, 1270, 100, 24), 4 * 600.0f * 24 / 1320, 1e-3);
  // The pen starts at column 1270 and moves about 10.9 columns per letter, so the second W would
  // already start past column 1279. The letters that are cut off still count in the returned
  // advance.
  EXPECT_NE(snapshot(c), before);
}

TEST(Canvas, TextBlendsEachChannelByCoverageInIntegerArithmetic) {
  Canvas c;
  c.fill(palette::background);
  const Colour colour = palette::accent;
  const float x = 100.4f, y = 200.5f;  // pen column round(100.4) = 100, baseline row round(200.5) = 201
  c.text("M", colour, true, x, y, 30);
  // The same character, size and weight as in the call above, so this is the bitmap that was just
  // blended and its coverage can predict each pixel.
  const Glyph& g = c.glyph(U'M', 30, true);
  int full = 0, partial = 0;
  for (int row = 0; row < g.height; ++row) {
    for (int col = 0; col < g.width; ++col) {
      const std::uint32_t cov = g.coverage[static_cast<std::size_t>(row) * g.width + col];
      std::uint32_t expected = 0xFF000000u;
      for (int ch = 0; ch < 3; ++ch) {
        const std::uint32_t fg = (colour >> (8 * ch)) & 0xFF, bg = (palette::background >> (8 * ch)) & 0xFF;
        // The division truncates. With coverage 128, foreground 200 and background 16, the sum is
        // 25600 + 2032 = 27632, and 27632 / 255 gives 108. A blend that rounds or uses floats
        // could be one off and fail here.
        expected |= ((cov * fg + (255 - cov) * bg) / 255) << (8 * ch);
      }
      // The bitmap's corner is the rounded pen position plus left and top, so this checks the
      // placement as well as the blend.
      ASSERT_EQ(c.pixel(100 + g.left + col, 201 + g.top + row), expected) << row << "," << col;
      full += cov == 255;
      partial += cov > 0 && cov < 255;
    }
  }
  // Both kinds of pixel must occur, or the loop would pass without having tested solid colour or a
  // real mix.
  EXPECT_GT(full, 0);
  EXPECT_GT(partial, 0);
}

TEST(Canvas, ShapesNeedTwoPointsAndAZeroWidthRectangleIsHalfAPixel) {
  Canvas c;
  c.fill(palette::background);
  const auto before = snapshot(c);
  const Point one[] = {{100, 100}};
  c.area(one, palette::ok, 200, 1);
  c.line(one, palette::ok, false, 3);
  c.line(one, palette::ok, true, 3);
  EXPECT_EQ(snapshot(c), before);

  // Half a pixel of width covers column 10 only in part, so its colour lies between the background
  // and the rectangle's, and column 11 stays untouched.
  c.rect(palette::bright, 10, 10, 0, 4);
  const std::uint32_t half = c.pixel(10, 11);
  EXPECT_NE(half, opaque(palette::background));
  EXPECT_NE(half, opaque(palette::bright));
  EXPECT_EQ(c.pixel(11, 11), opaque(palette::background));

  c.rect(palette::ok, 20, 20, 10, 10, 1);
  EXPECT_EQ(c.pixel(25, 25), opaque(palette::ok));
  // The last argument is the opacity: at 0 the rectangle leaves the background as it was, where
  // the same call with 1 above painted it over.
  c.rect(palette::ok, 40, 20, 10, 10, 0.0f);
  EXPECT_EQ(c.pixel(45, 25), opaque(palette::background));
  c.rect(palette::ok, 60, 20, NAN, 10, 1);  // rejected, skipped
  // Drawn after the rejected rectangle, so it also shows that the canvas still draws after bad
  // input.
  c.dot(palette::bad, 300, 300, 6);
  EXPECT_EQ(c.pixel(300, 300), opaque(palette::bad));
  EXPECT_EQ(c.pixel(310, 300), opaque(palette::background));
}

TEST(Canvas, DashedLinesLeaveGapsAndSolidOnesDoNot) {
  Canvas c;
  c.fill(palette::background);
  // A y of 50.5 is the middle of row 50, so a line one pixel thick fills that row completely. At y
  // 50 it would straddle two rows and neither would have the plain colour.
  const Point span[] = {{0, 50.5f}, {100, 50.5f}};
  c.line(span, palette::current, true, 1);
  // 6 on, 5 off from offset 0: x 0..5 drawn, 6..10 not, 11..16 drawn.
  EXPECT_EQ(c.pixel(3, 50), opaque(palette::current));
  EXPECT_EQ(c.pixel(8, 50), opaque(palette::background));
  EXPECT_EQ(c.pixel(13, 50), opaque(palette::current));
  const Point low[] = {{0, 80.5f}, {100, 80.5f}};
  c.line(low, palette::current, false, 1);
  // Column 8 lies in the first gap of the dashed line, so here it tells the two styles apart.
  EXPECT_EQ(c.pixel(8, 80), opaque(palette::current));
}

TEST(Canvas, PicturesAreCentredInTheBoxAtTheirScale) {
  struct Case {
    int w, h;
    float max;
  };
  const Case cases[] = {{1280, 720, 422}, {1280, 720, 392}, {400, 240, 422}, {100, 400, 392.5f}, {658, 1, 10}};
  for (const Case& k : cases) {
    const auto p = picture_placement(k.w, k.h, k.max);
    ASSERT_TRUE(p) << k.w << "x" << k.h;
    // The tighter of the two limits sets the scale. A 100x400 picture in a height of 392.5 is
    // scaled by 0.98125, which gives 98x392 after rounding down. Small pictures are enlarged:
    // 400x240 grows by 1.645 to the full width of 658.
    const double s = std::min(658.0 / k.w, static_cast<double>(k.max) / k.h);
    EXPECT_EQ(p->width, static_cast<int>(std::floor(k.w * s)));
    EXPECT_EQ(p->height, static_cast<int>(std::floor(k.h * s)));
    EXPECT_EQ(p->x, 594 + (658 - p->width) / 2);
    EXPECT_EQ(p->y, 88 + (static_cast<int>(std::floor(k.max)) - p->height) / 2);
  }
  const auto worked = picture_placement(1280, 720, 422);
  EXPECT_EQ(worked->width, 658);
  EXPECT_EQ(worked->height, 370);
  EXPECT_EQ(worked->x, 594);
  EXPECT_EQ(worked->y, 114);
  // The scale is 658 / 10000 = 0.0658, so the height of 1 rounds down to 0.
  EXPECT_FALSE(picture_placement(10000, 1, 422)) << "a picture scaled below one pixel is not drawn";
  EXPECT_FALSE(picture_placement(0, 10, 422));
}

TEST(Canvas, APictureReplacesWhatIsUnderItAndBadBytesDrawNothing) {
  Canvas c;
  c.fill(palette::background);
  c.jpeg(solid_jpeg(1280, 720, 200, 40, 40), 422);
  const std::uint32_t centre = c.pixel(594 + 329, 114 + 185);
  // JPEG is lossy, so the colour is only compared within 6 levels.
  EXPECT_NEAR(static_cast<int>(centre & 0xFF), 200, 6);
  EXPECT_NEAR(static_cast<int>((centre >> 8) & 0xFF), 40, 6);
  EXPECT_EQ(centre >> 24, 0xFFu);
  EXPECT_EQ(c.pixel(594 + 329, 113), opaque(palette::background)) << "above the picture";
  EXPECT_EQ(c.pixel(593, 200), opaque(palette::background)) << "left of the box";

  // A different picture after the first is decoded afresh.
  c.jpeg(solid_jpeg(1280, 720, 30, 30, 220), 422);
  // Blue is the third byte. The picture has the same dimensions as the first one, so reusing the
  // earlier pixels would leave about 40 here instead of 220.
  EXPECT_NEAR(static_cast<int>((c.pixel(594 + 329, 114 + 185) >> 16) & 0xFF), 220, 6);

  Canvas d;
  d.fill(palette::background);
  const auto before = snapshot(d);
  const std::string good = solid_jpeg(64, 64, 10, 200, 10);
  // Plain text, the first bytes of a JPEG alone, a real JPEG cut off after 20 bytes, and nothing
  // at all.
  for (const std::string& bad : {std::string("not a picture"), std::string("\xFF\xD8\xFF", 3), good.substr(0, 20),
                                 std::string()}) {
    d.jpeg(bad, 422);
    EXPECT_EQ(snapshot(d), before);
  }
}

TEST(Canvas, ThePngIsTheFrameAt1280By720) {
  Canvas c;
  c.fill(palette::background);
  const auto png = c.png();
  ASSERT_TRUE(png);
  // The width and height are read from bytes 16 to 23, after the 8-byte signature and the length
  // and type of the first chunk, so the file must be long enough for that.
  ASSERT_GT(png->size(), 24u);
  EXPECT_EQ(png->substr(1, 3), "PNG");
  // PNG stores its numbers with the high byte first. Each char goes through unsigned char, since a
  // negative one would spread its sign over the higher bits.
  const auto be32 = [&](std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>((*png)[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>((*png)[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>((*png)[at + 2])) << 8) |
           static_cast<unsigned char>((*png)[at + 3]);
  };
  EXPECT_EQ(be32(16), 1280u);
  EXPECT_EQ(be32(20), 720u);
}

}  // namespace
}  // namespace korvel::film
