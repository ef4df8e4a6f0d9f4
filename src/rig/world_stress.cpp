// The stress cases' side of the world: what real hosts do to a plug-in besides the polite calls
// of the certification suite, each within what the format allows a host to do.
#include <algorithm>
#include <chrono>
#include <atomic>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/realtime.h"
#include "rig/checks.h"
#include "rig/editor.h"
#include "rig/output_faults.h"
#include "rig/random.h"
#include "rig/render_loop.h"
#include "rig/signal.h"
#include "rig/world.h"

namespace korvel::rig {

namespace {

// Drives a loaded plug-in through uneven blocks, re-activation, damaged states, edits during
// processing, dense automation and bus changes, and answers with a render, a summary line or an
// error. The methods share one instance_ and its proc_, with rate_, block_ and position_
// describing the current setup. Those that drive the processor themselves call ensure_running()
// first, advance position_, apply the chosen output fault, then store the result in latest and
// raise render_count_. The state tests need a kept_state_ beforehand, and the bus tests drop proc_
// before they activate a new layout.
constexpr const char* kNotLoaded = "the plug-in is not loaded: a Given step is missing";
constexpr const char* kNoState = "no state was kept: a When step is missing";
constexpr std::size_t kFullEvery = 16;   // every 16th random block is the full size
constexpr std::size_t kFlushEvery = 8;   // a call of no samples after every 8th block
constexpr double kCheckSeconds = 0.05;   // the render after each bad state
// Counted from the start of the concurrent render, so state traffic recurs throughout it without
// filling each pass of the loop.
constexpr auto kSaveEvery = std::chrono::milliseconds(50);
constexpr double kPumpSeconds = 0.01;

// The lengths a kept state is cut to: the first few bytes one by one, then quarters, and one short.
std::vector<std::size_t> cut_lengths(std::size_t size) {
  std::vector<std::size_t> out;
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{5}, std::size_t{7},
                        std::size_t{8}, std::size_t{12}, std::size_t{16}, size / 4, size / 2, size * 3 / 4, size - 1}) {
    // Keeps proper, distinct cuts: 10 bytes give 1, 2, 3, 4, 5, 7, 8 and 9, as 12 and 16 are too
    // long and the quarters 2, 5 and 7 repeat. With a size of 0, size - 1 wraps to a huge number,
    // which n < size drops, so the list is empty.
    if (n > 0 && n < size && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A render with a tone in and a chord held.
RenderPlan plan_of(std::size_t blocks, std::size_t block, double rate, std::span<const std::uint8_t> notes, bool playing) {
  RenderPlan plan;
  plan.blocks = blocks;
  plan.block = block;
  plan.rate = rate;
  plan.chord_notes = notes;
  plan.playing = playing;
  return plan;
}

// "mono→stereo" for the main buses of a layout.
std::string main_buses(const host::BusLayout& layout) {
  // Reads the first bus alone, since index 0 is the main one: an empty list gives "none", and 6
  // channels give "6 channels".
  const auto word = [](const std::vector<int>& buses) {
    if (buses.empty()) return std::string("none");
    const int n = buses[0];
    return n == 1 ? std::string("mono") : n == 2 ? std::string("stereo") : fmt::format("{} channels", n);
  };
  return fmt::format("{}\u2192{}", word(layout.ins), word(layout.outs));
}

// Advances the caller's generator, so successive calls give different bytes while one seed repeats
// the whole series.
host::Bytes random_bytes(std::size_t size, std::uint64_t& x) {
  host::Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(next_unit(x) * 256);
  return out;
}

}  // namespace

// Tells an effect from an instrument by its inputs: the main input bus must have at least one
// channel, and there must be no event input. False when nothing is loaded.
bool World::is_effect() const {
  return instance_ && !instance_->input_channels().empty() && instance_->input_channels()[0] > 0 &&
         !instance_->has_event_input();
}

// Sets processing up at a new block size and rate, restarting a live processor in place or
// starting one if there is none. Unlike try_rate, it passes the block size itself where that
// passes Processor::kMaxFrames, and a refusal is an error here, not an answer.
Status World::reactivate(std::size_t block, double rate) {
  if (block == 0 || block > kMaxBlock) {
    return error(fmt::format("a block of {} samples is outside what the rig renders (1 to {})", block, kMaxBlock));
  }
  if (!instance_) return error(kNotLoaded);
  if (proc_) {
    if (Status restarted = instance_->restart_processing(*proc_, rate, block); !restarted) {
      return error(fmt::format("the plug-in would not run at {} Hz: {}", num_text(rate), restarted.message()));
    }
  } else {
    auto started = instance_->start_processing(rate, block);
    if (!started) return error(fmt::format("the plug-in would not run at {} Hz: {}", num_text(rate), started.message()));
    proc_ = std::move(*started);
  }
  // Written only after the plug-in has accepted, so a refusal leaves the old rate and block on
  // record. The position returns to 0 because the timeline starts over.
  rate_ = rate;
  block_ = block;
  position_ = 0;
  return {};
}

Result<Render> World::render_random_blocks(double seconds, std::uint64_t seed) {
  // proc_ is dereferenced below without a check of its own, so this has to succeed first.
  if (Status running = ensure_running(); !running) return error(running.message());
  const std::size_t max = block_;
  // As many samples as a render of fixed blocks of the same length makes, so the two compare.
  const std::size_t total = blocks_for(rate_, seconds, max) * max;

  std::vector<host::Edit> current;
  for (const host::ParamInfo& p : instance_->parameters()) {
    // These are the values the parameters already have, so the flushes below send edits without
    // asking for a change. The list stops at the most the processor takes.
    if (automatable(p) && current.size() < host::Processor::kMaxParameters)
      current.push_back({p.id, p.value});
  }
  std::vector<host::MidiEvent> note_ons;
  for (std::uint8_t note : chord_notes) note_ons.push_back(host::MidiEvent::note_on(0, note, 100, 0));
  const std::size_t release_at = total * 2 / 3;

  std::uint64_t x = seed_state(seed);
  TestTone tone(rate_);
  std::vector<float> in_left(max), in_right(max), out_left(max), out_right(max);
  Render out;
  out.block_seconds = static_cast<double>(max) / rate_;
  // Reset just before the loop, so that the tally read after it belongs to this render.
  platform::realtime::reset();
  host::Processor& proc = *proc_;
  std::size_t done = 0;
  bool released = false;
  for (std::size_t index = 0; done < total; ++index) {
    // Block 0 is full size, as is every 16th after it; the others draw a length from 1 upwards.
    std::size_t n = index % kFullEvery == 0 ? max : 1 + static_cast<std::size_t>(next_unit(x) * static_cast<double>(max));
    // Caps the draw at the buffers' size and cuts the last block so that the sum is exactly total.
    n = std::min({n, max, total - done});

    out.block_starts.push_back(done);
    std::vector<host::MidiEvent> events;
    if (index == 0) events = note_ons;
    // The release falls inside whichever block crosses two thirds of the render. With total 3072
    // it is due at 2048: a block of 400 starting at 1800 gets it at offset 248. Earlier blocks
    // ended at or before that point, so the subtraction cannot go below zero.
    if (!released && done + n > release_at) {
      events.push_back(host::MidiEvent::all_notes_off(static_cast<std::uint32_t>(release_at - done)));
      released = true;
    }
    tone.fill(in_left.data(), n, true);
    std::copy_n(in_left.begin(), n, in_right.begin());
    // Cleared each time, so a block the plug-in refuses or leaves unwritten is recorded as silence
    // and not as the previous block's sound.
    std::fill(out_left.begin(), out_left.end(), 0.0f);
    std::fill(out_right.begin(), out_right.end(), 0.0f);

    host::Transport transport;
    transport.tempo = 120.0;
    // 120 beats a minute is 2 quarter notes a second, so sample 48000 at 48 kHz is position 2.0. A
    // change of tempo above must change this factor too.
    transport.musical_position = static_cast<double>(position_) / rate_ * 2;
    transport.sample_position = position_;
    transport.rate = rate_;
    transport.valid = true;
    transport.playing = playing;

    const BlockTimer timer;
    const bool accepted = proc.process(std::span<const float>(in_left.data(), n), std::span<const float>(in_right.data(), n),
                                       std::span<float>(out_left.data(), n), std::span<float>(out_right.data(), n), n,
                                       events, transport);
    // Read before the flush, so the time covers the process call alone.
    const double dt = timer.seconds();
    if (!accepted) ++out.refused;
    // Runs after blocks 7, 15, 23 and so on. A refused flush adds to the same count as a refused
    // block, so refused can exceed what the blocks alone account for.
    if (index % kFlushEvery == kFlushEvery - 1 && !proc.flush(current)) ++out.refused;

    out.spent += dt;
    out.slowest = std::max(out.slowest, dt);
    // The share of the block's own duration, in percent: 1 ms spent on 480 samples at 48 kHz,
    // which last 10 ms, is 10. Dividing by n and not max keeps short blocks comparable with full
    // ones.
    out.cost.push_back(static_cast<float>(dt * 100.0 * rate_ / static_cast<double>(n)));
    out.peak.push_back(block_peak(std::span<const float>(out_left.data(), n), std::span<const float>(out_right.data(), n)));
    out.left.insert(out.left.end(), out_left.begin(), out_left.begin() + static_cast<std::ptrdiff_t>(n));
    out.right.insert(out.right.end(), out_right.begin(), out_right.begin() + static_cast<std::ptrdiff_t>(n));
    position_ += static_cast<std::int64_t>(n);
    done += n;
    ++out.blocks;
  }
  platform::realtime::Tally tally = platform::realtime::tally();
  out.realtime.counts = tally.counts;
  out.realtime.sites = std::move(tally.sites);
  out.seconds = static_cast<double>(total) / rate_;
  apply_output_fault(out, fault_, rate_);
  latest = out;
  ++render_count_;
  return out;
}

// Loads each of the plug-in's own presets in turn, renders it, and stops at the first that fails
// to load, refuses a block or yields a non-finite sample. The error names the preset; success
// returns the quoted names in order.
Result<std::vector<std::string>> World::render_presets(double seconds) {
  if (Status running = ensure_running(); !running) return error(running.message());
  std::vector<std::string> names;
  Render joined;
  for (const host::Plugin::OwnPreset& preset : instance_->own_presets()) {
    const std::string name = fmt::format("\"{}\"", preset.name);
    if (Status loaded = instance_->load_own_preset(preset.id); !loaded)
      return error(fmt::format("the preset {} would not load: {}", name, loaded.message()));
    // The local variable hides the member function of the same name, hence the explicit this.
    auto render = this->render(true, true, seconds);
    if (!render) return error(fmt::format("the preset {}: {}", name, render.message()));
    if (auto refused = checks::none_refused(&*render); !refused) return error(fmt::format("the preset {}: {}", name, refused.message()));
    if (auto finite = checks::all_finite(&*render); !finite) return error(fmt::format("the preset {}: {}", name, finite.message()));
    joined.join(*render);
    names.push_back(name);
  }
  // Without presets there is nothing joined, and an empty render must not replace latest.
  if (!names.empty()) latest = std::move(joined);
  return names;
}

// Restores the kept state through a stream that hands over per_read bytes at a time, then returns
// the parameters as they stand. A refusal is reported in taken and not as an error, so the caller
// still gets the parameters to compare.
Result<World::PieceRead> World::restore_in_pieces(std::int32_t per_read, std::uint64_t seed) {
  if (!kept_state_) return error(kNoState);
  if (Status running = ensure_running(); !running) return error(running.message());
  std::uint64_t x = seed_state(seed);
  // Moves the parameters away first: were they still at the kept values, a restore that did
  // nothing would look like one that worked.
  for (const host::ParamInfo& p : instance_->parameters()) {
    if (automatable(p)) instance_->set_normalized(p.id, next_unit(x));
  }
  if (Status settled = settle(); !settled) return error(settled.message());
  PieceRead out;
  out.taken = true;
  // With this fault the restore is skipped while taken stays true, so the scrambled values come
  // back as if the state had been accepted.
  if (fault_ != Fault::state_loss) {
    auto before = instance_->component_state();
    if (!before) return error(fmt::format("the plug-in would not give its state: {}", before.message()));
    out.taken = instance_->set_state(*kept_state_, host::StreamShape{per_read, -1}).ok();
    // A refusal must leave the plug-in as it was, so any difference between the two state dumps
    // means part of the data was applied.
    if (!out.taken) {
      auto after = instance_->component_state();
      if (after && *after != *before)
        out.half_way = fmt::format("its state read {} bytes at a time was refused, yet the plug-in's state changed: it "
                                   "took it half-way ({} bytes before, {} after)",
                                   per_read, before->size(), after->size());
    }
  }
  if (Status settled = settle(); !settled) return error(settled.message());
  auto params = snapshot();
  if (!params) return error(params.message());
  out.params = std::move(*params);
  return out;
}

// Feeds the plug-in a list of damaged or foreign states, checking after each that its state is
// whole and that it still renders. A failed render ends the run at once, while half-taken states
// are counted and reported after the last case.
Result<std::string> World::give_bad_states(std::uint64_t seed) {
  if (!kept_state_) return error(kNoState);
  if (Status running = ensure_running(); !running) return error(running.message());
  auto saved = instance_->component_state();
  if (!saved) return error(fmt::format("the plug-in would not give its state: {}", saved.message()));
  const host::Bytes good = std::move(*saved);

  struct Case {
    std::string name;
    host::Bytes bytes;
    host::StreamShape shape;
    bool controller_too = false;
    bool ends_early = false;  // a part of the good state: taken, it must not leave a part of it
  };
  std::vector<Case> cases;
  cases.push_back({"an empty state", {}, {}, false, true});
  for (std::size_t n : cut_lengths(good.size()))
    cases.push_back({fmt::format("the state cut to {} of {} bytes", n, good.size()),
                     host::Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)), {}, false, true});
  // A plug-in that reads no stream of bytes meets no stream that fails: its host hands the state over whole.
  const bool streams = capabilities().state_streams;
  if (!streams) note(fmt::format("no stream that fails mid-read or mid-write: {}", state_reads().rule));
  for (std::size_t at : {std::size_t{0}, good.size() / 2}) {
    // A failure at or past the end would never be met, so an empty good state adds no such case.
    if (streams && at < good.size())
      cases.push_back({fmt::format("a stream that fails after {} of {} bytes", at, good.size()), good,
                       host::StreamShape{0, static_cast<std::int64_t>(at)}, false, true});
  }
  std::uint64_t x = seed_state(seed);
  for (std::size_t size : {1, 16, 256, 4096})
    cases.push_back({fmt::format("{} random bytes", size), random_bytes(size, x), {}, true});
  if (loaded_module_ && chosen_) {
    // Takes the state of the first other class in the same module: well formed, but meant for a
    // different plug-in. One is enough, so the loop ends there whether or not it could be made.
    for (const host::PluginClass& other : loaded_module_->classes()) {
      if (other.id == chosen_->id) continue;
      auto made = loaded_module_->create(other.id);
      if (!made) break;
      auto state = (*made)->component_state();
      (*made)->end();
      if (state) cases.push_back({fmt::format("the state of {}", other.name), std::move(*state), {}});
      break;
    }
  }

