#include "gain/editor_paint.h"

#include <cstdint>

namespace korvel::plugins::gain {

void paint_editor(Painter& p, int width, int height, unsigned ticks, const EditorValues& values) {
    p.fill(0, 0, width, height, 0x1b1f27);
    p.fill(0, 0, width, height / 6, 0x2f6fd6);  // title band
    const double shown[] = {values.gain, values.mix, values.trim};
    const std::uint32_t colours[] = {0xf2b233, 0x3cc489, 0xd8584e};
    const int lane = width / 4;
    const int top = height / 6 + 12;
    const int tall = height - top - 24;
    for (int i = 0; i < 3; ++i) {
        const int x = lane / 2 + i * lane;
        p.fill(x, top, lane / 2, tall, 0x343a46);
        const int filled = static_cast<int>(shown[i] * tall);
        p.fill(x, top + tall - filled, lane / 2, filled, colours[i]);
    }
    const int sweep = static_cast<int>(ticks * 7 % static_cast<unsigned>(width > 8 ? width - 8 : 1));
    p.fill(sweep, height - 16, 8, 8, 0xffffff);
}

}  // namespace korvel::plugins::gain
