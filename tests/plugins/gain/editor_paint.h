// What Gain's editor draws, whatever the format that hosts it: bars for the gain, mix and trim
// (normalised values) and a square the repaint timer moves along.
#pragma once

#include "common/x11_surface.h"

namespace korvel::plugins::gain {

struct EditorValues {
    double gain = 0, mix = 0, trim = 0;
};

void paint_editor(Painter& p, int width, int height, unsigned ticks, const EditorValues& values);

}  // namespace korvel::plugins::gain
