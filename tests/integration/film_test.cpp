// The evidence film end to end: `korvel check --video` with the real ffmpeg, read back with ffprobe.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "film/canvas.h"
#include "common/text.h"
#include "integration/korvel_run.h"
#include "support/cpu_hog.h"
#include "support/x_server.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STBI_ONLY_PNG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace korvel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::fixture;
using testing::run_korvel;

struct Probe {
  std::string video, audio;
};

// "codec,width,height,rate,frames" of the video stream and "codec,sample rate,channels" of the audio.
Probe probe(const fs::path& film) {
  const auto run = platform::run_tool({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                       "stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_frames,"
                                       "sample_rate,channels",
                                       "-of", "csv=p=0", film.string()});
  Probe p;
  for (const std::string& line : split(run.out, '\n')) {
    if (line.find("video") != std::string::npos) p.video = line;
    if (line.find("audio") != std::string::npos) p.audio = line;
  }
  return p;
}

// The frame count that `render` reported in "evidence video: … (N frames, S s)".
std::string reported_frames(const std::string& out) {
  std::smatch m;
  return std::regex_search(out, m, std::regex(R"(evidence video: .* \((\d+) frames, \d+ s\))")) ? m[1].str() : "";
}

struct Poster {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  bool has(film::Colour c, int x0, int y0, int x1, int y1) const {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
        if (p[0] == (c & 0xFF) && p[1] == ((c >> 8) & 0xFF) && p[2] == ((c >> 16) & 0xFF)) return true;
      }
    return false;
  }
};

Poster read_poster(const fs::path& png) {
  Poster p;
  int channels = 0;
  unsigned char* data = stbi_load(png.c_str(), &p.w, &p.h, &channels, 3);
  if (data) {
    p.rgb.assign(data, data + static_cast<std::size_t>(p.w) * p.h * 3);
    stbi_image_free(data);
  }
  return p;
}

bool temporary_files_left(const fs::path& dir) {
  return fs::exists(dir / "run.silent.mp4") || fs::exists(dir / "run.track.wav");
}

TEST(FilmEndToEnd, AFilmOfGainWithItsEditor) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_TRUE(display && *display) << "the filming pass opens the editor: run under xvfb-run";
  testing::TempFolder dir;
  const fs::path film = dir / "run.mp4";
  const fs::path journal = dir / "journal.json";
  const auto run = run_korvel({"check", fixture("Gain").string(), "--only", "scan-and-load", "--only",
                               "silence-in-silence-out", "--video", film.string(), "--json", journal.string()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("\nfilming a second pass, with the editor open\u2026\n"));
  const std::string frames = reported_frames(run.out);
  ASSERT_FALSE(frames.empty()) << run.out;

  const Probe p = probe(film);
  EXPECT_EQ(p.video, "h264,video,1280,720,24/1," + frames);
  EXPECT_THAT(p.audio, ::testing::StartsWith("aac,audio,48000,2,")) << "a stereo 48 kHz AAC track";
  EXPECT_FALSE(temporary_files_left(dir.path()));

  const Poster poster = read_poster(dir / "run.png");
  ASSERT_EQ(poster.w, 1280);
  ASSERT_EQ(poster.h, 720);
  EXPECT_TRUE(poster.has(film::palette::background, 0, 100, 4, 104)) << "the closing card's background";
  EXPECT_TRUE(poster.has(film::palette::ok, 60, 80, 220, 135)) << "PASS in the ok colour";
  EXPECT_FALSE(poster.has(film::palette::bad, 60, 80, 220, 135));

  const Json j = Json::parse(read_file(journal).value());
  EXPECT_EQ(j["film"], film.string());
  // The written journal is the clean pass's: its cues carry no pictures or sound.
  EXPECT_EQ(j["features"][0]["scenarios"][0]["cues"][0]["frames"], Json::array());
}

