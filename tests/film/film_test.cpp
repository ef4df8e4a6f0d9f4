// Film assembly without the encoder: the timeline's frame arithmetic, the clips and the sound track,
// the matching of the two journals, the file names; and the messages of a film that cannot be made.
#include <sched.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.h"
#include "film/film.h"
#include "platform/process.h"
#include "support/scoped.h"

namespace korvel::film {
namespace {

namespace fs = std::filesystem;

// An empty ok means a step that was not run. The sound is interleaved stereo, hence the factor 2:
// two seconds at 48000 make 96000 pairs, or 192000 floats. With the default of 0 seconds the cue
// has no sound.
Cue step(std::optional<bool> ok, bool telemetry = false, double seconds = 0, double rate = 48000) {
  Cue c;
  c.keyword = "When";
  c.text = "something";
  c.ok = ok;
  if (telemetry) c.data = {Json{{"kind", "render"}}};
  c.samples.assign(static_cast<std::size_t>(seconds * rate) * 2, 0.5f);
  c.rate = rate;
  return c;
}

Scen scenario(std::vector<Cue> cues, bool ok = true) {
  Scen s;
  s.name = "s";
  s.cues = std::move(cues);
  s.ok = ok;
  return s;
}

TEST(Timeline, FramesPerStepAndScenario) {
  // 60 frames open the film and 120 close it, whatever lies between them.
  constexpr std::size_t kCards = 60 + 120;
  struct Case {
    const char* what;
    Scen scen;
    std::size_t frames;
  };
  // Each scenario adds 17 frames at its start and 29 at its end, or 58 if it failed. A step adds 8
  // and then 22 if it passed or 53 if it failed, and one not run adds 6. With telemetry the 8
  // become a growth phase of 24 frames per second of sound, at least 26 and at most 144: 2 s gives
  // 48, 0.5 s is raised from 12 to 26, and 10 s is cut from 240 to 144.
  const Case cases[] = {
      {"a child that died before any step", scenario({}, false), kCards + 17 + 58},
      {"one passed step without telemetry", scenario({step(true)}), kCards + 17 + 8 + 22 + 29},
      {"one failed step without telemetry", scenario({step(false)}, false), kCards + 17 + 8 + 53 + 58},
      {"a step not run", scenario({step(false), step(std::nullopt)}, false), kCards + 17 + 61 + 6 + 58},
      {"telemetry without sound grows 26 frames", scenario({step(true, true)}), kCards + 17 + 26 + 22 + 29},
      {"a 2 s render grows 48 frames", scenario({step(true, true, 2)}), kCards + 17 + 48 + 22 + 29},
      {"a 10 s render grows 144 frames", scenario({step(true, true, 10)}), kCards + 17 + 144 + 22 + 29},
      {"a 0.5 s render grows the minimum 26", scenario({step(true, true, 0.5)}), kCards + 17 + 26 + 22 + 29},
  };
  for (const Case& k : cases) {
    const std::vector<Scen> scens = {k.scen};
    const Timeline t = timeline(scens);
    // The total is kept apart from the shots, so the holds are added up as well: both must agree,
    // or the reported length would differ from the frames shown.
    std::size_t sum = 0;
    for (const Shot& s : t.shots) sum += s.hold;
    EXPECT_EQ(t.frames, k.frames) << k.what;
    EXPECT_EQ(sum, k.frames) << k.what;
  }
  const std::vector<Scen> one = {scenario({step(true)})};
  EXPECT_EQ(timeline(one).frames, 256u) << "60 + 17 + 30 + 29 + 120";
}

TEST(Timeline, GrowthShowsAShareOfALongRenderAndItsClipStartsWhereItGrows) {
  const std::vector<Scen> scens = {scenario({step(true), step(true, true, 10)})};
  const Timeline t = timeline(scens);
  ASSERT_EQ(t.clips.size(), 1u);
  // The opening, the start of the scenario and all 30 frames of the first step come before the
  // growth.
  EXPECT_EQ(t.clips[0].start_frame, 60u + 17 + 30);
  EXPECT_EQ(t.clips[0].grow_frames, 144u);
  // Collects the progress of the second step while its result is still hidden, one shot for each
  // frame of growth.
  std::vector<float> growth;
  for (const Shot& s : t.shots)
    if (s.scene.step == 1u && !s.scene.revealed) growth.push_back(s.scene.progress);
  ASSERT_EQ(growth.size(), 144u);
  // 144 frames last 6 s, which is 0.6 of the 10 s render. The progress therefore climbs in steps
  // of 0.6 / 144 and stops at 0.6 instead of reaching 1.
  EXPECT_NEAR(growth.front(), 0.6 / 144, 1e-6);
  EXPECT_NEAR(growth.back(), 0.6, 1e-6);
  // One shot follows the final one of the scenario, so the final one is the last but one. It still
  // points at the last step.
  const Shot& last = t.shots[t.shots.size() - 2];
  EXPECT_TRUE(last.scene.final);
  EXPECT_EQ(last.scene.step, 1u);
}

TEST(Clip, LengthsFollowTheRenderAndTheGrowth) {
  struct Case {
    double seconds, rate;
    std::size_t pairs;
  };
  // Clips come out at 48000 pairs per second whatever the input rate, so 2 s at 24000 also gives
  // 96000. The 10 s render is cut to the 6 s its growth lasts. The 0.5 s render keeps its own
  // length of 24000 pairs, although its growth runs for 26 frames.
  const Case cases[] = {{2, 48000, 96000}, {10, 48000, 288000}, {0.5, 48000, 24000}, {2, 24000, 96000}, {1, 8000, 48000}};
  for (const Case& k : cases) {
    const std::vector<Scen> scens = {scenario({step(true, true, k.seconds, k.rate)})};
    const Timeline t = timeline(scens);
    ASSERT_EQ(t.clips.size(), 1u);
    EXPECT_EQ(make_clip(t.clips[0]).size(), 2 * k.pairs) << k.seconds << " s at " << k.rate;
  }
}

TEST(Clip, ResamplesLinearlyAndFadesTenMillisecondsAtEachEnd) {
  Cue c;
  c.rate = 24000;
  for (int i = 0; i < 24000; ++i) {  // a ramp on the left, a constant on the right
    c.samples.push_back(static_cast<float>(i % 2 == 0 ? 0.2 : 0.4));
    c.samples.push_back(0.5f);
  }
  // One second of sound with a share of 1, so all of it is used, and resampling from 24000 doubles
  // the number of pairs.
  const std::vector<float> clip = make_clip(ClipPlan{0, &c, 26, 1});
  ASSERT_EQ(clip.size(), 2u * 48000);
  EXPECT_EQ(clip[0], 0.0f) << "the fade starts at silence";
  EXPECT_NEAR(clip[2 * 1000 + 1], 0.5, 1e-6);
  // Output frame 1000 falls on input frame 500, which is even and holds 0.2. Output frame 1001
  // falls on 500.5, between 0.2 and 0.4, which gives 0.3.
  EXPECT_NEAR(clip[2 * 1000], 0.2, 1e-6) << "even output frames sit on input frames";
  EXPECT_NEAR(clip[2 * 1001], 0.3, 1e-6) << "odd ones halfway between";
  // Ten milliseconds are 480 output frames, so at frame 240 the gain is one half and the constant
  // 0.5 reads 0.25.
  EXPECT_NEAR(clip[2 * 240 + 1], 0.25, 1e-6) << "halfway through the fade in";
  EXPECT_EQ(clip[clip.size() - 1], 0.0f) << "and back to silence at the end";
}

// The top byte is widened to 32 unsigned bits before its shift, because shifting it by 24 as an
// int could reach the sign bit.
std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
         static_cast<unsigned char>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
// Returns a signed value because it also reads the samples, which are signed 16-bit numbers.
std::int16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

TEST(Track, IsACanonicalWavWithEachClipAtItsFrame) {
  testing::TempFolder dir;
  Cue loud;
  loud.rate = 48000;
  loud.samples.assign(2 * 48000, 2.0f);  // clamped to full scale
  // One film frame is 48000 / 24 = 2000 pairs, so the clips start at pairs 48000 and 72000. A
  // share of 0.5 keeps 24000 pairs of the one-second sound, so the second clip ends at pair 96000.
  const std::vector<ClipPlan> clips = {{24, &loud, 26, 0.5}, {36, &loud, 26, 0.5}};
  ASSERT_TRUE(write_track(dir / "t.wav", 72, clips));
  const std::string b = read_file(dir / "t.wav").value();
  // 72 frames are 3 s, with 4 bytes for each pair of 16-bit samples.
  const std::uint32_t data = 3 * 48000 * 4;
  ASSERT_EQ(b.size(), 44 + data);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  // The RIFF size leaves out the 8 bytes of its own tag and size field, so it is 8 less than the
  // file's 44 + data.
  EXPECT_EQ(le32(b, 4), 36 + data);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(b, 16), 16u);
  EXPECT_EQ(le16(b, 20), 1);
  EXPECT_EQ(le16(b, 22), 2);
  EXPECT_EQ(le32(b, 24), 48000u);
  EXPECT_EQ(le32(b, 28), 192000u);
  EXPECT_EQ(le16(b, 32), 4);
  EXPECT_EQ(le16(b, 34), 16);
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(le32(b, 40), data);
  // Skips the 44-byte header and reads the first sample of a pair.
  const auto left = [&](std::size_t pair) { return le16(b, 44 + 4 * pair); };
  EXPECT_EQ(left(47999), 0) << "silence before the first clip";
  EXPECT_EQ(left(48000), 0) << "the fade starts at zero";
  // 600 pairs into the clip is past the 480-pair fade, so the gain is 1 and the sample of 2.0 has
  // to be clamped.
  EXPECT_EQ(left(48000 + 600), 32767) << "full scale, clamped";
  EXPECT_EQ(left(72000 + 600), 32767) << "overlapping clips add up and are clamped";
  EXPECT_EQ(left(48000 + 24000 + 24000 + 100), 0) << "after both clips";

