#include "run/run_one.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "app/channels.h"
#include "common/fail.h"
#include "common/files.h"
#include "common/text.h"
#include "host/run_loop.h"
#include "inspect/discovery.h"
#include "platform/reserved_stdout.h"
#include "platform/window.h"
#include "rack_steps/rack_steps.h"
#include "report/wording.h"
#include "report/verdict.h"
#include "rig/chord.h"
#include "rig/fault.h"
#include "rig/step_table.h"
#include "rig/telemetry.h"
#include "rig/world.h"
#include "run/class_list.h"
#include "run/profiles.h"
#include "run/suite.h"

namespace korvel {

namespace run_one_detail {

Json not_run_cue(std::string_view keyword, std::string_view text) {
  return Json{{"kw", keyword}, {"text", text}, {"ok", nullptr}, {"evidence", "not run"}};
}

bool editor_owning(const std::vector<std::string>& step_texts) {
  for (const std::string& t : step_texts) {
    if (t.find("editor is opened and closed") != std::string::npos || t.find("Korvel is open") != std::string::npos)
      return true;
  }
  return false;
}

std::string result_line(const Json& result) { return "@@korvel-result " + json_compact(result) + "\n"; }

}  // namespace run_one_detail

namespace {

Json chosen_class_json(const rig::World& world) {
  const auto* chosen = world.chosen_class();
  if (!chosen) return nullptr;
  return korvel::class_json(AudioClass{chosen->id, chosen->name, chosen->vendor, chosen->version});
}

// The filming pass's extras for one step: the editor's pictures and the step's sound, written into
// the picture folder. Write errors skip the file.
struct Filming {
  std::filesystem::path folder;
  std::string feature;
  std::size_t scenario = 0;
  bool view_open = false;
  std::optional<std::string> not_opened;  // why the editor did not open, until a step notes it

  std::string name(std::size_t step, std::string_view suffix) const {
    return fmt::format("{}-{}-{}{}", feature, scenario, step, suffix);
  }

  void open_view_after_load(rig::World& world) {
    const Status opened = world.open_view();
    view_open = opened.ok();
    if (!opened) not_opened = opened.message();
    const std::pair<int, int> size = world.last_editor_size.value_or(std::pair<int, int>{0, 0});
    const std::string log = opened ? fmt::format("opened {}x{}; capture: {}", size.first, size.second,
                                                 world.view_why())
                                   : fmt::format("did not open: {}", opened.message());
    (void)write_file_atomic(folder / fmt::format("{}-{}-view.log", feature, scenario), log);
  }

  // The step's editor pictures, written as its frames; every picture that could not be taken or
  // written is noted under "missed" with why, so that a frame is never lost unseen.
  struct Frames {
    Json written = Json::array();
    Json missed = Json::array();
  };

  // An editor that did not open misses every picture of the scenario: the step that opened it
  // notes that once, with why.
  Frames frames(rig::World& world, std::size_t step) {
    Frames out;
    if (not_opened) out.missed.push_back(Json{{"picture", 0}, {"why", *std::exchange(not_opened, std::nullopt)}});
    if (!view_open) return out;
    const rig::StepPictures pictures = world.take_pictures();
    for (const rig::MissedPicture& m : pictures.missed) out.missed.push_back(Json{{"picture", m.picture}, {"why", m.why}});
    for (std::size_t i = 0; i < pictures.taken.size(); ++i) {
      const std::filesystem::path file = folder / fmt::format("{}-{}-{}-f{:03}.jpg", feature, scenario, step, i);
      if (const Status written = write_file_atomic(file, pictures.taken[i]); written) {
        out.written.push_back(file.string());
      } else {
        out.missed.push_back(Json{{"file", file.string()}, {"why", written.message()}});
      }
    }
    return out;
  }

  // A picture of the host app's page, when the scenario has a test copy open and it gives one.
  Json shot(const rig::World& world, std::size_t step) const {
    const app::App* app = rack_steps::app_of(world);
    if (!app) return nullptr;
    const auto picture = app::shot(app->tulm_port);
    if (!picture) return nullptr;
    const std::filesystem::path file = folder / name(step, ".jpg");
    if (!write_file_atomic(file, *picture)) return nullptr;
    return file.string();
  }