// What a filming pass left in its kept picture folder: the editor pictures by name (the frame
// lists of its journal), each scenario's span from its first file written to its last, and the
// pictures its journal notes as missed.
struct Filmed {
  std::vector<std::string> pictures;
  std::map<std::string, std::pair<fs::file_time_type, fs::file_time_type>> spans;  // "{feature}-{scenario}"
  std::vector<std::string> missed;  // "{feature} {scenario} {step}: {why}"
  std::vector<std::string> died;    // "{feature} {scenario}: {died}"
  bool journal = false;             // the folder held the filming pass's journal

  // Whether the spans of two scenarios overlap: their children ran at the same time.
  bool side_by_side() const {
    for (auto a = spans.begin(); a != spans.end(); ++a)
      for (auto b = std::next(a); b != spans.end(); ++b)
        if (a->second.first < b->second.second && b->second.first < a->second.second) return true;
    return false;
  }
};

void read_journal(const Json& journal, Filmed& filmed) {
  for (const Json& feature : journal.value("features", Json::array()))
    for (std::size_t s = 0; s < feature.value("scenarios", Json::array()).size(); ++s) {
      const Json& scenario = feature["scenarios"][s];
      if (scenario.value("died", Json()).is_string())
        filmed.died.push_back(fmt::format("{} {}: {}", feature.value("feature", ""), s, scenario["died"].get<std::string>()));
      const Json& cues = scenario.value("cues", Json::array());
      for (std::size_t c = 0; c < cues.size(); ++c)
        for (const Json& m : cues[c].value("missed", Json::array()))
          filmed.missed.push_back(fmt::format("{} {} {}: {}", feature.value("feature", ""), s, c, m.value("why", "")));
    }
}

// A check of Gain's `features` with --video on an Xvfb display of its own started with `server`'s options,
// its picture folder kept in `tmp`. The encoder is a stand-in that takes the title card's 60 frames
// and then no more: the film is not the point here, and the pictures stay behind either way.
Filmed filmed_on(const std::vector<std::string>& server, const fs::path& tmp, const std::vector<std::string>& features,
                 const std::vector<std::string>& options = {"--jobs", "2"}) {
  const fs::path encoder = tmp / "ffmpeg";
  std::ofstream(encoder) << "#!/bin/sh\nhead -c " << 60 * 1280 * 720 * 4 << " >/dev/null\nexit 1\n";
  fs::permissions(encoder, fs::perms::owner_all);
  const testing::XServer display(server);
  EXPECT_NE(display.display(), "") << "Xvfb did not start";
  platform::ToolOptions run_options;
  run_options.env = {{"TMPDIR", tmp.string()}, {"KORVEL_VERIFY_KEEP", "1"}, {"KORVEL_FFMPEG", encoder.string()},
                     {"DISPLAY", display.display()}};
  run_options.timeout_seconds = 600;
  std::vector<std::string> args = {KORVEL_BINARY, "check", fixture("Gain").string()};
  for (const std::string& f : features) args.insert(args.end(), {"--only", f});
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"--video", (tmp / "run.mp4").string()});
  const auto run = platform::run_tool(args, run_options);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.err, HasSubstr("korvel: no video: ffmpeg stopped taking frames")) << "the stand-in took the title";
  Filmed filmed;
  for (const auto& folder : fs::directory_iterator(tmp)) {
    if (folder.path().filename().string().rfind("korvel-verify-shots-", 0) != 0) continue;
    for (const auto& file : fs::directory_iterator(folder.path())) {
      const std::string name = file.path().filename().string();
      if (name == "journal.json") {
        filmed.journal = true;
        read_journal(testing::read_json(file.path()), filmed);
      }
      std::smatch m;
      if (!std::regex_match(name, m, std::regex(R"(([a-z-]+-\d+)-(\d+|view)[-.].*)"))) continue;
      if (name.ends_with(".jpg")) filmed.pictures.push_back(name);
      const auto written = fs::last_write_time(file.path());
      auto [span, fresh] = filmed.spans.try_emplace(m[1].str(), written, written);
      span->second.first = std::min(span->second.first, written);
      span->second.second = std::max(span->second.second, written);
    }
  }
  std::sort(filmed.pictures.begin(), filmed.pictures.end());
  return filmed;
}

