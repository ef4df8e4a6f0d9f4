// Faulty's editor, an X11 view that misbehaves as the mode says: "leak-editor" keeps
// 1 MiB (touched, so it is resident) for every editor attached and never frees it,
// "blank-editor" draws one flat colour, "no-editor" makes no view at all, and
// "resize-editor" asks the host for 600 x 400 once attached. Any other mode gets a
// plain editor.
#pragma once

#include "faulty/editor_paint.h"
#include "host/vst3/vst3.h"

namespace korvel::plugins::faulty {

class Controller;

// A new view (one reference for the caller) for the name "editor"; nothing for any other
// name and in the mode "no-editor".
vst3::IPlugView* make_editor(Controller& controller, vst3::FIDString name);

}  // namespace korvel::plugins::faulty
