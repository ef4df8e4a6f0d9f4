// The frames of the film that show a scenario: a header with the bundle, a strip of all scenarios,
// the scenario's steps as they are reached and judged on the left, and on the right what the step
// produced (the plug-in's editor, a picture of the host application, or graphs of its telemetry).
// The small layout functions are here too; the title and closing cards share `header` and `footer`.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "film/canvas.h"

namespace korvel::film {

// One step of the filming pass.
struct Cue {
  std::string keyword;
  std::string text;
  std::optional<bool> ok;        // none: not run
  std::string evidence;
  std::vector<Json> data;        // the step's telemetry items
  std::optional<std::string> shot;  // a JPEG of the host application after the step
  std::vector<std::string> frames;  // JPEGs of the editor during the step
  std::vector<float> samples;    // the step's render, interleaved stereo; empty without sound
  double rate = 0;               // its sample rate
};

// One scenario of the filming pass, matched with the clean pass.
struct Scen {
  std::string feature;
  std::string name;
  std::string clean_evidence;
  std::vector<Cue> cues;
  std::optional<std::string> died;
  bool ok = false;
  std::optional<bool> clean_ok;

  // What the film shows as the scenario's verdict: the clean pass's when known.
  bool verdict() const { return clean_ok.value_or(ok); }
};

// What one frame shows.
struct Scene {
  const Scen* scenario = nullptr;
  std::optional<std::size_t> step;  // none on the opening frames
  std::size_t index = 0;
  std::size_t count = 0;
  float progress = 0;
  bool revealed = false;
  bool final = false;
};

void draw_scene(Canvas& canvas, const Json& journal, const std::vector<bool>& verdicts, const Scene& scene);
void header(Canvas& canvas, const Json& journal, std::string_view right);
void footer(Canvas& canvas, const Json& journal);
// Text right-aligned to `right`: it starts at right − characters × the advance of "M".
void text_right(Canvas& canvas, std::string_view text, Colour colour, bool bold, float right, float y, float size);

struct Box {
  float x = 0, y = 0, w = 0, h = 0;
};

void panel(Canvas& canvas, float x, float y, float w, float h);
void tile(Canvas& canvas, std::string_view label, std::string_view value, Colour colour, float x, float y, float w);
Box plot(Canvas& canvas, std::string_view title, std::string_view right, float x, float y, float w, float h);
void graphs(Canvas& canvas, const std::vector<Cue>& cues, std::size_t last, std::optional<std::size_t> step,
            bool in_progress, bool with_picture, float progress);

// Lines of at most `width` characters, broken at white space; longer words are cut.
std::vector<std::string> wrap(std::string_view text, std::size_t width);
// At most `max` lines; when some are dropped the last kept one ends in "…".
std::vector<std::string> clip(std::vector<std::string> lines, std::size_t max, std::size_t width);
// The first ceil(share × n) points, at least two (or all when fewer).
std::vector<Point> upto(const std::vector<Point>& points, float share);
// The number after `needle` in the first step text that holds one.
std::optional<double> limit_in(const std::vector<Cue>& cues, std::string_view needle);
// True when a step among 0..last whose text holds `needle` failed.
bool failed(const std::vector<Cue>& cues, std::size_t last, std::string_view needle);

// Text helpers shared with the cards: characters of UTF-8 text, and its first n characters.
std::size_t char_count(std::string_view text);
std::string first_chars(std::string_view text, std::size_t n);

}  // namespace korvel::film