// Two filming passes took the same pictures (else: those one has and the other lacks), and neither
// missed a picture or lost a scenario.
void expect_same_frames(const Filmed& a, const Filmed& b) {
  std::vector<std::string> only_a, only_b;
  std::set_difference(a.pictures.begin(), a.pictures.end(), b.pictures.begin(), b.pictures.end(), std::back_inserter(only_a));
  std::set_difference(b.pictures.begin(), b.pictures.end(), a.pictures.begin(), a.pictures.end(), std::back_inserter(only_b));
  EXPECT_TRUE(a.pictures == b.pictures)
      << fmt::format("only in the first: {}; only in the second: {}", fmt::join(only_a, " "), fmt::join(only_b, " "));
  for (const Filmed* filmed : {&a, &b}) {
    EXPECT_EQ(filmed->missed, std::vector<std::string>{});
    EXPECT_EQ(filmed->died, std::vector<std::string>{});
  }
}

const std::vector<std::string> kWithComposite = {"-screen", "0", "1280x1024x24"};
const std::vector<std::string> kWithoutComposite = {"-screen", "0", "1280x1024x24", "-extension", "Composite"};

// With the Composite extension each filming child pictures its editor from the window's own
// pixels, so the children run side by side; without it they run one at a time. Either way the
// same pictures are taken, on a machine whose every core is kept busy all along.
TEST(FilmEndToEnd, SideBySideWithCompositeTheSamePicturesAsOneAtATimeWithout) {
  testing::CpuHog hog;
  testing::TempFolder with, without;
  const std::vector<std::string> features = {"scan-and-load", "rate-and-buffer-sweep"};
  const Filmed composite = filmed_on(kWithComposite, with.path(), features);
  const Filmed plain = filmed_on(kWithoutComposite, without.path(), features);
  ASSERT_EQ(composite.spans.size(), 10u) << "two scenarios of scan-and-load, eight of the sweep";
  EXPECT_GT(composite.pictures.size(), 100u);
  expect_same_frames(composite, plain);
  EXPECT_TRUE(composite.side_by_side());
  EXPECT_FALSE(plain.side_by_side());
  EXPECT_TRUE(hog.burning()) << "the machine was busy all along";
}

// Two films of the same check made on a busy machine hold the same frames: the pictures are taken
// every so many blocks and each waits for the editor to draw, so no picture is lost to a late run
// loop or an editor that has not drawn yet. Among these, a reload reopens the editor mid-scenario.
TEST(FilmEndToEnd, TwoFilmsOfGainOnABusyMachineHoldTheSameFrames) {
  testing::CpuHog hog;
  testing::TempFolder first, second;
  const std::vector<std::string> features = {"scan-and-load", "parameter-fuzz", "state-round-trip",
                                             "silence-in-silence-out", "offline-determinism"};
  const Filmed one = filmed_on(kWithComposite, first.path(), features, {});
  const Filmed two = filmed_on(kWithComposite, second.path(), features, {});
  ASSERT_TRUE(one.journal && two.journal) << "a kept picture folder holds the filming pass's journal";
  EXPECT_GT(one.pictures.size(), 100u);
  expect_same_frames(one, two);
  EXPECT_TRUE(hog.burning()) << "the machine was busy all along";
}

