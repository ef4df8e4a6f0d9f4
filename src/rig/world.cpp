/*
 * Drives one plug-in instance through loading, processing, rendering and changes of parameters or
 * state, and keeps what each leaves behind. Timed renders, repeated renders and the sweep all pass
 * through render_of, which starts processing when needed, fills a plan from the current settings,
 * runs it block by block and stores the result in latest. randomise and restore_state end with a
 * short silent render, so that the processor receives the change. Counters rise beside the
 * results, and telemetry_since compares them with a mark to tell what is new. An instance must
 * exist before processing starts, and the processor is dropped before its instance ends.
 */
#include "rig/world.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "common/text.h"
#include "host/callback_threads.h"
#include "host/remarks.h"
#include "host/run_loop.h"
#include "platform/realtime.h"
#include "rig/output_faults.h"
#include "rig/random.h"
#include "rig/render_loop.h"
#include "rig/signal.h"

namespace korvel::rig {

namespace {

constexpr const char* kNotLoaded = "the plug-in is not loaded: a Given step is missing";
constexpr std::size_t kMaxFramesHandedOver = 150;
constexpr double kRenderPicturePump = 0.04;  // the run loop's turn before a picture while rendering

// Folds ASCII letters A to Z by hand, independent of the locale; other bytes must match exactly.
// "0aF" equals "0Af", while ids of different lengths never match.
bool same_id_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

World::World(std::filesystem::path bundle, std::optional<std::string> class_choice, std::optional<Fault> fault)
    : bundle_(std::move(bundle)), class_choice_(std::move(class_choice)), fault_(fault) {}

// end() may already have run; it checks for an instance, so a second pass is harmless to the fault
// and log it kept.
World::~World() { end(); }

// The new instance is made beside the old one, so a bundle, class or creation failure returns with
// the old instance and its processor still in place.
Status World::load() {
  const auto start = std::chrono::steady_clock::now();

  // A module loaded earlier is used again, so load_ms then covers just the class listing and the
  // creation.
  std::shared_ptr<const host::Module> module = loaded_module_;
  if (!module) {
    auto loaded = host::load_module(bundle_);
    if (!loaded) return error(fmt::format("the bundle would not load: {}", loaded.message()));
    module = std::move(*loaded);
  }

  const std::vector<host::PluginClass> listed = module->classes();
  class_count_ = listed.size();
  const host::PluginClass* choice = nullptr;
  for (const host::PluginClass& info : listed) {
    // Without a class choice the first listed class matches at once.
    if (!class_choice_ || same_id_ignoring_case(info.id, *class_choice_)) {
      choice = &info;
      break;
    }
  }
  // An empty list falls through to the plainer message below, even when a class was asked for.
  if (choice == nullptr && class_choice_ && !listed.empty()) {
    // Named an id the bundle does not have: list the ones it has, for the maker to copy.
    std::string known;
    for (const host::PluginClass& info : listed) known += fmt::format("{}{} ({})", known.empty() ? "" : ", ", info.id, info.name);
    return error(fmt::format("the bundle has no audio class {}; its audio classes: {}", *class_choice_, known));
  }
  if (choice == nullptr) return error("the bundle has no audio class to test");

  auto made = module->create(choice->id);
  if (!made) return error(fmt::format("the plug-in would not be created: {}", made.message()));
  // Taken before the previous instance is ended, so its teardown does not count as load time.
  load_ms = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000;

  loaded_module_ = std::move(module);
  // Copied, because choice points into the local list.
  chosen_ = *choice;
  chosen_first_ = choice == &listed.front();
  std::unique_ptr<host::Plugin> previous = std::move(instance_);
  instance_ = std::move(*made);
  // The processor came from the previous instance and so goes first, before that instance is ended
  // and destroyed. With proc_ empty, the next render starts processing again through
  // ensure_running.
  proc_.reset();
  if (previous) previous->end();
  previous.reset();
  position_ = 0;
  return {};
}

// The block size is checked here, but whether a rate is acceptable is left to the plug-in's
// answer.
Status World::run_at(std::size_t block, double rate) {
  if (block == 0 || block > kMaxBlock) {
    return error(fmt::format("a block of {} samples is outside what the rig renders (1 to {})", block, kMaxBlock));
  }
  if (!instance_) return error(kNotLoaded);
  if (proc_) {
    // The plug-in is set up for the processor's maximum frames, not for block; block_ just sets
    // how long the rendered blocks are.
    if (Status restarted = instance_->restart_processing(*proc_, rate, host::Processor::kMaxFrames); !restarted) {
      return error(fmt::format("the plug-in would not run at {} Hz: {}", num_text(rate), restarted.message()));
    }
  } else {
    auto started = instance_->start_processing(rate, host::Processor::kMaxFrames);
    if (!started) return error(fmt::format("the plug-in would not run at {} Hz: {}", num_text(rate), started.message()));
    proc_ = std::move(*started);
  }
  // Reached on success alone: after a refusal rate_ and block_ still hold the last accepted pair.
  rate_ = rate;
  block_ = block;
  return {};
}

Status World::reload() {
  const double rate = rate_;
  const std::size_t block = block_;
  // Read before end(), which closes the editor.
  const bool had_editor = editor_open();
  end();
  // The old instance is already gone here, so unlike a plain load() a failure leaves nothing
  // loaded.
  if (Status loaded = load(); !loaded) return loaded;
  if (Status running = run_at(block, rate); !running) return running;
  if (had_editor) (void)open_view();  // a failure to reopen the editor is not the reload's
  return {};
}

// Works from the outside in: the editor, then the processor, then the instance they belong to.
void World::end() {
  close_editor();
  proc_.reset();
  if (instance_) {
    instance_->end();
    // Asked after the instance's end(), so a fault met while ending is caught too. The first
    // unreported fault is kept; a later one is taken and dropped.
    if (auto fault = instance_->take_fault(); fault && !ended_fault_) ended_fault_ = std::move(fault);
  }
  // Must come before the reset, since take_log reads from the instance.
  take_log();
  instance_.reset();
  host::end_modules();
}

Result<std::vector<Kept>> World::snapshot() {
  if (!instance_) return error(kNotLoaded);
  std::vector<Kept> kept;
  for (const host::ParamInfo& p : instance_->parameters()) {
    kept.push_back({p.title, p.display, p.value, p.id, read_only(p)});
  }
  return kept;
}

// Starts processing lazily at the last accepted rate and block size, 48000 Hz and 512 samples at
// first. Without an instance, run_at's error comes back.
Status World::ensure_running() {
  if (proc_) return {};
  return run_at(block_, rate_);
}

void World::after_block() {
  // What the plug-in asked of the main thread while it renders (a render runs on the main thread).
  host::turn_if_due();
  if (!filming || !editor_open()) return;
  // Counts blocks from 0, so the first filmed block is pictured, then every picture_interval_
  // blocks. A picture that fails still uses up its turn.
  const std::uint64_t before = picture_counter_++;
  // A picture while rendering lets the editor catch up for half as long as a still one.
  if (before % picture_interval_ == 0) {
    if (auto picture = picture_after(kRenderPicturePump)) frames.push_back(std::move(*picture));
  }
}

Result<Render> World::render_of(bool tone, bool chord, std::size_t blocks, std::span<const float> signal,
                                std::optional<std::size_t> release) {
  if (Status running = ensure_running(); !running) return error(running.message());
  // Aims at ten pictures per second of audio: 48000 / 512 / 10 = 9.375 gives every 9th block. A
  // rate of 5000 with blocks of 1024 rounds to 0, and the floor of 1 keeps after_block from
  // dividing by zero.
  picture_interval_ = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::max(0.0, round_half_away(rate_ / static_cast<double>(block_) / 10))));