  // The folder "no" does not exist, so the file cannot be created. The caller gets a failed status
  // whose message starts by naming the audio track.
  EXPECT_FALSE(write_track(dir / "no" / "t.wav", 24, {}));
  const Status failed = write_track(dir / "no" / "t.wav", 24, {});
  EXPECT_EQ(failed.message().rfind("the audio track: ", 0), 0u) << failed.message();
}

TEST(Files, TakeThePlaceOfTheExtension) {
  const FilmFiles run = film_files("out/run.mp4");
  EXPECT_EQ(run.silent, fs::path("out/run.silent.mp4"));
  EXPECT_EQ(run.track, fs::path("out/run.track.wav"));
  EXPECT_EQ(run.poster, fs::path("out/run.png"));
  // With no extension to replace, the endings are simply added to the name.
  const FilmFiles bare = film_files("film");
  EXPECT_EQ(bare.silent, fs::path("film.silent.mp4"));
  EXPECT_EQ(bare.track, fs::path("film.track.wav"));
  EXPECT_EQ(bare.poster, fs::path("film.png"));
}

// ok is a Json value and not a bool, so that a test can put something else in its place, such as a
// string.
Json entry(const std::string& name, Json ok, Json cues = Json::array(), Json died = nullptr) {
  return Json{{"scenario", name}, {"ok", ok}, {"cues", cues}, {"died", died}};
}

TEST(Scenarios, MatchTheCleanPassByPositionAndName) {
  const Json clean = {{"features",
                       {{{"feature", "A"},
                         {"scenarios",
                          {entry("one", false, {{{"ok", true}, {"evidence", "fine"}}, {{"ok", false}, {"evidence", "too loud"}}}),
                           entry("two", false, Json::array(), "the plug-in brought the test process down (signal 6)")}}},
                        {{"feature", "B"}, {"scenarios", {entry("three", true), entry("four", true)}}}}}};
  const Json film = {{"features",
                      {{{"feature", "A"}, {"scenarios", {entry("one", true), entry("two", false)}}},
                       {{"feature", "B"}, {"scenarios", {entry("four", true), entry("three", "yes")}}}}}};
  const std::vector<Scen> s = scenarios(film, clean);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].feature, "A");
  // clean_ok is optional, and comparing it with false demands that a match was found. EXPECT_FALSE
  // would also pass for an empty one, and that is what the moved scenarios below rely on.
  EXPECT_EQ(s[0].clean_ok, false);
  // The evidence comes from the step that failed, not from the passed one before it.
  EXPECT_EQ(s[0].clean_evidence, "too loud");
  EXPECT_FALSE(s[0].verdict()) << "the clean pass decides";
  // This scenario has no steps to take evidence from, so the message about its dead process is
  // used.
  EXPECT_EQ(s[1].clean_evidence, "the plug-in brought the test process down (signal 6)");
  // Moved scenarios find no match: the film's own verdict is used.
  EXPECT_FALSE(s[2].clean_ok);
  EXPECT_TRUE(s[2].verdict());
  EXPECT_FALSE(s[3].clean_ok);
  EXPECT_FALSE(s[3].ok) << "an \"ok\" that is not a boolean is false";
  // A journal whose features are absent or not a list gives an empty result instead of an error.
  EXPECT_TRUE(scenarios(Json::object(), clean).empty());
  EXPECT_TRUE(scenarios(Json{{"features", "x"}}, clean).empty());
}

