/*
 * Turns the journal of a filmed run into a video with sound, next to the results of a clean run.
 * Each scenario becomes a Scen, is laid out as shots held for a number of frames, and is drawn and
 * piped to an ffmpeg child at once, so the shots can be dropped while the sound clips stay
 * planned. Recorder must be started, given features in order and then finished; finishing ends the
 * encoder, writes the audio track and joins both into the film. Clip positions are absolute frame
 * numbers, so the frame count runs on across all parts. A failure while frames are written is
 * remembered and ends the recording.
 */
#include "film/film.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "common/fail.h"
#include "common/files.h"
#include "common/text.h"
#include "common/utf8.h"
#include "film/values.h"
#include "platform/feed.h"
#include "platform/process.h"

namespace korvel::film {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Hold times are in frames. At the 24 frames a second given to the encoder, 60 last 2.5 s and 120
// last 5 s.
constexpr std::size_t kTitleHold = 60;
constexpr std::size_t kOpeningHold = 17;
constexpr std::size_t kNotRunHold = 6;
constexpr std::size_t kPlainStepHold = 8;
// The growth of a step's data takes at least this many frames, and exactly this many when it has
// no sound.
constexpr std::size_t kMinGrowFrames = 26;
constexpr std::size_t kRevealFailedHold = 53;
constexpr std::size_t kRevealPassedHold = 22;
constexpr std::size_t kFinalFailedHold = 58;
constexpr std::size_t kFinalPassedHold = 29;
constexpr std::size_t kClosingHold = 120;
constexpr double kMaxClipSeconds = 6;

// Gives nothing both when the name is not a string and when the file cannot be read, so callers
// treat the two alike.
std::optional<std::string> read_bytes(const Json& name) {
  if (!name.is_string()) return std::nullopt;
  auto bytes = read_file(name.get<std::string>());
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Reads one step leniently: a field of the wrong type leaves the Cue's default in place. An unset
// ok is meaningful, because add_scenario takes it as a step that did not run.
Cue make_cue(const Json& c) {
  Cue cue;
  cue.keyword = text_of(c, "kw");
  cue.text = text_of(c, "text");
  cue.evidence = text_of(c, "evidence");
  if (const Json& ok = member(c, "ok"); ok.is_boolean()) cue.ok = ok.get<bool>();
  if (const Json& data = member(c, "data"); data.is_array())
    for (const Json& item : data) cue.data.push_back(item);
  cue.shot = read_bytes(member(c, "shot"));
  // Unreadable frames are left out, so an index into cue.frames need not match the index in the
  // journal.
  if (const Json& frames = member(c, "frames"); frames.is_array())
    for (const Json& f : frames)
      if (auto bytes = read_bytes(f)) cue.frames.push_back(std::move(*bytes));
  const Json& audio = member(c, "audio");
  // A fixed 44-byte header is skipped, not parsed; the rate comes from the journal instead. The
  // rest is 16-bit little-endian samples, and an odd last byte is dropped.
  if (auto wav = read_bytes(member(audio, "file")); wav && wav->size() > 44) {
    const std::size_t count = (wav->size() - 44) / 2;
    cue.samples.resize(count);
    const auto* b = reinterpret_cast<const unsigned char*>(wav->data()) + 44;
    for (std::size_t i = 0; i < count; ++i) {
      // The cast through int16_t restores the sign: bytes 00 80 give 0x8000, which is -32768 and
      // becomes -1.0.
      const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
      cue.samples[i] = static_cast<float>(v) / 32768.0f;
    }
    const Json& rate = member(audio, "rate");
    // A missing or lower rate becomes 8000, which also keeps later divisions by the rate away from
    // zero.
    cue.rate = std::max(rate.is_number() ? rate.get<double>() : 8000.0, 8000.0);
  }
  return cue;
}

// The step's sound length a and the part of it shown c (0 without sound).
std::pair<double, double> sound_seconds(const Cue& cue) {
  if (cue.samples.empty() || cue.rate <= 0) return {0, 0};
  // Samples are interleaved stereo, hence the half: 96000 samples at 48000 per second last 1 s.
  const double a = static_cast<double>(cue.samples.size()) * 0.5 / cue.rate;
  return {a, std::min(a, kMaxClipSeconds)};
}

// Picks the one line shown beside a feature on the closing card. A passed feature gives the
// evidence of the last passed step in its last scenario. Otherwise the first failed scenario
// decides, with its first failed step's evidence or, when that is not a string, what the scenario
// died of.
std::string feature_note(const Json& feature) {
  const Json& scenarios = member(feature, "scenarios");
  if (!scenarios.is_array() || scenarios.empty()) return "";
  if (member(feature, "ok") == true) {
    const Json& cues = member(scenarios.back(), "cues");
    if (!cues.is_array()) return "";
    for (auto it = cues.rbegin(); it != cues.rend(); ++it)
      if (member(*it, "ok") == true) return text_of(*it, "evidence");
    return "";
  }
  for (const Json& s : scenarios) {
    if (member(s, "ok") != false) continue;
    if (const Json& cues = member(s, "cues"); cues.is_array())
      for (const Json& c : cues)
        if (member(c, "ok") == false) {
          if (member(c, "evidence").is_string()) return text_of(c, "evidence");
          // Leaves the step loop after the first failed step, so a later failure does not stand in
          // for one without evidence.
          break;
        }
    return text_of(s, "died");
  }
  return "";
}

// Used for clean-up, where a file that is already gone or cannot be removed must not hide the
// result being reported.
void remove_quietly(const std::filesystem::path& p) {
  std::error_code ignored;
  std::filesystem::remove(p, ignored);
}

}  // namespace

std::string encoder_program() {
  if (const char* v = std::getenv("KORVEL_FFMPEG"); v && is_utf8(v)) return v;
  return "ffmpeg";
}

// Checks just that the program can be started; its exit status is not looked at.
void require_ffmpeg() {
  const platform::ToolRun run = platform::run_tool({encoder_program(), "-version"});
  if (!run.started)
    fail("--video needs ffmpeg and it was not found. Install it (for example `apt-get install ffmpeg`) or set "
         "KORVEL_FFMPEG to its path; nothing was run");
}

namespace {

// The clean pass's scenarios in suite order.
std::vector<const Json*> clean_scenarios(const Json& clean) {
  // The pointers lead into the journal itself, so it must outlive the list and stay unchanged.
  // Features are flattened, which makes an index here a position in the whole film.
  std::vector<const Json*> flat;
  if (const Json& features = member(clean, "features"); features.is_array())
    for (const Json& f : features)
      if (const Json& list = member(f, "scenarios"); list.is_array())
        for (const Json& s : list) flat.push_back(&s);
  return flat;
}

// A scenario of the filming pass at `position` of the film, matched with the clean pass's scenario
// at the same position when its name is the same.
Scen make_scen(const Json& feature, const Json& entry, std::size_t position, const std::vector<const Json*>& flat) {
  // Both position and name have to agree. Otherwise the clean fields keep their defaults, so the
  // result of another scenario is not shown by mistake.
  const Json* match =
      position < flat.size() && member(*flat[position], "scenario") == member(entry, "scenario") ? flat[position] : nullptr;
  Scen scen;
  scen.feature = text_of(feature, "feature");
  scen.name = text_of(entry, "scenario");
  const Json& ok = member(entry, "ok");
  // A missing or non-boolean ok counts as a failure.
  scen.ok = ok.is_boolean() && ok.get<bool>();
  if (member(entry, "died").is_string()) scen.died = text_of(entry, "died");
  if (match) {
    if (const Json& clean_ok = member(*match, "ok"); clean_ok.is_boolean()) scen.clean_ok = clean_ok.get<bool>();
    bool found = false;
    if (const Json& cues = member(*match, "cues"); cues.is_array())
      for (const Json& c : cues)
        if (member(c, "ok") == false) {
          if (member(c, "evidence").is_string()) {
            scen.clean_evidence = text_of(c, "evidence");
            found = true;
          }
          break;
        }
    // Reached when the clean run has no failed step, or when its first failed step carries no
    // evidence text.
    if (!found) scen.clean_evidence = text_of(*match, "died");
  }
  if (const Json& cues = member(entry, "cues"); cues.is_array())
    for (const Json& c : cues) scen.cues.push_back(make_cue(c));
  return scen;
}

}  // namespace

// Uses out.size() as the position, so counting runs on across features just as it does in
// clean_scenarios.
std::vector<Scen> scenarios(const Json& film, const Json& clean) {
  const std::vector<const Json*> flat = clean_scenarios(clean);
  std::vector<Scen> out;
  const Json& features = member(film, "features");
  if (!features.is_array()) return out;
  for (const Json& f : features) {
    const Json& list = member(f, "scenarios");
    if (!list.is_array()) continue;
    for (const Json& entry : list) out.push_back(make_scen(f, entry, out.size(), flat));
  }
  return out;
}

std::size_t scenario_count(const Json& journal) { return clean_scenarios(journal).size(); }

// Derives the side files from the film's name: run.mp4 gives run.silent.mp4, run.track.wav and
// run.png.
FilmFiles film_files(const std::filesystem::path& out) {
  const auto with = [&](const char* ext) { return std::filesystem::path(out).replace_extension(ext); };
  return {with("silent.mp4"), with("track.wav"), with("png")};
}

namespace {

// Every shot added to a timeline also adds its hold to t.frames, which is how clips learn their
// start frame.
void add_card(Timeline& t, Shot::Kind kind) {
  const std::size_t hold = kind == Shot::Kind::title ? kTitleHold : kClosingHold;
  t.shots.push_back(Shot{kind, Scene{}, hold});
  t.frames += hold;
}

// Lays out an opening shot, then the steps, then a final shot with everything revealed. Scenes and
// clips keep pointers to scen and its cues, so it must already be in its lasting place.
void add_scenario(Timeline& t, const Scen& scen, std::size_t index, std::size_t count) {
  const auto add = [&](Scene scene, std::size_t hold) {
    t.shots.push_back(Shot{Shot::Kind::scene, scene, hold});
    t.frames += hold;
  };
  Scene base;
  base.scenario = &scen;
  base.index = index;
  base.count = count;
  add(base, kOpeningHold);
  for (std::size_t i = 0; i < scen.cues.size(); ++i) {
    const Cue& cue = scen.cues[i];
    Scene on = base;
    on.step = i;
    on.progress = 1;
    // Tests whether the step has a result, not whether it passed. A step that did not run is shown
    // briefly, with no growth and no sound.
    if (!cue.ok) {
      on.revealed = true;
      add(on, kNotRunHold);
      continue;
    }
    if (cue.data.empty()) {
      add(on, kPlainStepHold);
    } else {
      const auto [a, c] = sound_seconds(cue);
      // The growth lasts as long as the sound shown: 2.5 s at 24 frames a second gives 60 frames,
      // while 0.5 s gives 12 and is raised to 26.
      const std::size_t n =
          c > 0 ? std::max(static_cast<std::size_t>(std::ceil(c * kFps)), kMinGrowFrames) : kMinGrowFrames;
      // A sound longer than the limit reveals just the part that is heard: of 8 s, 6 are shown, so
      // the data grows to 0.75.
      const double share = c > 0 ? std::min(c / a, 1.0) : 1.0;
      // Recorded before the growth shots are added, while t.frames is still the frame on which the
      // growth begins.
      if (c > 0) t.clips.push_back(ClipPlan{t.frames, &cue, n, c});
      // Counting from 1 lets the last frame reach the full share.
      for (std::size_t k = 1; k <= n; ++k) {
        Scene grow = on;
        grow.progress = static_cast<float>(share * static_cast<double>(k) / static_cast<double>(n));
        add(grow, 1);
      }
    }
    Scene reveal = on;
    reveal.revealed = true;
    add(reveal, *cue.ok ? kRevealPassedHold : kRevealFailedHold);
  }
  Scene last = base;
  // Without steps there is no last index, and size() - 1 would wrap around.
  last.step = scen.cues.empty() ? 0 : scen.cues.size() - 1;
  last.progress = 1;
  last.revealed = true;
  last.final = true;
  add(last, scen.ok ? kFinalPassedHold : kFinalFailedHold);
}

}  // namespace

// Plans the whole film at once, without drawing. The result points into scens, so the vector must
// not change or go away while the timeline is used.
Timeline timeline(const std::vector<Scen>& scens) {
  Timeline t;
  add_card(t, Shot::Kind::title);
  for (std::size_t index = 0; index < scens.size(); ++index) add_scenario(t, scens[index], index, scens.size());
  add_card(t, Shot::Kind::closing);
  return t;
}

// Converts a step's stereo sound to the track's rate by linear interpolation and fades both ends.
// The result is interleaved pairs, no longer than the sound itself or than the time its growth is
// on screen.
std::vector<float> make_clip(const ClipPlan& plan) {
  const std::vector<float>& s = plan.cue->samples;
  const double r = plan.cue->rate;
  const std::size_t m = s.size() / 2;
  const auto own = static_cast<std::size_t>(std::floor(kTrackRate * static_cast<double>(m) / r));
  const auto shown = static_cast<std::size_t>(std::floor(
      std::min(static_cast<double>(plan.grow_frames) / kFps, std::max(plan.shown_seconds, 0.1)) * kTrackRate));
  const std::size_t J = std::min(own, shown);
  std::vector<float> out(2 * J);
  // Returning here keeps m - 1 below from wrapping around; own is 0 in this case, so the result is
  // empty.
  if (m == 0) return out;
  for (std::size_t k = 0; k < J; ++k) {
    const double q = r * static_cast<double>(k) / kTrackRate;
    const auto fl = static_cast<std::size_t>(std::floor(q));
    // Both neighbours are held at the last pair, because fl + 1 can point one past the end.
    const std::size_t i0 = std::min(fl, m - 1), i1 = std::min(fl + 1, m - 1);
    // The fraction weighs the two neighbours: at q = 2.25 the result is 0.75 of pair 2 plus 0.25
    // of pair 3.
    const double f = q - std::floor(q);
    // Ramps over 480 pairs at each end to avoid clicks: pair 0 gets 0, pair 240 gets 0.5, and the
    // last pair gets 0 again. A clip too short for both ramps does not reach full volume.
    const double gain = static_cast<double>(std::min({k, J - 1 - k, std::size_t{480}})) / 480.0;
    for (int ch = 0; ch < 2; ++ch) {
      const double v = s[2 * i0 + ch] * (1 - f) + s[2 * i1 + ch] * f;
      out[2 * k + ch] = static_cast<float>(std::clamp(v, -1.0, 1.0) * gain);
    }
  }
  return out;
}

// Writes a 16-bit stereo WAV file as long as the given number of frames, silent wherever no clip
// lies. The sizes go into the header first, so the length has to be known before any sample is
// written.
Status write_track(const std::filesystem::path& path, std::size_t frames, const std::vector<ClipPlan>& clips) {
  const auto pairs = static_cast<std::size_t>(std::floor(static_cast<double>(frames) / kFps * kTrackRate));
  const std::uint32_t data_size = static_cast<std::uint32_t>(pairs * 4);
  std::string head;
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) head.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const auto u16 = [&](std::uint16_t v) {
    head.push_back(static_cast<char>(v & 0xFF));
    head.push_back(static_cast<char>(v >> 8));
  };
  head += "RIFF";
  // The size field counts what follows its own eight leading bytes: 44 - 8 = 36 header bytes plus
  // the data.
  u32(36 + data_size);
  head += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(2);
  u32(kTrackRate);
  // Bytes per second: two channels of two bytes make 4 bytes per pair, the same 4 that follows as
  // the block size.
  u32(kTrackRate * 4);
  u16(4);
  u16(16);
  head += "data";
  u32(data_size);

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  // A stream can fail without setting errno, in which case a general input/output error is
  // reported.
  const auto failure = [&] { return error(fmt::format("the audio track: {}", std::strerror(errno ? errno : EIO))); };
  if (!file) return failure();
  file.write(head.data(), static_cast<std::streamsize>(head.size()));

