/*
 * Draws one frame of a scenario from scratch on the caller's canvas: header, progress bar, step
 * list on the left, picture or graphs on the right. draw_scene fills the background first, since
 * later drawing lands on top of earlier drawing, and moves one baseline, K, down the left column
 * as text is added. right_panel then picks a picture, the graphs or both from the steps reached so
 * far, and graphs hands the newest measurements to the two views. Limits and red figures are found
 * by searching the step sentences for fixed phrases, so rewording a step changes what is drawn.
 * Nothing is kept between frames.
 */
#include "film/scene.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "common/text.h"
#include "film/values.h"

namespace korvel::film {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Byte offset of character `n` (the text's size when it has fewer).
std::size_t offset_of(std::string_view text, std::size_t n) {
  // Characters are UTF-8 code points: each pass takes one lead byte and then its continuation
  // bytes (10xxxxxx), so a cut at the returned offset never splits a character.
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size() && seen < n; ++seen) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

// A step without a result gets the neutral edge colour, so it looks neither passed nor failed.
Colour verdict_colour(std::optional<bool> ok) { return !ok ? palette::edge : *ok ? palette::ok : palette::bad; }

// The lines of `lines`, each drawn at x from baseline K on, K moving by `step` per line.
void draw_lines(Canvas& canvas, const std::vector<std::string>& lines, Colour colour, bool bold, float x, float& K,
                float size, float step) {
  // K is a reference and is left on the baseline after the last line, which lets callers stack
  // blocks of text. An empty list leaves it unmoved.
  for (const std::string& l : lines) {
    canvas.text(l, colour, bold, x, K, size);
    K += step;
  }
}

void dashed_across(Canvas& canvas, const Box& in, float y, Colour colour, float width) {
  const Point span[] = {{in.x, y}, {in.x + in.w, y}};
  canvas.line(span, colour, true, width);
}

// The points of a curve across the box: value i at x = ix + iw × i / max(n − 1, 1), y from `y_of`.
template <class YOf>
std::vector<Point> curve(const std::vector<double>& values, const Box& in, YOf y_of) {
  std::vector<Point> points;
  // Counting at least two values keeps the divisor at 1 or more, so a lone value sits at the left
  // edge. Five values in a box 100 wide land at 0, 25, 50, 75 and 100.
  const double span = static_cast<double>(std::max<std::size_t>(values.size(), 2) - 1);
  for (std::size_t i = 0; i < values.size(); ++i)
    points.push_back({static_cast<float>(in.x + in.w * static_cast<double>(i) / span), y_of(values[i])});
  return points;
}

// A measurement and the index of the step that produced it. The index decides whether its graph is
// still growing. The pointer refers into the cues and is valid only as long as they are.
struct Found {
  const Json* item = nullptr;
  std::size_t step = 0;
};

// Has two layouts: with a picture above, the tiles form a two by two block at the lower left with
// small plots beside it; without one, the tiles are a row across the top and the plots are stacked
// beneath. factor is the share of each curve drawn so far; tiles and limit lines are complete from
// the first frame.
void render_view(Canvas& canvas, const std::vector<Cue>& cues, std::size_t last, const Json& item, float factor,
                 bool with_picture) {
  const bool wp = with_picture;
  const double avg = number(item, "avg_cpu");
  // Levels under -120 dB are shown as -120.0, which keeps the figure short for silence.
  const double peak = std::max(number(item, "peak_db"), -120.0);
  // These phrases must match the wording of the steps. The CPU figure is green unless its step
  // failed, while the others stay in the plain text colour until theirs does.
  const Colour cpu_colour = failed(cues, last, "cost less than") ? palette::bad : palette::ok;
  const Colour slow_colour = failed(cues, last, "took longer than") ? palette::bad : palette::text;
  const Colour peak_colour =
      failed(cues, last, "quieter than") || failed(cues, last, "louder than") ? palette::bad : palette::text;
  tile(canvas, "CPU, share of real time", fmt::format("{:.1f} %", avg), cpu_colour, wp ? 40 : 590, wp ? 540 : 84,
       wp ? 246 : 156);
  tile(canvas, "slowest block, % of length", fmt::format("{:.0f} %", number(item, "worst_pct")), slow_colour,
       wp ? 298 : 760, wp ? 540 : 84, wp ? 246 : 156);
  tile(canvas, "peak level", fmt::format("{:.1f} dB", peak), peak_colour, wp ? 40 : 930, wp ? 610 : 84,
       wp ? 246 : 156);
  tile(canvas, "audio rendered", fmt::format("{:.1f} s", number(item, "secs")), palette::text, wp ? 298 : 1100,
       wp ? 610 : 84, wp ? 246 : 156);
  canvas.text(fmt::format("{:.0f} Hz · {:.0f}-sample blocks · {:.0f} blocks · {:.0f} refused", number(item, "rate"),
                          number(item, "block"), number(item, "blocks"), number(item, "refused")),
              palette::muted, false, wp ? 40 : 590, wp ? 530 : 166, 11);

  // CPU per block.
  {
    const Box in = wp ? plot(canvas, "CPU PER BLOCK · %", fmt::format("avg {:.1f} %", avg), 590, 494, 326, 100)
                      : plot(canvas, "CPU PER BLOCK · % of the block's own length",
                             fmt::format("average {:.1f} %", avg), 590, 176, 666, 150);
    const std::vector<double> cost = numbers(item, "cost");
    const std::optional<double> budget = limit_in(cues, "cost less than");
    // The axis reaches at least 5 %, so tiny costs don't fill the plot, and at least a quarter
    // past the budget. With a budget of 20 and costs up to 12, top is 25 and the budget line sits
    // at 80 % of the height.
    double top = 5;
    for (double v : cost) top = std::max(top, v);
    if (budget) top = std::max(top, 1.25 * *budget);
    // Screen y grows downwards, hence the subtraction from the bottom edge. Values above top are
    // held at the upper edge.
    const auto y_of = [&](double v) { return static_cast<float>(in.y + in.h - in.h * std::min(v / top, 1.0)); };
    const std::vector<Point> shown = upto(curve(cost, in, y_of), factor);
    canvas.area(shown, palette::accent, in.y + in.h, 0.25f);
    canvas.line(shown, palette::accent, false, 1.5f);
    dashed_across(canvas, in, y_of(avg), palette::muted, 1);
    if (budget) {
      const float y = y_of(*budget);
      dashed_across(canvas, in, y, palette::current, 1.5f);
      canvas.text(fmt::format("budget {} %", num_text(*budget)), palette::current, false, in.x + in.w - 150, y - 5, 11);
    }
    canvas.rect(palette::edge, in.x, in.y + in.h, in.w, 1);
  }

  // Peak level per block.
  {
    const std::string right = fmt::format("peak {:.1f} dB", peak);
    const Box in = wp ? plot(canvas, "PEAK LEVEL · dB", right, 930, 494, 326, 100)
                      : plot(canvas, "PEAK LEVEL PER BLOCK · dB", right, 590, 340, 666, 130);
    const auto y_of = [&](double v) {
      // A fixed scale from -96 to +12 dB, 108 dB in all, makes plots of different scenarios
      // comparable: -42 dB is half way up and 0 dB is at 96/108, about 89 % of the height.
      return static_cast<float>(in.y + in.h - in.h * (std::clamp(v, -96.0, 12.0) + 96) / 108);
    };
    const std::vector<double> peaks = numbers(item, "peak");
    const std::vector<Point> shown = upto(curve(peaks, in, y_of), factor);
    canvas.area(shown, palette::ok, in.y + in.h, 0.2f);
    canvas.line(shown, palette::ok, false, 1.5f);
    // A "quieter than" step gives the upper limit and a "louder than" step the lower one; either
    // may be absent.
    const std::pair<const char*, std::optional<double>> limits[] = {{"ceiling", limit_in(cues, "quieter than")},
                                                                     {"floor", limit_in(cues, "louder than")}};
    for (const auto& [word, limit] : limits) {
      if (!limit) continue;
      const float y = y_of(*limit);
      dashed_across(canvas, in, y, palette::current, 1);
      canvas.text(fmt::format("{} {} dB", word, num_text(*limit)), palette::current, false, in.x + in.w - 120, y - 4,
                  11);
    }
  }

  // Waveform of the left channel.
  {
    const std::vector<double> wave = numbers(item, "wave");
    // The values alternate between the smallest and the largest sample of a slice of time, so two
    // of them make one bar.
    const std::size_t pairs = wave.size() / 2;
    double largest_abs = 0.05;
    for (double v : wave) largest_abs = std::max(largest_abs, std::fabs(v));
    // The scale stays between 0.05 and 1.5: the lower bound avoids dividing by zero and keeps
    // near-silence looking quiet, the upper one stops a single huge sample from flattening the
    // rest.
    const double scale = std::min(largest_abs, 1.5);
    const double non_finite = number(item, "non_finite");
    const std::string right =
        non_finite > 0 ? fmt::format("{:.0f} NON-FINITE SAMPLES", non_finite) : std::string("every sample finite");
    const std::string title = fmt::format("WAVEFORM · left channel · ±{:.2f} full scale", scale);
    const Box in = wp ? plot(canvas, title, right, 590, 602, 666, 82) : plot(canvas, title, right, 590, 484, 666, 160);
    const float mid = in.y + in.h * 0.5f;
    if (pairs > 0) {
      const float bar = std::max(in.w / static_cast<float>(pairs), 1.0f);
      // Rounded up, so a bar shows as soon as there is any progress: 10 pairs at a factor of 0.25
      // give 3 bars.
      const std::size_t shown =
          std::min(pairs, static_cast<std::size_t>(std::max(0.0, std::ceil(factor * static_cast<double>(pairs)))));
      for (std::size_t j = 0; j < shown; ++j) {
        const double smallest = wave[2 * j], largest = wave[2 * j + 1];
        // Samples beyond the scale are cut off at the box edge. With a scale of 1 and a box 118
        // high, a largest sample of 0.5 puts the top 29.5 pixels above the middle.
        const float top = static_cast<float>(mid - 0.5 * in.h * std::min(largest, scale) / scale);
        const float bottom = static_cast<float>(mid - 0.5 * in.h * std::max(smallest, -scale) / scale);
        // The height is at least one pixel, so a silent slice still shows as a thin line.
        canvas.rect(palette::text, static_cast<float>(in.x + in.w * j / static_cast<double>(pairs)), top, bar,
                    std::max(bottom - top, 1.0f), 0.85f);
      }
    }
    canvas.rect(palette::edge, in.x, mid, in.w, 1);
    if (item.contains("non_finite_at") && item["non_finite_at"].is_number()) {
      // The position is a share of the plot's width, and the marker is drawn at once, however far
      // the waveform has grown. Its label is held 120 pixels from the right edge so that it stays
      // inside the box.
      const float x = in.x + item["non_finite_at"].get<float>() * in.w;
      canvas.rect(palette::bad, x - 1, in.y, 3, in.h);
      canvas.text("not a number", palette::bad, true, std::min(x + 8, in.x + in.w - 120), in.y + 14, 11);
    }
  }
}

// Fills the whole right side, so right_panel shows no picture along with it. The limit is a
// growth, so its line is drawn at base plus limit rather than at the limit itself.
void memory_view(Canvas& canvas, const std::vector<Cue>& cues, std::size_t last, const Json& item, float factor) {
  const double grown = number(item, "grown");
  const std::vector<double> mb = numbers(item, "mb");
  tile(canvas, "memory growth", fmt::format("{:+.1f} MB", grown),
       failed(cues, last, "memory grew") ? palette::bad : palette::ok, 590, 84, 156);
  tile(canvas, "editor cycles", fmt::format("{:.0f}", number(item, "cycles")), palette::text, 760, 84, 156);
  tile(canvas, "resident now", fmt::format("{:.0f} MB", mb.empty() ? 0.0 : mb.back()), palette::text, 930, 84, 156);
  canvas.text("second half of the cycles is measured; the first half is warm-up", palette::muted, false, 590, 166, 11);
  const Box in = plot(canvas, "RESIDENT MEMORY AFTER EACH EDITOR OPEN AND CLOSE · MB",
                      fmt::format("{:+.1f} MB over the second half", grown), 590, 176, 666, 468);
  const double base = number(item, "base");
  const std::optional<double> limit = limit_in(cues, "memory grew by less than");
  double lo = base, largest = base;
  for (double v : mb) lo = std::min(lo, v);
  for (double v : mb) largest = std::max(largest, v);
  // The axis covers the readings, the base and the limit, and spans at least 1 MB so that flat
  // readings don't divide by zero. With base 200, readings from 198 to 203 and a limit of 10 it
  // runs from 198 to 210, with the limit line at the very top.
  const double hi = std::max({largest, base + limit.value_or(0), lo + 1});
  const auto y_of = [&](double v) { return static_cast<float>(in.y + in.h - in.h * (v - lo) / (hi - lo)); };
  // Shades the right half, the measured cycles; the base and limit lines span the same half
  // because they don't apply to the warm-up.
  canvas.rect(palette::text, in.x + in.w * 0.5f, in.y, in.w * 0.5f, in.h, 0.05f);
  const std::vector<Point> shown = upto(curve(mb, in, y_of), factor);
  canvas.line(shown, palette::accent, false, 2);
  for (const Point& p : shown) canvas.dot(palette::accent, p.x, p.y, 3);
  const auto half_line = [&](float y, Colour colour, float width) {
    const Point span_points[] = {{in.x + in.w * 0.5f, y}, {in.x + in.w, y}};
    canvas.line(span_points, colour, true, width);
  };
  half_line(y_of(base), palette::muted, 1);
  if (limit) {
    const float y = y_of(base + *limit);
    half_line(y, palette::current, 1.5f);
    canvas.text(fmt::format("limit +{} MB", num_text(*limit)), palette::current, false, in.x + in.w - 190, y - 5, 11);
  }
}

// The right-hand side of a scene: the editor's picture, the host application's, or the graphs.
void right_panel(Canvas& canvas, const Scene& scene) {
  const std::vector<Cue>& cues = scene.scenario->cues;
  // L is the last step whose results may be shown: the current one, or the scenario's last in a
  // final scene. Later steps are left out of the scan below.
  const std::size_t L = scene.final ? (cues.empty() ? 0 : cues.size() - 1) : scene.step.value_or(0);
  const bool in_progress = !scene.final;
  const std::size_t end = std::min(L + 1, cues.size());
  bool data = false, memory = false;
  std::optional<std::size_t> with_frames, with_shot;
  for (std::size_t i = 0; i < end; ++i) {
    data = data || !cues[i].data.empty();
    for (const Json& item : cues[i].data) memory = memory || kind_of(item) == "memory";
    // Later steps overwrite earlier ones, so the newest pictures win. Editor frames take
    // precedence over a still shot even when the shot is newer.
    if (!cues[i].frames.empty()) with_frames = i;
    if (cues[i].shot) with_shot = i;
  }
  if (with_frames) {
    const std::vector<std::string>& frames = cues[*with_frames].frames;
    const std::size_t n = frames.size();
    std::size_t pick = n - 1;
    // The frames play along with their step: with 10 frames, progress 0.35 picks index 3, and
    // progress 1 is held at index 9. Once the result is revealed, or in a later step, the last
    // frame stays.
    if (in_progress && scene.step == with_frames && !scene.revealed)
      pick = std::min(n - 1, static_cast<std::size_t>(std::max(0.0f, std::floor(scene.progress * n))));
    if (!data) {
      panel(canvas, 590, 84, 666, 430);
      canvas.jpeg(frames[pick], 422);
      canvas.text("the plug-in's own editor, running in the test", palette::muted, false, 590, 536, 11);
    } else if (memory) {
      // The memory view needs the area the picture would take, so the picture gives way.
      graphs(canvas, cues, L, scene.step, in_progress, false, scene.progress);
    } else {
      panel(canvas, 590, 84, 666, 400);
      canvas.jpeg(frames[pick], 392);
      graphs(canvas, cues, L, scene.step, in_progress, true, scene.progress);
    }
    return;
  }
  // A still shot is shown only while no step has measured anything; after that the graphs replace
  // it.
  if (with_shot && !data) {
    panel(canvas, 590, 84, 666, 430);
    canvas.jpeg(*cues[*with_shot].shot, 422);
    canvas.text("the test copy of Korvel, as it stands after this step", palette::muted, false, 590, 536, 11);
    return;
  }
  // With neither measurements nor pictures this draws nothing and the right side stays background.
  graphs(canvas, cues, L, scene.step, in_progress, false, scene.progress);
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  // Only a to z change, so the bytes of multi-byte characters pass through intact.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes, the same notion of a character that
  // offset_of uses; wrap relies on the two agreeing.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string first_chars(std::string_view text, std::size_t n) { return std::string(text.substr(0, offset_of(text, n))); }

void text_right(Canvas& canvas, std::string_view text, Colour colour, bool bold, float right, float y, float size) {
  // The width is worked out as characters times the advance of M, which is exact only for a
  // fixed-width font.
  const float m = canvas.glyph(U'M', size, bold).advance;
  canvas.text(text, colour, bold, right - static_cast<float>(char_count(text)) * m, y, size);
}

void header(Canvas& canvas, const Json& journal, std::string_view right) {
  canvas.rect(palette::panel, 0, 0, 1280, 62);
  canvas.rect(palette::edge, 0, 61, 1280, 1);
  const float a = canvas.text("korvel check", palette::accent, true, 24, 38, 20);
  const std::string bundle = text_of(journal, "bundle");
  // Just the last path component is shown; a name without a slash is shown whole.
  const std::size_t slash = bundle.rfind('/');
  canvas.text(slash == std::string::npos ? bundle : bundle.substr(slash + 1), palette::bright, false, 24 + a + 16, 38,
              16);
  text_right(canvas, right, palette::muted, false, 1256, 38, 13);
}

void footer(Canvas& canvas, const Json& journal) {
  const std::string injected =
      member(journal, "injected").is_string() ? " · fault injected: " + text_of(journal, "injected") : "";
  // The tier is printed as JSON, so a number appears plain and a missing field does not have to be
  // a string. The fault note is added only when the journal names one as a string.
  canvas.text(fmt::format("{} {} · tier {} · film pass, editor open{}", text_of(journal, "tool"),
                          text_of(journal, "version"), member(journal, "tier").dump(), injected),
              palette::muted, false, 24, 704, 11);
  text_right(canvas, text_of(journal, "date"), palette::muted, false, 1256, 704, 11);
}

// The one-pixel border lies inside the given rectangle, so neighbouring panels can be placed by
// their outer size.
void panel(Canvas& canvas, float x, float y, float w, float h) {
  canvas.rect(palette::panel, x, y, w, h);
  canvas.rect(palette::edge, x, y, w, 1);
  canvas.rect(palette::edge, x, y + h - 1, w, 1);
  canvas.rect(palette::edge, x, y, 1, h);
  canvas.rect(palette::edge, x + w - 1, y, 1, h);
}

void tile(Canvas& canvas, std::string_view label, std::string_view value, Colour colour, float x, float y, float w) {
  panel(canvas, x, y, w, 66);
  canvas.text(label, palette::muted, false, x + 12, y + 22, 11);
  canvas.text(value, colour, true, x + 12, y + 54, 24);
}

Box plot(Canvas& canvas, std::string_view title, std::string_view right, float x, float y, float w, float h) {
  panel(canvas, x, y, w, h);
  canvas.text(title, palette::muted, false, x + 14, y + 20, 11);
  text_right(canvas, right, palette::text, false, x + w - 14, y + 20, 11);
  // The returned box is the drawing area below the title: 14 pixels in from each side, 30 from the
  // top and 12 from the bottom. A plot of 326 by 100 leaves 298 by 58.
  return Box{x + 14, y + 30, w - 28, h - 42};
}

// Fills lines greedily and collapses runs of white space, line breaks included. width must be at
// least 1, because the cutting loop takes that many characters per pass. At width 5, "abcdefgh ij"
// becomes "abcde", "fgh" and "ij". Empty or blank text gives no lines.
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t line_chars = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size()) break;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    std::string word(text.substr(start, i - start));
    std::size_t chars = char_count(word);
    while (chars > width) {
      // The line built so far goes out before the pieces of an overlong word, which keeps the
      // words in order.
      if (!line.empty()) lines.push_back(std::exchange(line, std::string()));
      const std::size_t cut = offset_of(word, width);
      lines.push_back(word.substr(0, cut));
      word.erase(0, cut);
      chars -= width;
      line_chars = 0;
    }
    if (line.empty()) {
      line = std::move(word);
      line_chars = chars;
    } else if (line_chars + 1 + chars > width) {
      // The word does not fit once its separating space is counted, so it starts the next line.
      lines.push_back(std::exchange(line, std::move(word)));
      line_chars = chars;
    } else {
      line += ' ';
      line += word;
      line_chars += 1 + chars;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> clip(std::vector<std::string> lines, std::size_t max, std::size_t width) {
  if (lines.size() <= max) return lines;
  lines.resize(max);
  // One character is given up for the ellipsis, so the shortened line still fits the width. It is
  // added even when the last kept line was short, to show that text was dropped.
  if (!lines.empty()) lines.back() = first_chars(lines.back(), width > 0 ? width - 1 : 0) + "…";
  return lines;
}

std::vector<Point> upto(const std::vector<Point>& points, float share) {
  const std::size_t n = points.size();
  const auto k = static_cast<std::size_t>(std::ceil(std::clamp(share, 0.0f, 1.0f) * static_cast<double>(n)));
  // Keeps at least two points when there are that many, so a curve has a segment to draw from the
  // start. Of 10 points, a share of 0.25 gives 3 and a share of 0 gives 2.
  return std::vector<Point>(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(std::min(std::max<std::size_t>(k, 2), n)));
}

// Searches the whole scenario, so a limit line appears before the step that states it is reached.
// The first step with a usable number after the phrase wins.
std::optional<double> limit_in(const std::vector<Cue>& cues, std::string_view needle) {
  for (const Cue& cue : cues) {
    const std::size_t at = cue.text.find(needle);
    if (at == std::string::npos) continue;
    std::size_t i = at + needle.size();
    while (i < cue.text.size() && is_space(cue.text[i])) ++i;
    std::size_t j = i;
    while (j < cue.text.size() && !is_space(cue.text[j])) ++j;
    double v = 0;
    const char* first = cue.text.data() + i;
    const char* last = cue.text.data() + j;
    const auto [end, ec] = std::from_chars(first, last, v);
    // The entire word must be a finite number: "cost less than 20 %" gives 20, but "20%" written
    // together is passed over and the search goes on with the next step.
    if (i < j && ec == std::errc() && end == last && std::isfinite(v)) return v;
  }
  return std::nullopt;
}

// last is inclusive and may lie past the end. A step without a result does not count as failed.
bool failed(const std::vector<Cue>& cues, std::size_t last, std::string_view needle) {
  for (std::size_t i = 0; i <= last && i < cues.size(); ++i)
    if (cues[i].text.find(needle) != std::string::npos && cues[i].ok == false) return true;
  return false;
}

void graphs(Canvas& canvas, const std::vector<Cue>& cues, std::size_t last, std::optional<std::size_t> step,
            bool in_progress, bool with_picture, float progress) {
  Found render, memory;
  for (std::size_t i = 0; i <= last && i < cues.size(); ++i) {
    for (const Json& item : cues[i].data) {
      const std::string kind = kind_of(item);
      // The newest item of each kind replaces earlier ones, so a repeated measurement shows its
      // latest values.
      if (kind == "render") render = {&item, i};
      if (kind == "memory") memory = {&item, i};
    }
  }
  // Only the measurement of the step now in progress grows; older ones, and those in a final
  // scene, are drawn in full.
  const auto factor = [&](const Found& f) { return step && f.step == *step && in_progress ? progress : 1.0f; };
  if (render.item) render_view(canvas, cues, last, *render.item, factor(render), with_picture);
  if (memory.item) memory_view(canvas, cues, last, *memory.item, factor(memory));
}

void draw_scene(Canvas& canvas, const Json& journal, const std::vector<bool>& verdicts, const Scene& scene) {
  const Scen& scen = *scene.scenario;
  canvas.fill(palette::background);
  header(canvas, journal, fmt::format("scenario {} of {}", scene.index + 1, scene.count));
  if (scene.final) {
    const bool pass = scen.verdict();
    const float m = canvas.glyph(U'M', 24, true).advance;
    // Both words have four letters, so stepping back four advances makes either end at x = 1090.
    canvas.text(pass ? "PASS" : "FAIL", pass ? palette::ok : palette::bad, true, 1090 - 4 * m, 40, 24);
  }
  // At least one segment, so an empty count does not divide by zero. With 4 scenarios a segment is
  // 308 wide and the third starts at x = 641.
  const std::size_t n = std::max<std::size_t>(scene.count, 1);
  const float segment = 1232.0f / static_cast<float>(n);
  for (std::size_t j = 0; j < n; ++j) {
    Colour c = palette::edge;
    // Finished scenarios take their colour from verdicts, and one missing from that list counts as
    // failed. The current one keeps its own colour even in its final scene.
    if (j < scene.index) c = j < verdicts.size() && verdicts[j] ? palette::ok : palette::bad;
    if (j == scene.index) c = palette::current;
    canvas.rect(c, 25 + static_cast<float>(j) * segment, 66, segment - 2, 4);
  }
  footer(canvas, journal);
  panel(canvas, 24, 84, 546, 600);
  canvas.text(upper_ascii(scen.feature), palette::muted, false, 40, 108, 12);

  const std::vector<std::string> name = clip(wrap(scen.name, 44), 2, 44);
  float K = 132;
  draw_lines(canvas, name, palette::bright, true, 40, K, 17, 23);
  // The steps start 8 pixels below the name, at 163 after a one-line name and 186 after two;
  // without a name they start at 140.
  K = name.empty() ? 140 : K + 8;

  const std::optional<std::size_t> s = scene.step;
  for (std::size_t i = 0; i < scen.cues.size(); ++i) {
    const Cue& cue = scen.cues[i];
    const bool reached = scene.final || (s && *s >= i);
    // A step is pending until it is reached and its result revealed. Pending steps show no
    // evidence, and the current one is marked by its own dot colour.
    const bool pending = !reached || (s && *s == i && !scene.final && !scene.revealed);
    canvas.dot(pending ? (reached ? palette::current : palette::edge) : verdict_colour(cue.ok), 48, K - 5, 5);
    draw_lines(canvas, wrap(cue.keyword + " " + cue.text, 50), reached ? palette::text : palette::muted, false, 64, K,
               13, 17);
    if (!pending) {
      // Evidence is rationed so that a long scenario fits the panel: five lines for a failure, two
      // for the current step or in a final scene, one for the rest.
      const std::size_t keep = cue.ok == false ? 5 : (s == i || scene.final) ? 2 : 1;
      const Colour colour = !cue.ok ? palette::muted : *cue.ok ? palette::ok : palette::bad;
      draw_lines(canvas, clip(wrap(cue.evidence, 54), keep, 54), colour, false, 64, K, 12, 16);
    }
    K += 8;
  }

  if (scene.final) {
    std::string note;
    const std::string suffix = scen.clean_evidence.empty() ? "" : ": " + scen.clean_evidence;
    std::string own;
    // The first failure of the filmed run, kept to compare with the clean pass's evidence below.
    for (const Cue& cue : scen.cues)
      if (cue.ok == false) {
        own = cue.evidence;
        break;
      }
    // A note is needed when the two passes disagree, because the steps on screen then contradict
    // the verdict in the header. Without a clean result there is none.
    if (scen.clean_ok && *scen.clean_ok != scen.ok) {
      note = fmt::format("With the editor open this came out {}. The clean pass, which decides the verdict, {}{}.",
                         scen.ok ? "PASS" : "FAIL", *scen.clean_ok ? "passed" : "failed", suffix);
    } else if (scen.clean_ok == false && !scen.ok && !scen.clean_evidence.empty() && scen.clean_evidence != own) {
      // Both passes failed, but for different evidence, so the deciding evidence is shown as well.
      // An empty note wraps to no lines and takes no space.
      note = "With the editor open it failed with different numbers. The clean pass, which decides the verdict: " +
             scen.clean_evidence;
    }
    draw_lines(canvas, clip(wrap(note, 54), 5, 54), palette::current, true, 40, K, 12, 16);
  }
  // Not tied to the final scene: the message stands below the steps in every scene of a scenario
  // that has one.
  if (scen.died) draw_lines(canvas, clip(wrap(*scen.died, 54), 4, 54), palette::bad, true, 40, K, 12, 16);

  // A scene without a step leaves the right side empty, even when it is final.
  if (s) right_panel(canvas, scene);
}

}  // namespace korvel::film
