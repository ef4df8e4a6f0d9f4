#include "synth/editor_paint.h"

#include <algorithm>
#include <cmath>

namespace korvel::plugins::synth {

void paint_editor(Painter& p, int width, int height, unsigned ticks, const double (&values)[kParamCount]) {
    p.fill(0, 0, width, height, 0x20182a);
    // A wave of small squares, shifted by the timer.
    const int wave_h = height / 3;
    for (int x = 0; x < width; x += 6) {
        const double phase = (x + static_cast<int>(ticks) * 9) * 0.04;
        const int y = wave_h / 2 + static_cast<int>(std::sin(phase) * wave_h * 0.4);
        p.fill(x, y, 4, 4, 0x9b7bff);
    }
    // One bar per parameter.
    const int bars_top = wave_h + 8;
    const int bar_w = width / (kParamCount * 2);
    for (int i = 0; i < kParamCount; ++i) {
        const double value = values[i];
        const int x = bar_w / 2 + i * 2 * bar_w;
        p.fill(x, bars_top, bar_w, 8, 0x3a3046);
        p.fill(x, bars_top, static_cast<int>(value * bar_w), 8, 0xe6a23c);
    }
    // A keyboard: white keys with black keys on top.
    const int keys_top = bars_top + 20;
    const int keys_h = height - keys_top;
    const int white_w = std::max(6, width / 21);
    for (int k = 0; k * white_w < width; ++k) p.fill(k * white_w + 1, keys_top, white_w - 2, keys_h, 0xf4f1ea);
    for (int k = 0; k * white_w < width; ++k) {
        const int in_octave = k % 7;
        if (in_octave == 2 || in_octave == 6) continue;
        p.fill(k * white_w + white_w * 2 / 3, keys_top, white_w * 2 / 3, keys_h * 3 / 5, 0x111111);
    }
}

}  // namespace korvel::plugins::synth