  // Written a second at a time: each clip's samples are made once and added where they overlap.
  struct Laid {
    std::size_t start = 0;  // first sample pair on the track
    std::vector<float> samples;
  };
  std::vector<Laid> laid;
  for (const ClipPlan& c : clips)
    laid.push_back({static_cast<std::size_t>(std::floor(static_cast<double>(c.start_frame) / kFps * kTrackRate)),
                    make_clip(c)});
  std::vector<float> mix;
  std::string bytes;
  for (std::size_t from = 0; from < pairs; from += kTrackRate) {
    const std::size_t count = std::min<std::size_t>(kTrackRate, pairs - from);
    mix.assign(2 * count, 0.0f);
    for (const Laid& l : laid) {
      const std::size_t len = l.samples.size() / 2;
      // Overlap of this block and the clip in track positions: a clip at 100 with 50 pairs meets a
      // block of 120 to 219 in 120 to 149. Without overlap lo is not below hi and the loop does
      // not run.
      const std::size_t lo = std::max(from, l.start), hi = std::min(from + count, l.start + len);
      for (std::size_t p = lo; p < hi; ++p) {
        mix[2 * (p - from)] += l.samples[2 * (p - l.start)];
        mix[2 * (p - from) + 1] += l.samples[2 * (p - l.start) + 1];
      }
    }
    bytes.resize(mix.size() * 2);
    for (std::size_t i = 0; i < mix.size(); ++i) {
      // Overlapping clips are summed and may leave -1..1, so the sum is clamped before scaling;
      // 0.5 gives trunc(16383.5) = 16383.
      const auto v = static_cast<std::int16_t>(std::trunc(32767.0 * std::clamp(static_cast<double>(mix[i]), -1.0, 1.0)));
      bytes[2 * i] = static_cast<char>(static_cast<std::uint16_t>(v) & 0xFF);
      bytes[2 * i + 1] = static_cast<char>(static_cast<std::uint16_t>(v) >> 8);
    }
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) return failure();
  }
  // Closing flushes what is still buffered, so a full disk may show up only in the test after it.
  file.close();
  if (!file) return failure();
  return {};
}

