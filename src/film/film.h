// The evidence film of a check: the filming pass's journal supplies the steps, pictures, sound and
// telemetry, the clean pass's journal the verdicts and the cards. Frames are drawn one at a time on
// one canvas and streamed to ffmpeg as raw RGBA (a held frame is drawn once and written as often as
// it is held); the sound of each render is laid on a track that a second ffmpeg run adds.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "film/canvas.h"
#include "film/scene.h"

namespace korvel::film {

inline constexpr int kFps = 24;
inline constexpr int kTrackRate = 48000;

// The encoder: KORVEL_FFMPEG when set, else "ffmpeg" on the search path.
std::string encoder_program();

// Ends the program (status 2) when the encoder cannot be started; nothing else is looked at.
void require_ffmpeg();

// How many scenarios a journal holds (the film of a check shows as many as its clean pass ran).
std::size_t scenario_count(const Json& journal);

// The scenarios of the filming pass, each matched with the clean pass's scenario at the same
// position when its name is the same.
std::vector<Scen> scenarios(const Json& film, const Json& clean);

// The files of a film written to `out`: "silent.mp4", "track.wav" and "png" in place of its extension.
struct FilmFiles {
  std::filesystem::path silent, track, poster;
};
FilmFiles film_files(const std::filesystem::path& out);

// The film's timeline: what each distinct frame shows and how many times it is written.
struct Shot {
  enum class Kind { title, scene, closing } kind = Kind::scene;
  Scene scene;
  std::size_t hold = 1;
};

// The sound of one step, laid on the track from `start_frame`: its render resampled to 48 kHz
// over the step's growing frames.
struct ClipPlan {
  std::size_t start_frame = 0;
  const Cue* cue = nullptr;
  std::size_t grow_frames = 0;  // n
  double shown_seconds = 0;     // c
};

struct Timeline {
  std::vector<Shot> shots;
  std::vector<ClipPlan> clips;
  std::size_t frames = 0;
};

// `scens` must outlive the timeline (its scenes point into it).
Timeline timeline(const std::vector<Scen>& scens);

// The clip's samples: interleaved stereo at 48 kHz with 10 ms fades.
std::vector<float> make_clip(const ClipPlan& plan);

// The sound track of a film of `frames` frames as a canonical 16-bit stereo 48 kHz WAV file.
Status write_track(const std::filesystem::path& path, std::size_t frames, const std::vector<ClipPlan>& clips);

void title_card(Canvas& canvas, const Json& clean, std::size_t scenario_count);
void closing_card(Canvas& canvas, const Json& clean, std::size_t scenario_count);

// Where the time of a film went (for the benchmark).
struct FilmTimes {
  std::size_t drawn = 0;        // distinct frames drawn
  double draw_seconds = 0;      // drawing and converting frames
  double feed_seconds = 0;      // writing frames to the encoder (blocked while it falls behind)
  double finish_seconds = 0;    // waiting for the encoder after the last frame
  double sound_seconds = 0;     // the track and the second encoder run
};

// A film made while the filming pass runs: `start` starts the encoder and writes the title card,
// `add` draws and writes the scenes of each filmed feature (its journal entry, in suite order) as
// soon as it is there, and `finish` writes the closing card, the poster and the sound track. The
// film is the one `render` makes of the whole journal, which is the same three steps. A recorder
// dropped before `finish` stops the encoder and leaves nothing behind.
class Recorder {
 public:
  // `scenarios`: how many the film will show. `clean` must outlive the recorder.
  static Result<Recorder> start(const Json& clean, std::size_t scenarios, const std::filesystem::path& out,
                                FilmTimes* times = nullptr);
  Recorder(Recorder&&) noexcept;
  Recorder& operator=(Recorder&&) = delete;
  ~Recorder();

  // Once a step has failed, every later one gives its message again.
  Status add(const Json& feature);
  // While `spare` is set the encoder, and the thread that draws (the one that started the recorder),
  // keep off one core, which a scenario child running alone then has to itself (nothing is spared
  // on a single core). Safe from any thread.
  void spare_a_core(bool spare);
  // "{out} ({frames} frames, {seconds:.0} s)", or the reason there is no film.
  Result<std::string> finish();

 private:
  struct State;
  explicit Recorder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Makes the film at `out`: "{out} ({frames} frames, {seconds:.0} s)", or the reason there is none.
Result<std::string> render(const Json& film, const Json& clean, const std::filesystem::path& out,
                           FilmTimes* times = nullptr);

}  // namespace korvel::film
