// The bypass steps: the plug-in's own bypass switch, what it gives back while bypassed, and what
// switching it does to the sound.
#include <cmath>

#include <fmt/format.h>

#include "common/text.h"
#include "features/step_patterns.h"
#include "rig/output_claims.h"
#include "rig/handlers.h"
#include "rig/signal.h"
#include "rig/world.h"

namespace korvel::rig::handlers {

namespace {

constexpr float kToneLevel = 0.25f;      // the rig's test tone's peak
constexpr double kRampSeconds = 0.05;    // how long after a switch a change may still ramp
constexpr const char* kNoBypassWhy = "no bypass parameter: the plug-in declares none";

// The plug-in's bypass switch, kept in the world once found; nothing when it declares none.
const host::ParamInfo* find_bypass(World& world) {
  if (world.bypass) return &*world.bypass;
  if (!world.instance()) return nullptr;
  for (host::ParamInfo& p : world.instance()->parameters()) {
    if (p.bypass) return &world.bypass.emplace(std::move(p));
  }
  return nullptr;
}

Result<std::string> no_bypass(World& world) { return world.not_applicable(kNoBypassWhy, kNoBypassWhy); }

// The rig's input as the plug-in heard it for `n` samples of a render: the test tone, or silence for a
// plug-in with no audio input.
std::vector<float> heard_input(World& world, std::size_t n) {
  std::vector<float> input(n, 0.0f);
  const auto& ins = world.instance()->input_channels();
  if (!ins.empty() && ins[0] > 0) TestTone(world.rate()).fill(input.data(), n, true);
  return input;
}

}  // namespace

Result<std::string> bypass_switched_on(World& world, const Captures&) {
  if (!world.loaded()) return error("the plug-in is not loaded: a Given step is missing");
  const host::ParamInfo* bypass = find_bypass(world);
  if (!bypass) return no_bypass(world);
  world.instance()->set_normalized(bypass->id, bypass->bypassed_value());
  return fmt::format("\"{}\" set to {} (bypassed)", bypass->title, num_text(bypass->bypassed_value()));
}

Result<std::string> output_is_delayed_input(World& world, const Captures& captures) {
  if (!world.bypass) return no_bypass(world);
  auto limit = steps::num(captures, 0);
  if (!limit) return error(limit.message());
  if (!world.latest) return error("nothing has been rendered: a When step is missing");
  const Render& r = *world.latest;
  const std::uint32_t latency = world.latency_samples();
  const std::vector<float> input = heard_input(world, r.left.size());
  const Residual off = residual_from_delayed(r.left, r.right, input, latency);
  const float bound = static_cast<float>(amplitude_of_db(*limit)) * kToneLevel;
  if (off.peak <= bound)
    return fmt::format("bypassed, the output is the input delayed by {} samples (its reported latency), within {} of the input's level",
                       latency, db_text(off.peak / kToneLevel));
  std::string why = fmt::format("bypassed, the output differs from the input delayed by its reported latency of {} samples "
                                "by up to {} of the input's level (at sample {})",
                                latency, db_text(off.peak / kToneLevel), off.at);
  if (latency > 0 && residual_from_delayed(r.left, r.right, input, 0).peak <= bound)
    why += ": it gives the input back undelayed, so a host's delay compensation puts it early";
  return error(why);
}

Result<std::string> rendered_with_bypass_switched(World& world, const Captures& captures) {
  auto seconds = steps::num(captures, 0);
  if (!seconds) return error(seconds.message());
  auto on = steps::num(captures, 1);
  if (!on) return error(on.message());
  auto off = steps::num(captures, 2);
  if (!off) return error(off.message());
  if (!world.loaded()) return error("the plug-in is not loaded: a Given step is missing");
  const host::ParamInfo* bypass = find_bypass(world);
  if (!bypass) return no_bypass(world);
  const std::size_t block = world.block();
  const auto block_at = [&](double t) { return static_cast<std::size_t>(std::llround(t * world.rate() / static_cast<double>(block))); };
  const std::size_t on_block = block_at(*on), off_block = block_at(*off);
  const std::size_t blocks = blocks_for(world.rate(), *seconds, block);
  if (!(on_block < off_block && off_block < blocks))
    return error(fmt::format("the switches at {} s and {} s do not both fall inside {} s, the first before the second",
                             num_text(*on), num_text(*off), num_text(*seconds)));
  const host::Point to_on[] = {{bypass->id, 0, bypass->bypassed_value()}};
  const host::Point to_off[] = {{bypass->id, 0, bypass->processing_value()}};
  auto render = world.render_watched(true, blocks, [&](std::size_t index) {
    if (index == on_block) return std::span<const host::Point>(to_on);
    if (index == off_block) return std::span<const host::Point>(to_off);
    return std::span<const host::Point>();
  });
  if (!render) return error(render.message());
  world.switches = {on_block * block, off_block * block};
  return fmt::format("\"{}\" switched on at sample {} and off at sample {}, peak {}", bypass->title, world.switches[0],
                     world.switches[1], db_text(peak_of(*render)));
}

Result<std::string> no_click_at_switches(World& world, const Captures& captures) {
  if (!world.bypass) return no_bypass(world);
  auto limit = steps::num(captures, 0);
  if (!limit) return error(limit.message());
  if (!world.latest || world.switches.empty()) return error("bypass was not switched during a render: a When step is missing");
  const Render& r = *world.latest;
  const std::size_t after = world.latency_samples() + static_cast<std::size_t>(kRampSeconds * world.rate());
  const ClickRise click = click_rise(r.left, r.right, world.switches, 1, after, 0);
  const float bound = static_cast<float>(amplitude_of_db(*limit));
  std::size_t nearest = world.switches[0];
  for (std::size_t s : world.switches)
    if (s <= click.at) nearest = s;
  if (click.rise > bound) {
    const std::string why = fmt::format(
        "switching bypass clicks: at sample {}, {} samples after the switch, the output changes by {} from one sample to "
        "the next, {} more than its largest change elsewhere ({})",
        click.at, click.at >= nearest ? click.at - nearest : 0, db_text(click.rise + click.elsewhere), db_text(click.rise),
        db_text(click.elsewhere));
    // Where the format asks for a click-free switch, a click breaks its word; elsewhere it is the plug-in's to fix.
    if (world.capabilities().click_free_bypass) return error(why + "; the format asks for a click-free switch");
    return world.finding(std::string(World::kBypassClick), why);
  }
  if (click.rise <= 0)
    return fmt::format("around each switch the output's change from one sample to the next stays within its largest elsewhere ({})",
                       db_text(click.elsewhere));
  return fmt::format("around each switch the output's change from one sample to the next rises {} above its largest elsewhere ({})",
                     db_text(click.rise), db_text(click.elsewhere));
}

}  // namespace korvel::rig::handlers