// Draws the opening card from the clean journal. Rows below the bundle path move down with the
// number of lines it wraps to.
void title_card(Canvas& canvas, const Json& clean, std::size_t scenario_count) {
  canvas.fill(palette::background);
  header(canvas, clean, "evidence of a run");
  footer(canvas, clean);
  canvas.text("EVIDENCE", palette::accent, true, 80, 220, 14);
  const Json& cls = member(clean, "class");
  const std::string name = member(cls, "name").is_string() ? text_of(cls, "name") : "plug-in";
  canvas.text(name, palette::bright, true, 80, 290, 54);
  std::string target = text_of(clean, "target");
  // The search resumes after the four inserted characters, so each hyphen is replaced once: a-b-c
  // becomes "a on b on c".
  for (std::size_t at = target.find('-'); at != std::string::npos; at = target.find('-', at + 4))
    target.replace(at, 1, " on ");
  canvas.text(fmt::format("{} {} · {}", text_of(cls, "vendor"), text_of(cls, "version"), target), palette::text, false,
              80, 330, 18);
  const std::vector<std::string> bundle = wrap(text_of(clean, "bundle"), 90);
  for (std::size_t i = 0; i < bundle.size(); ++i)
    canvas.text(bundle[i], palette::muted, false, 80, 400 + 18 * static_cast<float>(i), 13);
  // With two bundle lines Y is 436, which puts the rows below at 460, 488 and 518.
  const float Y = 400 + 18 * static_cast<float>(bundle.size());
  canvas.text(fmt::format("{} scenarios · tier {}", scenario_count, member(clean, "tier").dump()), palette::text, false,
              80, Y + 24, 16);
  canvas.text("Two passes. The verdict is from the clean pass. This film is the second pass, with the editor open.",
              palette::muted, false, 80, Y + 52, 13);
  if (member(clean, "injected").is_string())
    canvas.text(fmt::format("a fault was injected on purpose: {}", text_of(clean, "injected")), palette::current, true,
                80, Y + 82, 14);
}

