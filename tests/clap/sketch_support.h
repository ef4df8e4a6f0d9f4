// Sketch: a CLAP plug-in declared by the tests, whose editor, requests and state streams do what
// a test's script asks and record the calls korvel makes of it, one text a call. It has one
// stereo port each way, and its process writes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/clap/module.h"

namespace korvel::host::sketch {
using namespace ::korvel::host::clap;

struct Script {
  bool gui = true;            // offers clap.gui
  bool x11 = true;            // its gui claims the api "x11"
  bool refuse_create = false;
  bool refuse_parent = false;
  std::uint32_t width = 320, height = 200;
  std::uint32_t resize_in_parent_w = 0, resize_in_parent_h = 0;  // request_resize from set_parent
  bool resizable = false;     // what gui.can_resize answers
  std::uint32_t snap = 0;     // gui.adjust_size takes each side to its nearest multiple; 0: adjusts none
  bool state = false;         // offers clap.state
  std::vector<std::uint64_t> chunks;  // the sizes of the writes its save makes, or of the reads its load makes
  bool render = true;         // offers clap.render

  std::vector<std::string> calls;  // "gui.create x11 embedded", "activate 48000", ...
  bool resize_taken = false;       // what request_resize answered
  std::vector<std::int64_t> answers;  // what each of the stream's writes or reads answered
  unsigned long parent = 0;        // the window set_parent was given
};

// The script the next Sketch plays, reset by `fresh`.
Script& script();
Script& fresh();
// The host Sketch was made with, to call it the way a plug-in would.
const clap::Host* host();

// A module of one plug-in, "dev.korvel.sketch", named "Sketch".
std::shared_ptr<const ClapModule> module();

}  // namespace korvel::host::sketch
