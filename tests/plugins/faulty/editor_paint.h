// What Faulty's editor draws and keeps, whatever the format that hosts it: the trim as a bar and
// a moving square, one flat grey in the modes "blank-editor" and (for a while) "late-editor",
// the memory "leak-editor" never gives back and the wait of "slow-editor".
#pragma once

#include <cstddef>

#include "common/x11_surface.h"

namespace korvel::plugins::faulty {

inline constexpr int kEditorWidth = 320;
inline constexpr int kEditorHeight = 200;
// "late-editor" is flat until its repaint timer has run this often: about a second of a host's
// run loop, more than the host's turn after opening.
inline constexpr unsigned kLateTicks = 20;
// The memory "leak-editor" keeps for every attached editor.
inline constexpr std::size_t kLeakPerEditor = 1024 * 1024;
// How long "slow-editor" takes to attach its editor, each time.
inline constexpr int kSlowAttachMs = 500;
// Waits kSlowAttachMs.
void attach_slowly();
// The size "resize-editor" asks for.
inline constexpr int kAskedWidth = 600;
inline constexpr int kAskedHeight = 400;

// The usual picture; `trim` normalised.
void paint_editor(Painter& p, int width, int height, unsigned ticks, double trim);
// One flat grey.
void paint_blank(Painter& p, int width, int height);
// Keeps `bytes` (touched, so resident) for the life of the process, reachable, so a leak checker
// at exit stays quiet.
void keep_forever(std::size_t bytes);

}  // namespace korvel::plugins::faulty