void closing_card(Canvas& canvas, const Json& clean, std::size_t scenario_count) {
  canvas.fill(palette::background);
  header(canvas, clean, "result");
  footer(canvas, clean);
  // The film's verdict depends on the clean run's failure count alone, not on what the filmed pass
  // did.
  const bool pass = number(clean, "failed") == 0;
  canvas.text(pass ? "PASS" : "FAIL", pass ? palette::ok : palette::bad, true, 60, 130, 56);
  canvas.text(fmt::format("{:.0f} of {} scenarios passed", number(clean, "passed"), scenario_count), palette::bright,
              true, 220, 100, 20);
  canvas.text(fmt::format("in {} s · {}", num_text(number(clean, "seconds")), text_of(member(clean, "class"), "name")),
              palette::muted, false, 220, 128, 14);
  const Json& features = member(clean, "features");
  if (!features.is_array()) return;
  // Rows shrink to fit: 10 features would get 52 each and are capped at 34, while 20 get 26, with
  // the last row at 190 + 19 × 26 = 684. The inner maximum avoids dividing by zero.
  const float step = std::min(520.0f / static_cast<float>(std::max<std::size_t>(features.size(), 1)), 34.0f);
  float y = 190;
  for (const Json& f : features) {
    const bool ok = member(f, "ok") == true;
    canvas.dot(ok ? palette::ok : palette::bad, 72, y - 5, 6);
    canvas.text(text_of(f, "feature"), palette::bright, true, 90, y, 15);
    canvas.text(first_chars(feature_note(f), 78), ok ? palette::muted : palette::bad, false, 380, y, 13);
    y += step;
  }
}