  RenderPlan plan;
  plan.tone = tone;
  plan.chord = chord;
  plan.blocks = blocks;
  plan.block = block_;
  plan.rate = rate_;
  plan.chord_notes = chord_notes;
  plan.playing = playing;
  plan.slow = fault_ == Fault::slow;
  plan.paced = !instance_->live_claim().empty();
  plan.pattern = output_pattern;
  plan.adds = fault_ == Fault::adds_into_output;
  plan.signal = signal;
  plan.release = release;
  // Hands over the last block of the previous render when both channels are long enough. The spans
  // point into latest, which therefore must not be replaced until render_blocks has returned.
  if (latest && latest->left.size() >= block_ && latest->right.size() >= block_) {
    plan.carried_left = std::span<const float>(latest->left).last(block_);
    plan.carried_right = std::span<const float>(latest->right).last(block_);
  }
  host::Processor& proc = *proc_;
  proc.set_input_feed(input_feed);
  Render out = render_blocks(
      plan, position_,
      [&proc](std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
              std::span<float> out_right, std::size_t frames, std::span<const host::MidiEvent> events,
              const host::Transport& transport) {
        return proc.process(in_left, in_right, out_left, out_right, frames, events, transport);
      },
      [this] { after_block(); });
  // Applied before the result is stored, so latest and the returned render carry the same fault.
  apply_output_fault(out, fault_, rate_);

  latest = out;
  ++render_count_;
  return out;
}

Result<Render> World::render(bool tone, bool chord, double seconds) {
  return render_of(tone, chord, blocks_for(rate_, seconds, block_));
}