  Json audio(rig::World& world, std::size_t step, const Json& data) const {
    bool rendered = false;
    for (const Json& item : data) rendered = rendered || (item.is_object() && item.value("kind", "") == "render");
    if (!rendered) return nullptr;
    auto wav = world.latest_wav();
    if (!wav) return nullptr;
    const std::filesystem::path file = folder / name(step, ".wav");
    if (!write_file_atomic(file, wav->first)) return nullptr;
    return Json{{"file", file.string()}, {"rate", wav->second}};
  }
};

}  // namespace

void run_one(const Opts& opts, const std::optional<std::string>& wanted_feature,
             std::optional<std::uint64_t> wanted_scenario) {
  // From here on the plug-in's prints go to standard error; the result line goes through `out`.
  platform::ReservedStdout out;

  const FeatureList list =
      features(opts.features ? std::optional<std::filesystem::path>(*opts.features) : std::nullopt, opts.plate.has_value(),
               true);
  const Feature* feature = nullptr;
  std::string feature_id;
  for (const auto& [id, f] : list) {
    if (wanted_feature && id == *wanted_feature) {
      feature = &f;
      feature_id = id;
      break;
    }
  }
  if (!feature) fail("no such feature");
  if (!wanted_scenario || *wanted_scenario >= feature->scenarios.size()) fail("no such scenario");
  const std::size_t scenario_index = static_cast<std::size_t>(*wanted_scenario);
  const Scenario& scenario = feature->scenarios[scenario_index];
  std::optional<rig::Fault> fault;
  if (opts.inject) {
    fault = rig::parse_fault(*opts.inject);
    if (!fault) fail("no such fault");
  }

  rack_steps::give();
  rig::World world(opts.bundle, opts.class_id, fault);
  if (opts.plate) world.plate_folder = std::filesystem::path(*opts.plate);
  world.stress = !group_of(*feature).empty();

  const std::optional<Profile> profile = effective_profile(opts);
  std::optional<std::string> chord = opts.chord;
  if (!chord && profile && profile->chord) chord = profile->chord;
  if (chord) world.chord_notes = rig::parse_chord_lenient(*chord);
  if (profile && profile->cpu_budget) {
    world.cpu_budget = *profile->cpu_budget;
    world.budget_reason = profile->why;
  }

  std::optional<Filming> filming;
  if (const char* shots = std::getenv("KORVEL_VERIFY_SHOTS"); shots && *shots) {
    world.picture_folder = std::filesystem::path(shots);
    world.filming = true;
    // Other filming children may run beside this one: its windows are pictured from their own
    // pixels where the display keeps them, whatever lies over them.
    platform::keep_window_pixels(true);
    filming = Filming{shots, feature_id, scenario_index, false, std::nullopt};
  }
  std::vector<std::string> texts;
  for (const Step& s : scenario.steps) texts.push_back(s.text);
  const bool owns_editor = run_one_detail::editor_owning(texts);

  rig::TelemetryMark mark;
  Json cues = Json::array();
  bool ok = true;
  bool go_on = true;  // false once a step said the rest cannot apply
  // Each step as the plug-in's report shows it, in its format's words.
  const std::string_view target = inspect::target_of(opts.bundle);
  for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
    const Step& step = scenario.steps[i];
    if (!ok || !go_on) {
      cues.push_back(run_one_detail::not_run_cue(step.keyword, report::words_for(step.text, target)));
      continue;
    }
    const auto started = std::chrono::steady_clock::now();
    Result<std::string> answer = steps::run(world, step.text);
    // a fault the host met besides the step's own calls fails the step that found it
    if (answer.ok())
      if (auto fault = world.take_plugin_fault()) answer = error(std::move(*fault));
    const rig::World::StepFinding found = world.take_finding();
    // A failure the scenario declares a warning is no fault a host meets: the scenario goes on.
    const bool warned = !answer.ok() && found.kind && warns_on(*feature, scenario, *found.kind);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // A step boundary: what the plug-in asked of the main thread is served before the next step.
    host::turn();
    Json data = world.telemetry_since(mark);
    if (!data.is_array()) data = Json::array();

    Filming::Frames frames;
    Json audio = nullptr;
    Json shot = nullptr;
    if (filming) {
      if (step.text == "the plug-in is loaded" && !owns_editor)
        filming->open_view_after_load(world);
      frames = filming->frames(world, i);
      shot = filming->shot(world, i);
      audio = filming->audio(world, i, data);
    }

    Json cue{{"kw", step.keyword},
             {"text", report::words_for(step.text, target)},
             {"ok", answer.ok() || warned},
             {"evidence", answer.ok() ? answer.value() : answer.message()},
             {"ms", round_half_away(ms, 0)},
             {"data", std::move(data)},
             {"shot", std::move(shot)},
             {"audio", std::move(audio)},
             {"frames", std::move(frames.written)}};
    if (filming) cue["missed"] = std::move(frames.missed);
    if (warned) cue["verdict"] = std::string(report::verdict_name(report::Verdict::warning));
    if (answer.ok() && found.not_applicable)
      cue["verdict"] = std::string(report::verdict_name(report::Verdict::not_applicable));
    cues.push_back(std::move(cue));
    ok = answer.ok() || warned;
    go_on = !(answer.ok() && found.not_applicable && found.ends);
  }

  Json result{{"ok", ok}, {"cues", std::move(cues)}, {"class", chosen_class_json(world)}};
  // The parent mixes a later class's id into the run id; the first class keeps the bundle's.
  if (world.chosen_class()) result["first_class"] = world.chosen_first();
  out.write(run_one_detail::result_line(result));
  out.close();
  // The instance is released only now, so a crash while it is torn down cannot lose the verdict.
  world.end();
  std::exit(0);
}

}  // namespace korvel