// Everything a recording shares between its steps. It lives behind a unique_ptr and stays at one
// address, which matters because times may refer to its own member local and other threads lock
// its mutex.
struct Recorder::State {
  State(const Json& clean, std::size_t count, const std::filesystem::path& out, FilmTimes* times)
      : clean(clean),
        flat(clean_scenarios(clean)),
        count(count),
        out(out),
        files(film_files(out)),
        program(encoder_program()),
        silent_pending(files.silent),
        track_pending(files.track),
        film_file(out, out.extension().string()),
        times(times ? *times : local) {}

  ~State() {
    // An encoder still present here means that neither finish nor give_up has ended it, so the
    // recording was abandoned.
    if (!encoder) return;
    drop_encoder();  // killed: an unfinished film is no film
    remove_quietly(files.silent);
  }

  // The encoder's end, under the lock `spare_a_core` takes from other threads.
  Result<platform::ChildExit> finish_encoder() {
    std::lock_guard<std::mutex> lock(encoder_mutex);
    Result<platform::ChildExit> ended = encoder->finish();
    // Cleared before the lock is released, so another thread in spare_a_core finds no encoder
    // instead of using the process id of a child that has ended.
    encoder.reset();
    return ended;
  }
  void drop_encoder() {
    std::lock_guard<std::mutex> lock(encoder_mutex);
    encoder.reset();
  }

