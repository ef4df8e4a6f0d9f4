// DpfPan's editor, drawn with Cairo through DGL: the balance as a handle on a track, and the
// gain each output gets as a bar; the bars trade colours while the channels are swapped.
#include <cstdio>

#include "DistrhoUI.hpp"
#include "pan.h"

START_NAMESPACE_DISTRHO

namespace {

constexpr uint kWidth = 320, kHeight = 140;

void fill(cairo_t* cr, double x, double y, double w, double h, double r, double g, double b) {
  cairo_set_source_rgb(cr, r, g, b);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

}  // namespace

class DpfPanUI : public UI {
 public:
  DpfPanUI() : UI(kWidth, kHeight) {}

 protected:
  void parameterChanged(uint32_t index, float value) override {
    if (index == dpf_pan::kBalance)
      balance_ = value;
    else
      swapped_ = value >= 0.5f;
    repaint();
  }

  void stateChanged(const char*, const char*) override {}

  void onCairoDisplay(const CairoGraphicsContext& context) override {
    cairo_t* const cr = context.handle;
    const double w = getWidth(), h = getHeight();

    cairo_pattern_t* const sky = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.16, 0.18, 0.24);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.06, 0.07, 0.10);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);

    cairo_set_source_rgb(cr, 0.85, 0.87, 0.90);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 15);
    cairo_move_to(cr, 14, 24);
    cairo_show_text(cr, "DpfPan");
    char text[32];
    std::snprintf(text, sizeof text, "%+.0f %%%s", static_cast<double>(balance_), swapped_ ? "  swapped" : "");
    cairo_set_font_size(cr, 12);
    cairo_move_to(cr, w - 120, 24);
    cairo_show_text(cr, text);

    // One bar per output, as tall as its gain.
    const double teal[3] = {0.20, 0.75, 0.70}, amber[3] = {0.95, 0.62, 0.20};
    const double* left = swapped_ ? amber : teal;
    const double* right = swapped_ ? teal : amber;
    const double top = 40, tall = h - 90;
    const double lg = dpf_pan::left_gain(balance_), rg = dpf_pan::right_gain(balance_);
    fill(cr, 14, top, 24, tall, 0.12, 0.13, 0.17);
    fill(cr, w - 38, top, 24, tall, 0.12, 0.13, 0.17);
    fill(cr, 14, top + tall * (1 - lg), 24, tall * lg, left[0], left[1], left[2]);
    fill(cr, w - 38, top + tall * (1 - rg), 24, tall * rg, right[0], right[1], right[2]);

    // The track and its handle.
    const double x0 = 56, x1 = w - 56, y = h - 26;
    fill(cr, x0, y - 2, x1 - x0, 4, 0.35, 0.38, 0.45);
    fill(cr, (x0 + x1) / 2 - 1, y - 8, 2, 16, 0.55, 0.58, 0.65);
    const double at = x0 + (x1 - x0) * (balance_ + 100.0) / 200.0;
    cairo_set_source_rgb(cr, 0.92, 0.93, 0.96);
    cairo_arc(cr, at, y, 8, 0, 6.2832);
    cairo_fill(cr);
  }

 private:
  float balance_ = 0.0f;
  bool swapped_ = false;
};

UI* createUI() { return new DpfPanUI(); }

END_NAMESPACE_DISTRHO