  const auto clean_after = [&](const std::string& what) -> Status {
    auto checked = render(true, true, kCheckSeconds);
    if (!checked) return error(checked.message());
    if (const std::size_t bad = non_finite_count(*checked); bad > 0)
      return error(fmt::format("after {}, {} samples were not finite numbers", what, bad));
    if (checked->refused > 0) return error(fmt::format("after {}, the plug-in refused {} blocks", what, checked->refused));
    return {};
  };

  // A plug-in may answer a state that ends early by resetting itself: what a fresh instance holds.
  std::optional<host::Bytes> fresh;
  // Made on first need and then kept, so a run in which no cut state changes anything creates no
  // extra instance. If none can be made the result stays empty, which compares unequal to any
  // state.
  const auto fresh_state = [&]() -> const std::optional<host::Bytes>& {
    if (!fresh && loaded_module_ && chosen_) {
      if (auto made = loaded_module_->create(chosen_->id)) {
        if (auto state = (*made)->component_state()) fresh = std::move(*state);
        (*made)->end();
      }
    }
    return fresh;
  };

  std::size_t refused = 0, taken = 0, half_ways = 0;
  std::optional<std::string> first_half_way;
  for (const Case& c : cases) {
    // Read anew for each case, since the comparison needs what the plug-in held just before this
    // state and not the bytes of good.
    auto before = instance_->component_state();
    if (!before) return error(fmt::format("before {}: the plug-in would not give its state: {}", c.name, before.message()));
    const bool took = instance_->give_component_state(c.bytes, c.shape);
    if (c.controller_too && capabilities().controller_apart) instance_->give_controller_state(c.bytes);
    if (fault_ == Fault::crash_bad_state && c.bytes.empty()) {
      // The default action, so that the process ends by the signal even where a sanitizer's
      // handler is installed.
      std::signal(SIGSEGV, SIG_DFL);
      std::raise(SIGSEGV);
    }
    auto after = instance_->component_state();
    // One extra byte makes the state read back differ from the one before, which the checks below
    // look for. It stops once a finding is recorded.
    if (fault_ == Fault::half_way_state && c.ends_early && after && !first_half_way) after->push_back(0);
    std::optional<std::string> half_way;
    if (!took) {
      // For a refusal any change of state is a finding, whatever the case. For an accepted one
      // only the cases marked ends_early are judged, since foreign or random data that is taken
      // may rightly change the state.
      ++refused;
      if (after && *after != *before)
        half_way = fmt::format("{} was refused, yet the plug-in's state changed: it took it half-way ({} bytes before, {} after)",
                               c.name, before->size(), after->size());
    } else {
      ++taken;
      // Where the plug-in reads no stream, what its host took of a cut state is a whole document of
      // fewer properties, and LV2 has a plug-in fall back to a default for each one missing: no half-way.
      if (streams && c.ends_early && after && *after != *before && *after != fresh_state())
        half_way = fmt::format("{} was taken half-way: the plug-in answered yes, and its state is neither as it was "
                               "nor a fresh instance's ({} bytes before, {} after)",
                               c.name, before->size(), after->size());
    }
    if (half_way) {
      // Keeps the first description and counts the rest, so the report stays one line with a
      // total.
      if (!first_half_way) first_half_way = std::move(*half_way);
      ++half_ways;
    }
    if (Status clean = clean_after(c.name); !clean) return error(clean.message());
    (void)instance_->give_component_state(good);
  }
  std::size_t saves = 0;
  // The results of these saves are dropped on purpose: what is tested is that the plug-in still
  // renders properly after its writes have failed.
  for (std::size_t at : {std::size_t{0}, good.size() / 2}) {
    if (!streams) break;
    (void)instance_->component_state(host::StreamShape{0, static_cast<std::int64_t>(at)});
    ++saves;
    if (Status clean = clean_after(fmt::format("a save into a stream that fails after {} bytes", at)); !clean)
      return error(clean.message());
  }
  if (first_half_way) {
    return finding(std::string(kDamagedState),
                   half_ways == 1 ? *first_half_way
                                  : fmt::format("{}; {} of {} bad states so", *first_half_way, half_ways, cases.size()));
  }
  if (saves == 0) return fmt::format("{} bad states: {} refused, {} taken", cases.size(), refused, taken);
  return fmt::format("{} bad states: {} refused, {} taken; {} saves into failing streams", cases.size(), refused, taken,
                     saves);
}

