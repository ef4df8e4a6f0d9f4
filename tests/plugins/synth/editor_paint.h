// What Synth's editor draws, whatever the format that hosts it: a wave the repaint timer moves,
// a bar per parameter (normalised values, in kParams order) and a keyboard.
#pragma once

#include "common/x11_surface.h"
#include "synth/synth_model.h"

namespace korvel::plugins::synth {

inline constexpr int kEditorWidth = 480;
inline constexpr int kEditorHeight = 260;

void paint_editor(Painter& p, int width, int height, unsigned ticks, const double (&values)[kParamCount]);

}  // namespace korvel::plugins::synth