TEST(Scenarios, ReadPicturesAndSoundAndSkipWhatCannotBeRead) {
  testing::TempFolder dir;
  ASSERT_TRUE(write_file_atomic(dir / "a.jpg", "picture a"));
  std::string wav(44, '\0');
  // The samples are little-endian: 0x4000 is 16384, and 16384 / 32768 = 0.5. The length is passed
  // because the literal contains a zero byte, where the string would otherwise end.
  wav += std::string("\x00\x40\x00\xC0\x01", 5);  // 0.5, -0.5 and a trailing odd byte
  ASSERT_TRUE(write_file_atomic(dir / "s.wav", wav));
  ASSERT_TRUE(write_file_atomic(dir / "short.wav", std::string(44, '\0')));
  const Json cues = {
      {{"kw", "Given"}, {"text", "t"}, {"ok", true}, {"evidence", "e"}, {"data", {{{"kind", "render"}}}},
       {"frames", {(dir / "a.jpg").string(), (dir / "gone.jpg").string(), 7}},
       {"shot", (dir / "gone.jpg").string()},
       {"audio", {{"file", (dir / "s.wav").string()}, {"rate", 4000}}}},
      {{"kw", 3}, {"ok", "maybe"}, {"audio", {{"file", (dir / "short.wav").string()}, {"rate", 44100}}}},
  };
  const Json film = {{"features", {{{"feature", "F"}, {"scenarios", {entry("x", true, cues)}}}}}};
  // The clean journal is empty here, and the film's scenarios are still read.
  const std::vector<Scen> s = scenarios(film, Json::object());
  ASSERT_EQ(s.size(), 1u);
  ASSERT_EQ(s[0].cues.size(), 2u);
  const Cue& a = s[0].cues[0];
  // The missing file and the number 7 are left out, and the readable picture beside them is kept.
  EXPECT_EQ(a.frames, std::vector<std::string>{"picture a"});
  EXPECT_FALSE(a.shot);
  EXPECT_EQ(a.samples, (std::vector<float>{0.5f, -0.5f}));
  EXPECT_EQ(a.rate, 8000) << "rates below 8000 read as 8000";
  EXPECT_EQ(a.data.size(), 1u);
  const Cue& b = s[0].cues[1];
  EXPECT_EQ(b.keyword, "");
  EXPECT_FALSE(b.ok) << "anything but a boolean is not run";
  EXPECT_TRUE(b.samples.empty()) << "a WAV of 44 bytes holds no sound";
}