  // A reference, not a copy: the clean journal must outlive the recorder, and flat points into it
  // as well.
  const Json& clean;
  const std::vector<const Json*> flat;
  const std::size_t count;
  const std::filesystem::path out;
  const FilmFiles files;
  const std::string program;  // one encoder program for both runs
  // A run stopped while the film is made leaves neither the intermediate files nor a part of the film.
  const NotedPending silent_pending, track_pending;
  // ffmpeg writes to this file's temporary path, and finish commits it after the join has
  // succeeded.
  PendingFile film_file;
  FilmTimes local;
  FilmTimes& times;
  const int drawing_thread = platform::thread_id();  // the one that starts the recorder and adds to it
  std::mutex encoder_mutex;
  std::optional<platform::Feed> encoder;
  Canvas canvas;
  // Adding to the end of a deque leaves existing elements where they are; a growing vector would
  // move them and break those pointers.
  std::deque<Scen> scens;  // the clips point into their cues
  std::vector<bool> verdicts;
  Timeline plan;           // its shots are those of the part being written
  // Frames actually sent. After a successful write_plan it equals plan.frames, which is why clip
  // positions match the video.
  std::size_t written = 0;
  std::optional<std::string> failed;  // why the film cannot be made any more

  // Draws the planned shots and writes each as often as it is held; the plan keeps only its clips.
  Status write_plan() {
    for (const Shot& shot : plan.shots) {
      const auto drawing = Clock::now();
      if (shot.kind == Shot::Kind::title) title_card(canvas, clean, count);
      else if (shot.kind == Shot::Kind::closing) closing_card(canvas, clean, count);
      else draw_scene(canvas, clean, verdicts, shot.scene);
      // A view of the canvas's buffer, so nothing may draw until the loop below has sent it for
      // the last time.
      const auto frame = canvas.rgba();
      ++times.drawn;
      times.draw_seconds += seconds_since(drawing);
      const auto feeding = Clock::now();
      // A held shot is drawn once and sent many times, since the encoder takes a plain stream of
      // frames without durations.
      for (std::size_t k = 0; k < shot.hold; ++k) {
        if (auto sent = encoder->write(frame); !sent) return give_up(fmt::format("ffmpeg stopped taking frames: {}", sent.message()));
        ++written;
      }
      times.feed_seconds += seconds_since(feeding);
    }
    // The frame count and the clips are kept, so the next part starts where this one ended.
    plan.shots.clear();
    return {};
  }

