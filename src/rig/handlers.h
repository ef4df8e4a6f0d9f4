// The step handlers: one function per entry of the step vocabulary, in table
// order. Each acts on the scenario's World with the texts captured from the
// step line and answers with a note (passed) or a message (failed).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/number.h"
#include "common/result.h"

namespace korvel::rig {
class World;
}

namespace korvel::rig::handlers {

using Captures = std::vector<std::string>;
using Step = Result<std::string> (*)(World& world, const Captures& captures);

// A check that compares something in the world with the limit in the first capture.
template <class Check>
Result<std::string> with_limit(const Captures& captures, Check&& check) {
  auto limit = parse_number(captures.empty() ? std::string_view() : std::string_view(captures[0]));
  if (!limit) return error(limit.message());
  return check(*limit);
}

// Given and When steps.
Result<std::string> loaded(World& world, const Captures& captures);               // 1
Result<std::string> runs_at(World& world, const Captures& captures);              // 2
Result<std::string> randomised(World& world, const Captures& captures);           // 3
Result<std::string> transport(World& world, const Captures& captures);            // 4
Result<std::string> chord(World& world, const Captures& captures);                // 5
Result<std::string> rendered_with_tone(World& world, const Captures& captures);   // 6
Result<std::string> rendered_repeatedly(World& world, const Captures& captures);  // 7
Result<std::string> rendered_silence(World& world, const Captures& captures);     // 8
Result<std::string> render_kept(World& world, const Captures& captures);          // 9
Result<std::string> state_kept(World& world, const Captures& captures);           // 10
Result<std::string> reloaded(World& world, const Captures& captures);             // 11
Result<std::string> state_restored(World& world, const Captures& captures);       // 12
Result<std::string> swept(World& world, const Captures& captures);                // 13
Result<std::string> editor_cycled(World& world, const Captures& captures);        // 14
Result<std::string> validator_run(World& world, const Captures& captures);        // 15

// Then steps.
Result<std::string> validator_clean(World& world, const Captures& captures);        // 16
Result<std::string> loaded_within(World& world, const Captures& captures);          // 17
Result<std::string> all_finite(World& world, const Captures& captures);             // 18
Result<std::string> none_refused(World& world, const Captures& captures);           // 19
Result<std::string> quieter_than(World& world, const Captures& captures);           // 20
Result<std::string> louder_than(World& world, const Captures& captures);            // 21
Result<std::string> differs_by_less(World& world, const Captures& captures);        // 22
Result<std::string> params_as_kept(World& world, const Captures& captures);         // 23
Result<std::string> render_cost_under(World& world, const Captures& captures);      // 24
Result<std::string> best_run_under_budget(World& world, const Captures& captures);  // 25
Result<std::string> steady_under_budget(World& world, const Captures& captures);    // 26
Result<std::string> best_run_under(World& world, const Captures& captures);         // 27
Result<std::string> best_p99_under(World& world, const Captures& captures);         // 28
Result<std::string> steady_under(World& world, const Captures& captures);           // 29
Result<std::string> slowest_under(World& world, const Captures& captures);          // 30
Result<std::string> memory_trend_under(World& world, const Captures& captures);     // 31
Result<std::string> memory_growth_under(World& world, const Captures& captures);    // 32

// The plate and Korvel Rack steps.
Result<std::string> plate_read(World& world, const Captures& captures);      // 33
Result<std::string> plate_checked(World& world, const Captures& captures);   // 34
Result<std::string> plate_mapped(World& world, const Captures& captures);    // 35
Result<std::string> app_open(World& world, const Captures& captures);        // 36
Result<std::string> added_to_rack(World& world, const Captures& captures);   // 37
Result<std::string> plate_bound(World& world, const Captures& captures);     // 38
Result<std::string> knobs_turned(World& world, const Captures& captures);    // 39
Result<std::string> turned_moved(World& world, const Captures& captures);    // 40
Result<std::string> rows_agree(World& world, const Captures& captures);      // 41
Result<std::string> jam_reopened(World& world, const Captures& captures);    // 42
Result<std::string> turned_as_left(World& world, const Captures& captures);  // 43

// The Korvel Rack steps (36 to 43) drive a test copy of the host app, which the rig does not link:
// the room that does (rack_steps/) gives their handlers in the programs that run the plate
// features. Until it has, each of those steps fails saying so.
struct RackSteps {
  Step app_open, added_to_rack, plate_bound, knobs_turned, turned_moved, rows_agree, jam_reopened, turned_as_left;
};
void give_rack_steps(const RackSteps& steps);

// The real-time watch (realtime_step.cpp).
Result<std::string> nothing_blocked(World& world, const Captures& captures);  // 44
Result<std::string> realtime_claim_kept(World& world, const Captures& captures);  // 81

// The stress steps (stress_steps.cpp).
Result<std::string> restored_in_pieces(World& world, const Captures& captures);      // 45
Result<std::string> bad_states_given(World& world, const Captures& captures);        // 46
Result<std::string> still_renders(World& world, const Captures& captures);           // 47
Result<std::string> rendered_random_blocks(World& world, const Captures& captures);  // 48
Result<std::string> effect_differs_by_less(World& world, const Captures& captures);  // 49
Result<std::string> set_up_again(World& world, const Captures& captures);            // 50
Result<std::string> rendered_while_hosting(World& world, const Captures& captures);  // 51
Result<std::string> no_audio_thread_callbacks(World& world, const Captures& captures);  // 52
Result<std::string> rendered_automated(World& world, const Captures& captures);         // 53
Result<std::string> params_at_last_points(World& world, const Captures& captures);      // 54
Result<std::string> offered_buses(World& world, const Captures& captures);              // 55
Result<std::string> aux_switched(World& world, const Captures& captures);               // 56

// Output buffers a host does not clear, and the buses the signal goes to (output_buffer_steps.cpp).
Result<std::string> main_input_alone(World& world, const Captures& captures);      // 57
Result<std::string> outputs_hold(World& world, const Captures& captures);          // 58
Result<std::string> outputs_written_over(World& world, const Captures& captures);  // 59
Result<std::string> last_second_quieter(World& world, const Captures& captures);   // 60
Result<std::string> no_subnormal_output(World& world, const Captures& captures);   // 61

// The plug-in's own presets (stress_steps.cpp).
Result<std::string> presets_rendered(World& world, const Captures& captures);  // 62

// The claims steps (claims_steps.cpp).
Result<std::string> burst_rendered(World& world, const Captures& captures);              // 63
Result<std::string> burst_rendered_with_chord(World& world, const Captures& captures);   // 64
Result<std::string> delay_is_reported_latency(World& world, const Captures& captures);   // 65
Result<std::string> latency_moves_taken(World& world, const Captures& captures);         // 66
Result<std::string> latency_changes_announced(World& world, const Captures& captures);   // 67
Result<std::string> falls_below_within_tail(World& world, const Captures& captures);     // 68
Result<std::string> runs_at_unless_refused(World& world, const Captures& captures);      // 69
Result<std::string> no_dc_offset_above(World& world, const Captures& captures);          // 70

// The plug-in's bypass switch (bypass_steps.cpp).
Result<std::string> bypass_switched_on(World& world, const Captures& captures);             // 71
Result<std::string> output_is_delayed_input(World& world, const Captures& captures);        // 72
Result<std::string> rendered_with_bypass_switched(World& world, const Captures& captures);  // 73
Result<std::string> no_click_at_switches(World& world, const Captures& captures);           // 74

// What the plug-in says of each block: silence marks and sleep (marks_steps.cpp).
Result<std::string> rendered_watched_tone(World& world, const Captures& captures);     // 75
Result<std::string> rendered_watched_silence(World& world, const Captures& captures);  // 76
Result<std::string> marks_hold(World& world, const Captures& captures);                // 77
Result<std::string> silent_after_sleep(World& world, const Captures& captures);        // 78

// Changes placed at a sample inside a block (offset_steps.cpp).
Result<std::string> moved_at_sample(World& world, const Captures& captures);        // 79
Result<std::string> changes_land_in_place(World& world, const Captures& captures);  // 80

}  // namespace korvel::rig::handlers