// A stand-in encoder: a shell script that does what the test needs of it.
fs::path script(const testing::TempFolder& dir, const std::string& name, const std::string& body) {
  const fs::path p = dir / name;
  EXPECT_TRUE(write_file_atomic(p, "#!/bin/sh\n" + body + "\n", 0755));
  return p;
}

// The journal holds one scenario with one passed step, which makes a film of 256 frames. The clean
// journal has no features, so the film's own verdict counts.
struct RenderFailures : ::testing::Test {
  testing::TempFolder dir;
  testing::ScopedEnv env;
  Json film = {{"features", {{{"feature", "F"}, {"scenarios", {entry("x", true, {{{"kw", "Given"}, {"text", "t"}, {"ok", true}}})}}}}}};
  Json clean = {{"failed", 0}};
  fs::path out() const { return dir / "run.mp4"; }
  // The poster is left out on purpose: it is written before the sound is added, so it may remain
  // after a later failure.
  bool nothing_left() const {
    return !fs::exists(dir / "run.silent.mp4") && !fs::exists(dir / "run.track.wav") && !fs::exists(out());
  }
};

TEST_F(RenderFailures, NoScenariosNoEncoderOrAnEncoderThatGivesUp) {
  // No encoder has been set up yet; the journal alone is enough to fail.
  EXPECT_EQ(render(Json::object(), clean, out()).message(), "the journal has no scenarios to film");

  env.set("KORVEL_FFMPEG", (dir / "missing-ffmpeg").string());
  EXPECT_EQ(render(film, clean, out()).message(),
            "ffmpeg would not start (it encodes the video): No such file or directory");

  // This script exits without reading its input, so a write to the pipe fails with EPIPE. The
  // error has to come back as a message, since a SIGPIPE left at its default would end the test
  // process.
  env.set("KORVEL_FFMPEG", script(dir, "quits", "exit 0").string());
  EXPECT_EQ(render(film, clean, out()).message(), "ffmpeg stopped taking frames: Broken pipe");
  EXPECT_TRUE(nothing_left());

  // This one reads every frame and then fails, so only its exit status shows that something went
  // wrong.
  env.set("KORVEL_FFMPEG", script(dir, "fails", "cat >/dev/null; exit 1").string());
  EXPECT_EQ(render(film, clean, out()).message(), "ffmpeg could not encode the video");
  EXPECT_TRUE(nothing_left());

  // The frames go through, the sound does not: both temporary files are removed.
  env.set("KORVEL_FFMPEG",
          script(dir, "no-sound", "for a; do last=$a; done\ncase \"$*\" in *rawvideo*) cat > \"$last\";; *) exit 1;; esac")
              .string());
  // The script tells the two runs apart by their arguments: the one with rawvideo stores the
  // frames in its last argument, and the other, which adds the sound, fails.
  EXPECT_EQ(render(film, clean, out()).message(), "ffmpeg could not add the audio to the video");
  EXPECT_TRUE(nothing_left());
  EXPECT_TRUE(fs::exists(dir / "run.png")) << "the poster is written before the sound";
}

