// The evidence film end to end: `korvel check --video` with the real ffmpeg, read back with ffprobe.
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "film/canvas.h"
#include "common/text.h"
#include "integration/korvel_run.h"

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