Result<Render> World::render_repeated(bool tone, bool chord, std::size_t count, double seconds) {
  runs.clear();
  // Also guarantees that last is set when it is dereferenced at the end.
  if (count == 0) return error("a render needs at least one run");
  std::optional<Render> last;
  for (std::size_t i = 0; i < count; ++i) {
    auto made = render(tone, chord, seconds);
    if (!made) return made;
    // Measured before the render is moved from. If a later run fails, runs keeps the costs of the
    // earlier ones.
    runs.push_back(steady(*made));
    last = std::move(*made);
  }
  return std::move(*last);
}

std::optional<std::pair<std::string, double>> World::latest_wav() const {
  if (!latest) return std::nullopt;
  return std::make_pair(wav_image(*latest, rate_), rate_);
}

// A short silent render that hands the processor the queued parameter changes; it leaves the
// latest render and the render count as they were.
Status World::settle() {
  std::optional<Render> aside = std::move(latest);
  // A moved-from optional still counts as holding a value, so it is emptied explicitly; the silent
  // render then starts with nothing carried over.
  latest.reset();
  const std::uint64_t count = render_count_;
  auto settled = render(false, false, 0.1);
  if (!settled) return error(settled.message());
  latest = std::move(aside);
  // With the count put back, telemetry_since does not report this render.
  render_count_ = count;
  return {};
}

Result<std::size_t> World::randomise(std::uint64_t seed) {
  if (Status running = ensure_running(); !running) return error(running.message());
  const std::vector<host::ParamInfo> listed = instance_->parameters();
  std::vector<std::uint32_t> ids;
  for (const host::ParamInfo& p : listed) {
    if (automatable(p)) ids.push_back(p.id);
  }
  // Noted before settling, so the "params" item appears even when the silent render fails.
  randomised_ = std::make_pair(listed.size(), ids.size());
  ++randomise_count_;

  // One generator is drawn from in listing order, so a seed gives the same values as long as the
  // plug-in lists the same parameters.
  std::uint64_t x = seed_state(seed);
  for (std::uint32_t id : ids) instance_->set_normalized(id, next_unit(x));
  if (Status settled = settle(); !settled) return error(settled.message());
  return ids.size();
}

Result<std::size_t> World::sweep() {
  if (Status running = ensure_running(); !running) return error(running.message());
  // Values are read before anything moves, so the third stop of each parameter is where it began.
  std::vector<std::pair<std::uint32_t, double>> noted;
  for (const host::ParamInfo& p : instance_->parameters()) {
    if (automatable(p)) noted.emplace_back(p.id, p.value);
  }
  swept_count_ = noted.size();
  if (noted.empty()) {
    // Emptied so that an older render is not taken for the sweep's.
    latest.reset();
    return std::size_t{0};
  }

  Render joined;
  for (const auto& [id, value] : noted) {
    // Three stops of two blocks each: 4 parameters make 12 renders, or 24 blocks, joined in order.
    for (double to : {0.0, 1.0, value}) {
      instance_->set_normalized(id, to);
      auto moved = render_of(true, true, 2);
      if (!moved) return error(moved.message());
      joined.join(*moved);
    }
  }
  // Each render_of left its own two blocks in latest; the joined render takes their place and
  // counts as one more.
  latest = std::move(joined);
  ++render_count_;
  return noted.size();
}

Status World::keep_state() {
  if (!instance_) return error(kNotLoaded);
  auto blob = instance_->state();
  if (!blob) return error(fmt::format("the plug-in would not give its state: {}", blob.message()));
  // Replaced once a new blob has arrived, so a refusal leaves the earlier state kept.
  kept_state_ = std::move(*blob);
  auto params = snapshot();
  if (!params) return error(params.message());
  kept_params = std::move(*params);
  return {};
}

Status World::restore_state() {
  if (!kept_state_) return error("no state was kept: a When step is missing");
  // Under the state_loss fault the state is not handed over, yet the rest runs as usual, so the
  // call can still succeed with the plug-in's values unrestored. A missing instance is then
  // reported by settle().
  if (fault_ != Fault::state_loss) {
    if (!instance_) return error(kNotLoaded);
    const host::Bytes copy = *kept_state_;
    if (Status taken = instance_->set_state(copy); !taken) {
      return error(fmt::format("the plug-in would not take its state: {}", taken.message()));
    }
  }
  return settle();
}

std::vector<std::string> World::take_frames() {
  std::vector<std::string> out;
  if (frames.size() <= kMaxFramesHandedOver) {
    out = std::move(frames);
  } else {
    out.reserve(kMaxFramesHandedOver);
    // Picks evenly by integer division: of 300 pictures it takes 0, 2, 4 up to 298. With more than
    // 150 the step exceeds 1, so no index repeats and no picture is moved from twice.
    for (std::size_t i = 0; i < kMaxFramesHandedOver; ++i) out.push_back(std::move(frames[i * frames.size() / kMaxFramesHandedOver]));
  }
  frames.clear();
  // The next filmed block is pictured at once.
  picture_counter_ = 0;
  return out;
}

