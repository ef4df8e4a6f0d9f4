// The film's hot path: drawing scenes and streaming them to the encoder.
//
// BM_DrawScene: distinct frames drawn per second for the kinds of frame a film is made of.
// BM_Film: a whole film of ten scenarios shaped like a ten-feature check of Gain (six steps each, two
// 2-second renders with their sound and the editor's pictures), encoded by the real ffmpeg. Counters:
// film_x_realtime (the film's wall time as a multiple of its own length; under 0.5 is the target),
// encoder_share (the part of the wall time spent waiting for ffmpeg: blocked writes, the final wait,
// the sound run), drawn_per_s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "film/film.h"
#include "rig/jpeg.h"

namespace korvel::film {
namespace {

namespace fs = std::filesystem;

std::string editor_picture() {
  std::vector<std::uint8_t> rgb(400 * 240 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i * 7) % 251);
  return rig::encode_jpeg(rgb, 400, 240, 75).value();
}

Json render_item() {
  Json cost = Json::array(), peak = Json::array(), wave = Json::array();
  for (int i = 0; i < 188; ++i) {
    cost.push_back(0.5 + 0.3 * std::sin(i * 0.3));
    peak.push_back(-12 + 2 * std::sin(i * 0.1));
  }
  for (int i = 0; i < 300; ++i) {
    wave.push_back(-0.25 * std::fabs(std::sin(i * 0.05)));
    wave.push_back(0.25 * std::fabs(std::sin(i * 0.05)));
  }
  return Json{{"kind", "render"}, {"avg_cpu", 0.6}, {"worst_pct", 2}, {"peak_db", -12}, {"secs", 2},
              {"rate", 48000},    {"block", 512},   {"blocks", 188},   {"refused", 0},   {"cost", cost},
              {"peak", peak},     {"wave", wave},   {"non_finite", 0}};
}

Scen bench_scenario() {
  Scen s;
  s.feature = "cpu budget";
  s.name = "The steady cost stays under the budget";
  s.ok = true;
  s.clean_ok = true;
  const char* texts[] = {"the plug-in is loaded", "it runs at 48000 Hz with 512-sample blocks",
                         "2 seconds are rendered with a tone in and a chord held", "no block was refused",
                         "the steady cost is less than 25 % of real time", "every sample is a finite number"};
  for (const char* t : texts) {
    Cue c;
    c.keyword = "Then";
    c.text = t;
    c.ok = true;
    c.evidence = "a note of a reasonable length, 0.6 % of real time";
    c.frames = {editor_picture()};
    s.cues.push_back(std::move(c));
  }
  s.cues[2].data = {render_item()};
  return s;
}

const Json kJournal = {{"bundle", "/builds/Gain.vst3"}, {"tool", "korvel"}, {"version", "0.2.0"}, {"tier", 1},
                       {"date", "2026-12-14"}, {"failed", 0}, {"passed", 10}};

void BM_DrawScene(benchmark::State& state) {
  Canvas canvas;
  const Scen scen = bench_scenario();
  const std::vector<bool> verdicts(10, true);
  Scene scene;
  scene.scenario = &scen;
  scene.count = 10;
  scene.index = 3;
  switch (state.range(0)) {
    case 0: break;  // opening: the step list only
    case 1: scene.step = 2, scene.progress = 0.5f; break;  // a render growing, picture and graphs
    case 2: scene.step = 5, scene.progress = 1, scene.revealed = true, scene.final = true; break;
  }
  for (auto _ : state) {
    draw_scene(canvas, kJournal, verdicts, scene);
    benchmark::DoNotOptimize(canvas.rgba().data());
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawScene)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"opening|growing|final"})->Unit(benchmark::kMillisecond);

// A journal entry of the filming pass: cues with a picture file and, for renders, a 2-second WAV.
Json film_journal(const fs::path& dir) {
  const std::string picture = editor_picture();
  (void)write_file_atomic(dir / "f.jpg", picture);
  std::string wav(44, '\0');
  for (int i = 0; i < 2 * 48000; ++i) {
    const auto v = static_cast<std::int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / 48000));
    for (int ch = 0; ch < 2; ++ch) {
      wav.push_back(static_cast<char>(v & 0xFF));
      wav.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
  }
  (void)write_file_atomic(dir / "r.wav", wav);
  Json features = Json::array();
  for (int f = 0; f < 10; ++f) {
    Json cues = Json::array();
    for (int i = 0; i < 6; ++i) {
      Json c = {{"kw", "Then"}, {"text", "a step of the check"}, {"ok", true}, {"evidence", "a note"},
                {"frames", {(dir / "f.jpg").string()}}, {"data", Json::array()}};
      if (i == 2 || i == 4) {
        c["data"] = {render_item()};
        c["audio"] = {{"file", (dir / "r.wav").string()}, {"rate", 48000}};
      }
      cues.push_back(c);
    }
    features.push_back({{"feature", "feature " + std::to_string(f)},
                        {"ok", true},
                        {"scenarios", {{{"scenario", "scenario"}, {"ok", true}, {"cues", cues}}}}});
  }
  return Json{{"features", features}};
}

void BM_Film(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / "korvel-film-bench";
  fs::create_directories(dir);
  const Json film = film_journal(dir);
  Json clean = kJournal;
  clean["features"] = film["features"];
  for (auto _ : state) {
    FilmTimes times;
    const auto start = std::chrono::steady_clock::now();
    const Result<std::string> made = render(film, clean, dir / "run.mp4", &times);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!made) {
      state.SkipWithError(made.message().c_str());
      break;
    }
    const std::size_t frames = timeline(scenarios(film, clean)).frames;
    state.counters["film_s"] = static_cast<double>(frames) / kFps;
    state.counters["film_x_realtime"] = wall / (static_cast<double>(frames) / kFps);
    state.counters["encoder_share"] = (times.feed_seconds + times.finish_seconds + times.sound_seconds) / wall;
    state.counters["draw_share"] = times.draw_seconds / wall;
    state.counters["drawn_per_s"] = static_cast<double>(times.drawn) / times.draw_seconds;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}
BENCHMARK(BM_Film)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace korvel::film