// A filming child writes down every editor picture it could not take, with why, beside the frames
// it took: an editor that only ever draws one flat colour has each of its pictures noted as blank,
// and one that does not open is noted once, at the step that opened it.
TEST(FilmingChild, NotesEveryPictureItCouldNotTakeWithWhy) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_TRUE(display && *display) << "the filming child opens the editor: run under xvfb-run";
  struct Case {
    std::string mode;
    bool pictured;          // a picture every tenth of a second of the 2 s render, and a still a step
    std::size_t missed;     // 0 or 1: exactly so many; more: at least so many
    std::string why;
  };
  const Case cases[] = {
      {"", true, 0, ""},
      {"blank-editor", false, 21,
       "the view is blank (it is hidden, or it draws with the GPU in a way this cannot picture)"},
      {"no-editor", false, 1, "the editor would not open: Faulty has no editor of its own"},
  };
  for (const Case& c : cases) {
    testing::TempFolder shots;
    const auto run = run_korvel({"run-one", fixture("Faulty").string(), "--feature", "scan-and-load", "--scenario", "1"},
                                {{"KORVEL_VERIFY_SHOTS", shots.path().string()}, {"FAULTY_MODE", c.mode}});
    ASSERT_EQ(run.out.rfind("@@korvel-result ", 0), 0u) << run.out << run.err;
    const Json result = Json::parse(run.out.substr(16), nullptr, false);
    ASSERT_EQ(result["ok"], true) << run.out;
    std::size_t frames = 0;
    std::size_t missed = 0;
    for (const Json& cue : result["cues"]) {
      frames += cue["frames"].size();
      for (const Json& m : cue.value("missed", Json::array())) {
        ++missed;
        EXPECT_EQ(m["why"], c.why) << c.mode;
        EXPECT_TRUE(m["picture"].is_number_unsigned()) << m;
      }
    }
    EXPECT_EQ(frames > 20, c.pictured) << c.mode << ": " << frames << " frames";
    if (c.missed <= 1) {
      EXPECT_EQ(missed, c.missed) << c.mode;
    } else {
      EXPECT_GE(missed, c.missed) << c.mode;
    }
  }
}

TEST(FilmEndToEnd, AFailingCheckIsFilmedWithItsFailAndKeepsItsStatus) {
  testing::TempFolder dir;
  const fs::path film = dir / "run.mp4";
  const auto run = run_korvel({"check", fixture("Faulty").string(), "--only", "nan-and-denormal", "--video",
                               film.string()},
                              {{"FAULTY_MODE", "nan"}, {"DISPLAY", ""}});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_FALSE(reported_frames(run.out).empty()) << run.out << run.err;
  const Poster poster = read_poster(dir / "run.png");
  ASSERT_EQ(poster.w, 1280);
  EXPECT_TRUE(poster.has(film::palette::bad, 60, 80, 220, 135)) << "FAIL in the bad colour";
  EXPECT_FALSE(temporary_files_left(dir.path()));
}

TEST(FilmEndToEnd, WithoutAnEncoderNothingRuns) {
  testing::TempFolder dir;
  const auto run = run_korvel({"check", fixture("Gain").string(), "--video", (dir / "run.mp4").string()},
                              {{"KORVEL_FFMPEG", (dir / "no-ffmpeg").string()}});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "korvel: --video needs ffmpeg and it was not found. Install it (for example `apt-get install ffmpeg`) or "
            "set KORVEL_FFMPEG to its path; nothing was run\n");
  EXPECT_EQ(run.out, "");
}

TEST(FilmEndToEnd, AFilmThatCannotBeWrittenLeavesTheVerdictAndJournalAlone) {
  testing::TempFolder dir;
  const fs::path journal = dir / "journal.json";
  const auto run = run_korvel({"check", fixture("Gain").string(), "--only", "silence-in-silence-out", "--video",
                               (dir / "missing" / "run.mp4").string(), "--json", journal.string()},
                              {{"DISPLAY", ""}});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.err, HasSubstr("korvel: no video: ffmpeg "));
  const Json j = Json::parse(read_file(journal).value());
  EXPECT_FALSE(j.contains("film"));
  EXPECT_EQ(j["failed"], 0);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace korvel