void World::store_validator_outcome(Json outcome) {
  validator_outcome_ = std::move(outcome);
  ++validator_runs_;
}

// Several renders since the mark give one item, for the latest. The mark advances even when there
// is no result to show, as after an empty sweep.
Json World::telemetry_since(TelemetryMark& mark) const {
  Json items = Json::array();
  if (render_count_ != mark.renders) {
    if (latest) items.push_back(render_item(*latest, rate_, block_, runs));
    // Only an executable that watches the audio thread has anything to say about it.
    if (latest && platform::realtime::installed()) items.push_back(realtime_item(*latest));
    mark.renders = render_count_;
  }
  if (randomise_count_ != mark.randomisations) {
    if (randomised_) items.push_back(params_item(randomised_->first, randomised_->second));
    mark.randomisations = randomise_count_;
  }
  if (validator_runs_ != mark.validator_runs) {
    if (validator_outcome_) items.push_back(*validator_outcome_);
    mark.validator_runs = validator_runs_;
  }
  // Only a plug-in that called its host from the audio thread has this item.
  if (const host::CallbackTally calls = host::audio_thread_callbacks(); calls.count != mark.callbacks) {
    items.push_back(Json{{"finding", host::callback_finding(calls)}, {"kind", "callbacks"}});
    mark.callbacks = calls.count;
  }
  if (editor_cycle_runs != mark.editor_cycles) {
    items.push_back(memory_item(memory, memory_trend, memory_growth));
    mark.editor_cycles = editor_cycle_runs;
  }
  take_log();
  if (!log_.lines.empty() || log_.lost > 0) {
    items.push_back(Json{{"kind", "log"}, {"lines", log_.lines}, {"lost", log_.lost}});
    // Log lines are cleared once reported, not tracked by the mark, so a second mark would not see
    // them.
    log_ = {};
  }
  // Notes stay in the list and the mark is an index into it: with 5 notes and a mark at 3, those
  // at 3 and 4 are sent.
  for (; mark.notes < notes_.size(); ++mark.notes) items.push_back(Json{{"kind", "note"}, {"text", notes_[mark.notes]}});
  const std::vector<std::string> remarks = host::remarks();
  for (; mark.remarks < remarks.size(); ++mark.remarks)
    items.push_back(Json{{"kind", "note"}, {"text", remarks[mark.remarks]}});
  return items;
}

void World::take_log() const {
  // Lines that end() took from an earlier instance stay in log_ until reported.
  if (!instance_) return;
  host::Plugin::LogLines taken = instance_->take_log();
  // at most kLogLines lines a step are kept, the first ones; the rest are counted as lost
  for (std::string& line : taken.lines) {
    // With 200 lines held and 100 arriving, 56 are kept and 44 counted as lost, besides those the
    // plug-in's own log reports lost.
    if (log_.lines.size() < kLogLines) log_.lines.push_back(std::move(line));
    else ++log_.lost;
  }
  log_.lost += taken.lost;
}

void World::note(std::string text) { notes_.push_back(std::move(text)); }

Result<std::string> World::finding(std::string kind, std::string message) {
  // The error carries the message alone; the kind waits in finding_ until take_finding collects
  // it.
  finding_.kind = std::move(kind);
  return error(std::move(message));
}

Result<std::string> World::not_applicable(std::string why, std::string failure) {
  // Outside the stress group this is a plain failure and finding_ stays untouched.
  if (!stress) return error(std::move(failure));
  finding_.not_applicable = true;
  return why;
}

Result<std::string> World::not_applicable_from_here(std::string why, std::string failure) {
  auto answer = not_applicable(std::move(why), std::move(failure));
  // Set on a pass alone, so a failure does not also ask for the remaining steps to be skipped.
  if (answer.ok()) finding_.ends = true;
  return answer;
}

Result<std::string> World::not_applicable_anywhere(std::string why) {
  finding_.not_applicable = true;
  return why;
}

bool World::has_audio_output() {
  const host::BusLayout layout = instance_->bus_layout();
  return std::any_of(layout.outs.begin(), layout.outs.end(), [](int channels) { return channels > 0; });
}

World::StepFinding World::take_finding() { return std::exchange(finding_, {}); }

std::optional<std::string> World::take_plugin_fault() {
  // An ended instance's fault goes first; one from the current instance waits for the next call.
  if (ended_fault_) return std::exchange(ended_fault_, std::nullopt);
  return instance_ ? instance_->take_fault() : std::nullopt;
}

}  // namespace korvel::rig