TEST_F(RenderFailures, TheReportCountsEveryFrameWritten) {
  // An encoder that counts what it is given: the silent "film" holds the number of bytes, and the
  // second run copies it to the output.
  env.set("KORVEL_FFMPEG",
          script(dir, "counts",
                 "for a; do last=$a; done\ncase \"$*\" in *rawvideo*) wc -c > \"$last\";; *) cp \"$5\" \"$last\";; esac")
              .string());
  const Result<std::string> made = render(film, clean, out());
  ASSERT_TRUE(made) << made.message();
  // 256 frames at 24 a second are 10.67 s, reported as 11.
  EXPECT_EQ(*made, out().string() + " (256 frames, 11 s)");
  // A frame is 1280 * 720 * 4 = 3686400 bytes, so the encoder must have counted 943718400. The
  // script copies the fifth argument of the second run, so this check depends on the silent film
  // standing in that place.
  EXPECT_EQ(std::stoull(read_file(out()).value()), 256u * kFrameBytes);
  EXPECT_FALSE(fs::exists(dir / "run.silent.mp4"));
  EXPECT_FALSE(fs::exists(dir / "run.track.wav"));
}

TEST_F(RenderFailures, ARecorderDroppedBeforeItsEndLeavesNothing) {
  env.set("KORVEL_FFMPEG",
          script(dir, "counts",
                 "for a; do last=$a; done\ncase \"$*\" in *rawvideo*) wc -c > \"$last\";; *) cp \"$5\" \"$last\";; esac")
              .string());
  {
    // The recorder is destroyed at the end of this block without a call to finish(), so its
    // destructor has to stop the encoder and remove the files.
    Result<Recorder> recorder = Recorder::start(clean, 2, out());
    ASSERT_TRUE(recorder) << recorder.message();
    ASSERT_TRUE(recorder->add(film["features"][0]));
    EXPECT_TRUE(fs::exists(dir / "run.silent.mp4")) << "the encoder is at work";
  }
  EXPECT_TRUE(nothing_left());

  // Fed as the features come, the film has the frames the whole journal gives.
  Result<Recorder> recorder = Recorder::start(clean, 1, out());
  ASSERT_TRUE(recorder) << recorder.message();
  ASSERT_TRUE(recorder->add(film["features"][0]));
  // finish() reports the same total as render() does for this journal, so feeding the features one
  // by one loses no frames.
  const Result<std::string> made = recorder->finish();
  ASSERT_TRUE(made) << made.message();
  EXPECT_EQ(*made, out().string() + " (256 frames, 11 s)");
}