// Renders at real time on a second thread while this one edits parameters, saves and restores
// state and pumps the editor. The two threads share the processor and instance, but the render and
// its position are handed over only by the join.
Result<std::string> World::render_while_hosting(double seconds, std::uint64_t seed) {
  if (Status running = ensure_running(); !running) return error(running.message());
  std::vector<std::uint32_t> ids;
  for (const host::ParamInfo& p : instance_->parameters()) {
    if (automatable(p)) ids.push_back(p.id);
  }
  const char* display = std::getenv("DISPLAY");
  // The view is not even tried without a display, and a view that fails to open just leaves the
  // run without an editor.
  const bool editor = display != nullptr && *display != '\0' && open_view().ok();

  RenderPlan plan = plan_of(blocks_for(rate_, seconds, block_), block_, rate_, chord_notes, playing);
  plan.paced = true;  // at real time, as an audio device drives it
  host::Processor& proc = *proc_;
  std::atomic<bool> finished{false};
  Render out;
  // The audio thread works on this copy, so position_ is not touched by two threads; it is written
  // back after the join.
  std::int64_t position = position_;
  std::thread audio([&] {
    out = render_blocks(
        plan, position,
        [&proc](std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
                std::span<float> out_right, std::size_t frames, std::span<const host::MidiEvent> events,
                const host::Transport& transport) {
          return proc.process(in_left, in_right, out_left, out_right, frames, events, transport);
        },
        [] {});
    finished = true;
  });

  // The main thread is the host's UI thread: everything here is a call the format allows on it
  // while the audio thread processes.
  std::uint64_t x = seed_state(seed);
  std::size_t edits = 0, saves = 0, pumps = 0;
  auto next_save = std::chrono::steady_clock::now();
  // Nothing from the thread's start to its join may return early: destroying a std::thread that is
  // still joinable ends the process. A state that cannot be read is therefore just skipped.
  while (!finished.load()) {
    for (std::uint32_t id : ids) {
      const double value = next_unit(x);
      instance_->set_normalized(id, value);
      instance_->edit_as_editor(id, value);
      ++edits;
    }
    if (std::chrono::steady_clock::now() >= next_save) {
      if (auto blob = instance_->state()) {
        (void)instance_->set_state(*blob);
        ++saves;
      }
      // Advances from the due time and not from now, so saves fall due at 0, 50, 100 ms; after a
      // slow one the missed saves follow on the next passes.
      next_save += kSaveEvery;
    }
    if (editor) {
      turn(kPumpSeconds);
      ++pumps;
    } else {
      // Without an editor to pump, this pause keeps the loop from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  audio.join();
  // Comes after the join, so closing the view cannot overlap a process call.
  if (editor) close_editor();

  position_ = position;
  apply_output_fault(out, fault_, rate_);
  latest = out;
  ++render_count_;
  return fmt::format("{} edits and {} state saves and restores while {} blocks rendered; {}", edits, saves, out.blocks,
                     editor ? fmt::format("the editor open, pumped {} times", pumps)
                            : std::string("no editor (no display)"));
}

// Renders with up to four random points per parameter in each block, and records the last value
// each parameter was given, with its display text, for a later comparison.
Result<Render> World::render_automated(double seconds, std::uint64_t seed) {
  if (Status running = ensure_running(); !running) return error(running.message());
  struct Lane {
    host::ParamInfo info;
    double last = 0;
  };
  std::vector<Lane> lanes;
  for (host::ParamInfo& p : instance_->parameters()) {
    if (automatable(p) && lanes.size() < host::Processor::kMaxParameters)
      lanes.push_back({std::move(p), 0.0});
  }
  const RenderPlan plan = plan_of(blocks_for(rate_, seconds, block_), block_, rate_, chord_notes, playing);
  std::vector<host::Point> points;
  // Four is the most a lane adds per block and clear() keeps the capacity, so the callback does
  // not reallocate this list.
  points.reserve(lanes.size() * 4);
  std::uint64_t x = seed_state(seed);
  host::Processor& proc = *proc_;
  Render out = render_blocks(
      plan, position_,
      [&](std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
          std::span<float> out_right, std::size_t frames, std::span<const host::MidiEvent> events,
          const host::Transport& transport) {
        points.clear();
        // At least 1, so that n - 1 below cannot wrap around when a block has no samples.
        const auto n = static_cast<std::uint32_t>(std::max<std::size_t>(frames, 1));
        for (Lane& lane : lanes) {
          std::uint32_t previous = 0;
          // Start, both thirds and the last sample: 512 frames give 0, 170, 341 and 511. In a
          // block of 3 they are 0, 1, 2 and 2, and the repeated 2 is dropped.
          for (std::uint32_t offset : {0u, n / 3, 2 * n / 3, n - 1}) {
            if (offset < previous || (offset == previous && offset != 0)) continue;
            previous = offset;
            double value = next_unit(x);
            // Snaps to a step the parameter has: with a step_count of 4, a draw of 0.6 becomes
            // 2.4, rounds to 2 and is sent as 0.5.
            if (lane.info.step_count > 0)
              value = std::round(value * lane.info.step_count) / static_cast<double>(lane.info.step_count);
            points.push_back({lane.info.id, offset, value});
            lane.last = value;
          }
        }
        const bool accepted = proc.process_points(in_left, in_right, out_left, out_right, frames, events, transport, points);
        // Shown once per block, after processing, with the value of the lane's last point, as that
        // is where the block leaves the parameter.
        for (const Lane& lane : lanes) instance_->show_value(lane.info.id, lane.last);
        return accepted;
      },
      [] {});
  apply_output_fault(out, fault_, rate_);
  // Starts a fresh list, so a plug-in with no automatable parameter yields an empty record and not
  // an older render's.
  automated.emplace();
  for (const Lane& lane : lanes) {
    const std::string display = instance_->text_of_value(lane.info.id, lane.last);
    automated->push_back({lane.info.title, display, lane.last, lane.info.id, false});
  }
  latest = out;
  ++render_count_;
  return out;
}

// Reads the parameters after showing the instance the processor's own state, so they reflect what
// the processor holds. An empty optional means there is no separate controller to compare, which
// is not an error.
Result<std::optional<std::vector<Kept>>> World::params_from_processor() {
  if (!instance_) return error(kNotLoaded);
  if (!capabilities().controller_apart || !instance_->separate_controller()) return std::optional<std::vector<Kept>>();
  auto bytes = instance_->component_state();
  if (!bytes) return error(fmt::format("the plug-in would not give its state: {}", bytes.message()));
  instance_->show_component_state(*bytes);
  auto params = snapshot();
  if (!params) return error(params.message());
  return std::optional<std::vector<Kept>>(std::move(*params));
}

// Offers a main bus width and reports whether the plug-in took it. A refusal of mono or stereo is
// acceptable as long as the layout it chose has an output channel; a refusal of its own default is
// an error.
Result<std::string> World::offer_buses(const std::string& shape) {
  if (!instance_) return error(kNotLoaded);
  host::BusLayout offer = instance_->bus_layout();
  if (shape == "mono" || shape == "stereo") {
    const int main = shape == "mono" ? 1 : 2;
    // Changes the main bus alone and adds none: auxiliary buses keep their width, and a side
    // without buses stays empty.
    if (!offer.ins.empty()) offer.ins[0] = main;
    if (!offer.outs.empty()) offer.outs[0] = main;
  } else if (shape != "default") {
    return error(fmt::format("\"{}\" is not mono, stereo or default", shape));
  }
  // A MIDI effect in the stress group: nothing to offer, and it renders as it is.
  if (stress && offer.ins.empty() && offer.outs.empty()) return not_applicable("no audio bus to offer", "");
  // The old processor goes before the buses change. If activation fails, proc_ stays empty.
  proc_.reset();
  auto activated = instance_->activate_buses(offer, rate_);
  if (!activated) return error(activated.message());
  proc_ = std::move(activated->processor);
  position_ = 0;
  const std::string offered = main_buses(offer), chosen = main_buses(activated->layout);
  if (!activated->taken && shape == "default")
    return error(fmt::format("it refused its own arrangement, {} (setBusArrangements answered no), and reads back {}",
                             offered, chosen));
  if (activated->layout.outs.empty() || activated->layout.outs[0] == 0)
    return error(fmt::format("offered {}, it chose {}: no output channel to render", offered, chosen));
  if (activated->taken) return fmt::format("took {}", offered);
  return fmt::format("refused {}; runs with its own choice, {}", offered, chosen);
}

// Turns the auxiliary buses on and off twice, rendering half a second after each activation, and
// stops at the first refused block or non-finite sample. After a full run they are left off.
Result<std::string> World::switch_aux_buses() {
  if (!instance_) return error(kNotLoaded);
  const host::BusLayout held = instance_->bus_layout();
  // Counts the buses beyond the main one on each side: two inputs and one output make 1. The
  // checks for empty lists keep 0 - 1 from wrapping.
  const std::size_t aux = (held.ins.empty() ? 0 : held.ins.size() - 1) + (held.outs.empty() ? 0 : held.outs.size() - 1);
  if (aux == 0) return std::string("no auxiliary bus: nothing to switch");
  // The second round matters: it covers going from off back to on, which a single on and off would
  // miss.
  for (bool on : {true, false, true, false}) {
    // Each offer starts from the layout held at the beginning, so the rounds differ in aux_on
    // alone.
    host::BusLayout offer = held;
    offer.aux_on = on;
    proc_.reset();
    auto activated = instance_->activate_buses(offer, rate_);
    if (!activated) return error(activated.message());
    proc_ = std::move(activated->processor);
    auto rendered = render(true, true, 0.5);
    if (!rendered) return error(rendered.message());
    const char* state = on ? "on" : "off";
    if (rendered->refused > 0)
      return error(fmt::format("with the auxiliary buses {}, {} of {} blocks were refused", state, rendered->refused,
                               rendered->blocks));
    if (const std::size_t bad = non_finite_count(*rendered); bad > 0)
      return error(fmt::format("with the auxiliary buses {}, {} samples were not finite numbers", state, bad));
  }
  return fmt::format("{} auxiliary bus{} switched on and off twice; every activation rendered cleanly", aux,
                     aux == 1 ? "" : "es");
}

}  // namespace korvel::rig