  // Ends the recording for good: it stops the encoder, deletes the silent video and stores the
  // message, which later calls to add and finish return.
  Status give_up(std::string message) {
    if (encoder) (void)finish_encoder();
    remove_quietly(files.silent);
    failed = message;
    return error(std::move(message));
  }
};

Recorder::Recorder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is a complete type and unique_ptr can destroy it.
Recorder::Recorder(Recorder&&) noexcept = default;
Recorder::~Recorder() = default;

// Starts the encoder and sends the title card at once. The scenario count is needed up front
// because the title already shows it.
Result<Recorder> Recorder::start(const Json& clean, std::size_t scenarios, const std::filesystem::path& out,
                                 FilmTimes* times) {
  if (scenarios == 0) return error("the journal has no scenarios to film");
  auto state = std::make_unique<State>(clean, scenarios, out, times);
  bool no_pipe = false;
  // The raw input options have to agree with Canvas::rgba: four bytes per pixel in RGBA order,
  // 1280 × 720, with no header to correct a mismatch.
  auto started = platform::Feed::start(
      state->program,
      {"-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "1280x720", "-r", "24", "-i", "-",
       "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
       state->files.silent.string()},
      no_pipe);
  if (!started) {
    if (no_pipe) return error("ffmpeg gave no input");
    return error(fmt::format("ffmpeg would not start (it encodes the video): {}", started.message()));
  }
  state->encoder.emplace(std::move(*started));
  add_card(state->plan, Shot::Kind::title);
  // On failure give_up has already ended the encoder and removed its file, so dropping the state
  // has nothing left to kill.
  if (Status title = state->write_plan(); !title) return error(title.message());
  return Recorder(std::move(state));
}

// Films one feature's scenarios as they come. Features must arrive in suite order, because a
// scenario's position picks its counterpart in the clean run.
Status Recorder::add(const Json& feature) {
  State& s = *state_;
  if (s.failed) return error(*s.failed);
  const Json& list = member(feature, "scenarios");
  if (!list.is_array()) return {};
  for (const Json& entry : list) {
    const std::size_t index = s.scens.size();
    // Stored first and planned from the stored element, since the plan keeps pointers to it.
    s.scens.push_back(make_scen(feature, entry, index, s.flat));
    add_scenario(s.plan, s.scens.back(), index, s.count);
    if (Status written = s.write_plan(); !written) return written;
    // A scenario's verdict shows in the strip from the next scenario on.
    s.verdicts.push_back(s.scens.back().verdict());
  }
  return {};
}