// The cores a process's first thread may use, as the kernel lists them.
std::string cores_of(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/status");
  // Reads to the end of the stream. The extra parentheses keep the line from being parsed as a
  // function declaration.
  const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = status.find("Cpus_allowed_list:");
  // Returns the whole line with its label, which is enough for comparing, or an empty string if
  // the line is absent.
  return at == std::string::npos ? "" : status.substr(at, status.find('\n', at) - at);
}

TEST_F(RenderFailures, WhileAChildRunsAloneTheEncoderAndTheDrawingThreadKeepOffACore) {
  const fs::path pid_file = dir / "encoder.pid";
  // exec replaces the shell with cat under the same process id, so the number written to the file
  // stays that of the running encoder.
  env.set("KORVEL_FFMPEG", script(dir, "takes", "echo $$ > " + pid_file.string() + "\nexec cat >/dev/null").string());
  Result<Recorder> recorder = Recorder::start(clean, 1, out());
  ASSERT_TRUE(recorder) << recorder.message();
  // stol stops at the newline that echo adds, so the id can be used in a path.
  const std::string pid = std::to_string(std::stol(read_file(pid_file).value()));
  const std::string all = cores_of(pid);
  // An id of 0 asks about the calling thread, so this counts the cores of the thread the test runs
  // on.
  const auto mine = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    return CPU_COUNT(&set);
  };
  const int cores = mine();
  // The thread must start with every usable core, or the counts below would say nothing about the
  // core given up.
  ASSERT_EQ(cores, static_cast<int>(platform::usable_cores()));

  recorder->spare_a_core(true);
  if (cores > 1) {
    // The encoder's list only has to differ from the one at the start, while this thread must have
    // exactly one core fewer.
    EXPECT_NE(cores_of(pid), all);
    EXPECT_EQ(mine(), cores - 1);
  } else {
    EXPECT_EQ(cores_of(pid), all) << "a single core is not spared";
  }
  // Turning it off has to give both back what they had. Otherwise the rest of the film would be
  // drawn and encoded with one core fewer.
  recorder->spare_a_core(false);
  EXPECT_EQ(cores_of(pid), all);
  EXPECT_EQ(mine(), cores);
}

}  // namespace
}  // namespace korvel::film