// Passes the wish on to both the encoder process and the drawing thread. It may be called from
// another thread, so it takes the lock that guards the encoder's end, and it does nothing once the
// encoder is gone.
void Recorder::spare_a_core(bool spare) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.encoder_mutex);
  if (!s.encoder) return;
  (void)platform::spare_a_core(s.encoder->pid(), true, spare);
  (void)platform::spare_a_core(s.drawing_thread, false, spare);
}

// Sends the closing card, ends the encoder, then builds the track and joins the two. The order
// matters, because ffmpeg completes the silent video as it ends and the track's length is the
// number of frames sent.
Result<std::string> Recorder::finish() {
  State& s = *state_;
  if (s.failed) return error(*s.failed);
  if (s.scens.empty()) return error(s.give_up("the journal has no scenarios to film").message());
  add_card(s.plan, Shot::Kind::closing);
  if (Status closing = s.write_plan(); !closing) return error(closing.message());
  // The canvas still holds the closing card, which becomes the poster. Failing to write it does
  // not stop the film.
  if (auto poster = s.canvas.png()) (void)write_file_atomic(s.files.poster, *poster);

  const auto finishing = Clock::now();
  const Result<platform::ChildExit> ended = s.finish_encoder();
  s.times.finish_seconds = seconds_since(finishing);
  if (!ended) {
    remove_quietly(s.files.silent);
    return error(fmt::format("ffmpeg: {}", ended.message()));
  }
  // Catches both an error exit and an encoder ended by a signal; either way the silent video is
  // unusable.
  if (ended->status != 0 || ended->signal != 0) {
    remove_quietly(s.files.silent);
    return error("ffmpeg could not encode the video");
  }

  const auto sounding = Clock::now();
  // Takes its length from the frames written, so sound and picture end together.
  if (auto track = write_track(s.files.track, s.written, s.plan.clips); !track) {
    remove_quietly(s.files.silent);
    remove_quietly(s.files.track);
    return error(track.message());
  }
  // Copies the video stream without encoding it again; just the sound is compressed.
  const platform::ToolRun mux = platform::run_tool({s.program, "-y", "-loglevel", "error", "-i",
                                                    s.files.silent.string(), "-i", s.files.track.string(), "-c:v",
                                                    "copy", "-c:a", "aac", "-b:a", "192k", "-shortest", "-movflags",
                                                    "+faststart", s.film_file.temporary().string()});
  s.times.sound_seconds = seconds_since(sounding);
  if (!mux.started) return error(fmt::format("ffmpeg: {}", mux.start_error));
  remove_quietly(s.files.silent);
  remove_quietly(s.files.track);
  if (!mux.succeeded()) return error("ffmpeg could not add the audio to the video");
  // The film gets its final name here, after a successful join, so a failed one does not put a
  // broken file there.
  if (auto placed = s.film_file.commit(); !placed) return error(placed.message());
  return fmt::format("{} ({} frames, {:.0f} s)", s.out.string(), s.written, static_cast<double>(s.written) / kFps);
}

// Films a finished journal in one go through the same Recorder that can be fed feature by feature.
// The count comes from the film journal, while titles and verdicts come from the clean one. An
// early return destroys the recorder, which stops an encoder still running.
Result<std::string> render(const Json& film, const Json& clean, const std::filesystem::path& out, FilmTimes* times) {
  Result<Recorder> recorder = Recorder::start(clean, scenario_count(film), out, times);
  if (!recorder) return error(recorder.message());
  if (const Json& features = member(film, "features"); features.is_array())
    for (const Json& f : features)
      if (Status added = recorder->add(f); !added) return error(added.message());
  return recorder->finish();
}

}  // namespace korvel::film
