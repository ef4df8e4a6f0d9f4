#include "rig/step_table.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "rig/handlers.h"

namespace korvel::steps {

namespace {

// Whether a step must run with no other scenario child of the check alive (see Entry::alone).
constexpr bool kAlone = true;
constexpr bool kShared = false;
// The part of a core a step that mostly waits holds (see Entry::share); a step that computes holds 1.
constexpr double kWaits = 0.125;

const std::array<Entry, 81> kTable = {{
    // 1
    {"the plug-in is loaded",
     "Loads the bundle, picks the class under test and makes an instance.",
     rig::handlers::loaded, kShared},
    // 2
    {"it runs at {} Hz with {}-sample blocks",
     "Sets the sample rate and the block size.",
     rig::handlers::runs_at, kShared},
    // 3
    {"every automatable parameter is set to a random value with seed {}",
     "Sets every parameter a host may automate to a seeded random value. With none, it fails; in the stress group it passes with \"nothing to set\".",
     rig::handlers::randomised, kShared},
    // 4
    {"the transport is {}",
     "Sets whether the host's transport is playing or stopped while audio is rendered.",
     rig::handlers::transport, kShared},
    // 5
    {"the chord is {}",
     "Sets the MIDI notes a chord-held render holds, as note numbers separated by commas (60,64,67).",
     rig::handlers::chord, kShared},
    // 6
    {"{} seconds are rendered with a tone in and a chord held",
     "Renders audio with a 220 Hz tone at the input and four notes held for the first two thirds.",
     rig::handlers::rendered_with_tone, kShared},
    // 7
    {"{} seconds are rendered {} times with a tone in and a chord held",
     "Renders the same audio several times, one after another, noting each run's cost.",
     rig::handlers::rendered_repeatedly, kShared},
    // 8
    {"{} seconds of silence are rendered",
     "Renders audio with silence at the input and no notes.",
     rig::handlers::rendered_silence, kShared},
    // 9
    {"the render is kept as \"{}\"",
     "Keeps the latest render under a name, to compare a later one with.",
     rig::handlers::render_kept, kShared},
    // 10
    {"the state is kept",
     "Asks the plug-in for its state and notes every parameter's value.",
     rig::handlers::state_kept, kShared},
    // 11
    {"the plug-in is ended and loaded again",
     "Ends the instance and makes a new one, as a host does when a project is reopened.",
     rig::handlers::reloaded, kShared},
    // 12
    {"the kept state is restored",
     "Gives the plug-in the state that was kept.",
     rig::handlers::state_restored, kShared},
    // 13
    {"every automatable parameter is taken to both ends while audio runs",
     "Takes each automatable parameter to its minimum, its maximum and back, rendering between each move. With none, it fails; in the stress group it is not applicable (\"nothing to sweep\").",
     rig::handlers::swept, kShared},
    // 14
    {"the editor is opened and closed {} times",
     "Opens and closes the plug-in's own editor that many times.",
     rig::handlers::editor_cycled, kShared, kWaits},
    // 15
    {"the VST3 format validator is run",
     "Runs Steinberg's validator on the bundle when it is installed (KORVEL_VST3_VALIDATOR or PATH), else the checks built into this binary: layout, the ELF executable (Contents/x86_64-linux/<name>.so), its exported entry points, moduleinfo.json, class factory.",
     rig::handlers::validator_run, kShared},
    // 16
    {"the format validator reports no errors",
     "Checks the format validator found no error; each failed check is named.",
     rig::handlers::validator_clean, kShared},
    // 17
    {"it loaded in under {} seconds",
     "Checks the time from the bundle to a made instance.",
     rig::handlers::loaded_within, kAlone},
    // 18
    {"every sample is a finite number",
     "Checks the latest render holds no NaN and no infinity.",
     rig::handlers::all_finite, kShared},
    // 19
    {"no block was refused",
     "Checks the plug-in answered every block of the latest render without an error.",
     rig::handlers::none_refused, kShared},
    // 20
    {"the output is quieter than {} dB",
     "Checks the peak of the latest render.",
     rig::handlers::quieter_than, kShared},
    // 21
    {"the output is louder than {} dB",
     "Checks the latest render is not silent.",
     rig::handlers::louder_than, kShared},
    // 22
    {"the render differs from \"{}\" by less than {} dB",
     "Compares the latest render with a kept one, sample by sample.",
     rig::handlers::differs_by_less, kShared},
    // 23
    {"every parameter reads the value it had, within {}",
     "Compares every parameter with the value noted when the state was kept. A value that moved by more than the tolerance still passes when the plug-in words it the same, since that is what a person sees. In the stress group, a plug-in with no parameter passes with \"nothing to compare\".",
     rig::handlers::params_as_kept, kShared},
    // 24
    {"the render cost less than {} % of real time",
     "Checks the time the plug-in spent on the latest render against the audio it made.",
     rig::handlers::render_cost_under, kAlone},
    // 25
    {"the best run's steady cost was under the CPU budget",
     "Like the steady-cost check, against the CPU budget: 10 % of real time unless the plug-in's profile raises it (profiles.json, with its reason).",
     rig::handlers::best_run_under_budget, kAlone},
    // 26
    {"the steady cost was under the CPU budget",
     "Checks the latest render's median cost after a half-second warm-up against the CPU budget (10 % unless the plug-in's profile raises it).",
     rig::handlers::steady_under_budget, kAlone},
    // 27
    {"the best run's steady cost was under {} % of real time",
     "Takes each run's median cost after a half-second warm-up, and checks the best run: outside load only adds cost, so the best run is the plug-in's own.",
     rig::handlers::best_run_under, kAlone},
    // 28
    {"the best run's 99th-percentile block took under {} % of its length",
     "Checks the block that only one in a hundred is slower than, in the best run: a block over 100 % is a dropout in a real host.",
     rig::handlers::best_p99_under, kAlone},
    // 29
    {"the steady cost was under {} % of real time",
     "Checks the latest render's median cost after a half-second warm-up.",
     rig::handlers::steady_under, kAlone},
    // 30
    {"no block took longer than {} % of its own length",
     "Checks the slowest block of the latest render.",
     rig::handlers::slowest_under, kAlone},
    // 31
    {"the memory trend was under {} MB per cycle",
     "Checks the fitted trend of the process's memory over the second half of the editor cycles, per open and close. The first half is warm-up.",
     rig::handlers::memory_trend_under, kShared},
    // 32
    {"memory grew by less than {} MB over the second half",
     "Checks how much the process grew over the second half of the editor cycles; the first half is warm-up.",
     rig::handlers::memory_growth_under, kShared},
    // 33
    {"the plate folder is read",
     "Finds the plate folder under test by the rule Korvel finds a plug-in's plate with.",
     rig::handlers::plate_read, kShared},
    // 34
    {"the plate passes the plate check",
     "Checks the plate file's own rules: format, kit, a safe drawing, at most 16 controls.",
     rig::handlers::plate_checked, kShared},
    // 35
    {"every plate control maps to a parameter of the plug-in",
     "Joins each control of the plate to a parameter the plug-in really lists.",
     rig::handlers::plate_mapped, kShared},
    // 36
    {"Korvel is open on a private jam",
     "Opens a private copy of Korvel with its own jam and settings, and puts Tulm's page agent in it.",
     rig::handlers::app_open, kAlone, kWaits},
    // 37
    {"the plug-in is added to the rack",
     "Adds the plug-in to the rack as a module, over Korvel's Loom socket.",
     rig::handlers::added_to_rack, kShared, kWaits},
    // 38
    {"its plate is bound with at least {} knobs",
     "Checks Korvel found the plate and bound its controls to the plug-in's parameters.",
     rig::handlers::plate_bound, kShared, kWaits},
    // 39
    {"every plate knob is turned by {} towards its far end",
     "Drags each knob on the plate with pointer events, as a hand does, by that share of its travel.",
     rig::handlers::knobs_turned, kShared, kWaits},
    // 40
    {"every turned parameter has moved by at least {}",
     "Checks the plug-in's own value for each turned knob's parameter changed.",
     rig::handlers::turned_moved, kShared, kWaits},
    // 41
    {"every knob row agrees with the plug-in within {}",
     "Compares the rack's own value for each knob with the plug-in's value for its parameter.",
     rig::handlers::rows_agree, kShared, kWaits},
    // 42
    {"the jam is left and opened again",
     "Switches to another jam, which writes this one, then opens it again from its file.",
     rig::handlers::jam_reopened, kShared, kWaits},
    // 43
    {"every turned parameter reads the value it had, within {}",
     "Compares the plug-in's value for each turned knob's parameter with its value before the jam was left.",
     rig::handlers::turned_as_left, kShared, kWaits},
    // 44
    {"nothing was allocated, locked or blocked while audio ran",
     "Checks the plug-in's process calls in the latest render made no heap allocation or release, lock or condition wait, sleep, or blocking file or process call; a failure counts them and names the first call site.",
     rig::handlers::nothing_blocked, kShared},
    // 45
    {"the kept state read {} bytes at a time restores every parameter, within {}",
     "For each byte count (1,3,7): moves every automatable parameter away, restores the kept state through streams that hand over that many bytes a read, and compares every parameter with the value noted when the state was kept. A VST3 host hands a state over whole, so what the plug-in makes of it (refused or taken) is a note on the scenario, never a failure; a refusal that changes the plug-in's state fails, or warns where the scenario is tagged @warning:state-in-pieces. A CLAP host may hand a state over a few bytes a read, so there a refusal, or parameters read otherwise, fails. An LV2 host hands a state over whole, through lilv's state calls, with no stream to read in pieces, so there the step is not applicable.",
     rig::handlers::restored_in_pieces, kShared},
    // 46
    {"bad states are given to the plug-in with seed {}",
     "Gives the plug-in the states a damaged or foreign project holds: empty, the kept state cut short, streams that fail mid-read, random bytes, another class's state; and saves into streams that fail mid-write. A refused state must leave the plug-in's own state as it was; one that ends early or fails and is taken must leave it as it was or as a fresh instance's, never between (a failure of the kind damaged-state, which warns where the scenario is tagged @warning:damaged-state, once every state was given); after each, the output must stay finite. An LV2 host hands a state over whole, through lilv's state calls, so there no stream fails mid-read or mid-write, and a state cut short that still parses is one of fewer properties, which the plug-in takes by LV2's rule.",
     rig::handlers::bad_states_given, kShared},
    // 47
    {"the plug-in still renders cleanly",
     "Renders a second with a tone in and a chord held, and checks no block was refused and every sample is a finite number.",
     rig::handlers::still_renders, kShared},
    // 48
    {"{} seconds are rendered in blocks of random length with seed {}",
     "Renders with a tone in and a chord held in blocks of seeded random length from 1 sample to the block size, within one activation, with a call of no samples carrying the parameters' values after every eighth block.",
     rig::handlers::rendered_random_blocks, kShared},
    // 49
    {"an effect's render differs from \"{}\" by less than {} dB",
     "For a plain effect (audio in, no note input), compares the latest render with a kept one, sample by sample; an instrument passes uncompared. A failure names the first sample over the limit and where it falls in its block of the latest render. Where a control holds for a whole call of the plug-in (LV2), a render in blocks of random length whose difference ends in its first half is a failure of the kind settling-controls, which warns where the scenario is tagged @warning:settling-controls.",
     rig::handlers::effect_differs_by_less, kShared},
    // 50
    {"it is set up again at {} Hz with {}-sample blocks at most",
     "Deactivates the same instance, sets it up at the rate with that largest block, and activates it again, as a host does when the audio device changes.",
     rig::handlers::set_up_again, kShared},
    // 51
    {"{} seconds are rendered on an audio thread while the host edits parameters and saves the state",
     "Renders on an audio thread of its own at real-time pace while the main thread, as a host's UI thread, sets parameters through the controller and the component handler, saves and restores the state every 50 ms, and keeps the editor open when there is a display.",
     rig::handlers::rendered_while_hosting, kShared},
    // 52
    {"no host callback came from the audio thread",
     "Checks the plug-in made none of its calls to the host (performEdit, beginEdit, endEdit, restartComponent, setDirty, the run loop's timers and event handlers) from inside a process call; a failure counts them and names the first call site.",
     rig::handlers::no_audio_thread_callbacks, kShared},
    // 53
    {"{} seconds are rendered with every automatable parameter moved at several points per block with seed {}",
     "Renders with a tone in and a chord held, giving every automatable parameter points at the first sample, a third, two thirds and the last sample of each block, and telling the controller where each was left. With none to automate, it fails; in the stress group it is not applicable (\"nothing to automate\").",
     rig::handlers::rendered_automated, kShared},
    // 54
    {"every parameter reads its last automation point, within {}",
     "Compares every automated parameter with its last point: as the controller reads it, and as the processor's own state holds it (handed to a separate controller).",
     rig::handlers::params_at_last_points, kShared},
    // 55
    {"the plug-in is offered {} buses",
     "Re-activates the plug-in offering mono, stereo or its default (its own) main buses; a refused offer is answered by reading back what it chose, and the plug-in runs with that. Refusing its own arrangement fails, with the answers. In the stress group, for a plug-in with no audio bus it is not applicable (\"no audio bus to offer\").",
     rig::handlers::offered_buses, kShared},
    // 56
    {"its auxiliary buses are switched on and off between activations",
     "Switches every auxiliary (side-chain) bus on and off, twice, re-activating between, and renders half a second cleanly after each.",
     rig::handlers::aux_switched, kShared},
    // 57
    {"the signal goes to the main input alone",
     "Feeds the renders' signal to the plug-in's main input only; every other input (a side-chain) reads silence. Without it, every input hears the signal.",
     rig::handlers::main_input_alone, kShared},
    // 58
    {"the output buffers hold {} before each block",
     "Hands the plug-in output buffers holding zeros, not-finite (NaN, +inf and -inf in turn), huge (+-1.7e38 in turn), noise (new in every block) or leftovers (what the last block left, never cleared) before each block of a render, as a host's buffers may, instead of the zeros korvel gives them.",
     rig::handlers::outputs_hold, kShared},
    // 59
    {"every output sample was written over the pattern",
     "Checks the plug-in wrote every output sample of the latest render over the pattern its buffers held: none left not finite or huge, none of the noise left as it was. A failure counts them and names the first.",
     rig::handlers::outputs_written_over, kShared},
    // 60
    {"the last second is at least {} dB quieter than \"{}\"",
     "Compares the peak of the latest render's last second with the peak of a kept render; a kept render that was silent passes uncompared.",
     rig::handlers::last_second_quieter, kShared},
    // 61
    {"no output sample is subnormal",
     "Counts the subnormal samples of the latest render's output and reports them, with the first; a failure of the kind subnormal-output, which a tag @warning:subnormal-output makes a warning.",
     rig::handlers::no_subnormal_output, kShared},
    // 62
    {"each of the plug-in's presets is loaded and rendered for {} seconds",
     "Loads each preset the plug-in gives of its own (an LV2 plug-in's pset:Preset), one after another, into the running instance, as a user picking them does, and renders that long with a tone in and a chord held after each; the renders joined become the latest. A preset that will not load, or after which a block was refused or a sample was not finite, fails, named. A plug-in with no preset korvel loads (one of a format without presets of its own) passes as not applicable in the stress group; in the suite it fails.",
     rig::handlers::presets_rendered, kShared},
    // 63
    {"a noise burst of {} seconds is rendered through it, then silence",
     "Renders a seeded noise burst (peaks of 0.25, about -12 dB) at every input, then silence for the latency and the tail the plug-in reports (at most 30 seconds of it) and one second more. What it reports is read once it has run, as a host reads an LV2 plug-in's latency port.",
     rig::handlers::burst_rendered, kShared},
    // 64
    {"a noise burst of {} seconds is rendered through it with a chord held, then silence",
     "The same, with the chord held while the burst lasts and released at its end, so that an instrument's notes ring out as an effect's input does.",
     rig::handlers::burst_rendered_with_chord, kShared},
    // 65
    {"the delay it applies is the latency it reports, within a sample",
     "Finds the delay at which the output best follows the burst (either polarity, up to half a second past the reported latency) and compares it with the latency the plug-in reports; one that reports none must add none. An output that is silent or does not follow its input has no delay to measure: not applicable in the claims group.",
     rig::handlers::delay_is_reported_latency, kShared},
    // 66
    {"every automatable parameter is taken to both ends while its latency is read",
     "Takes each automatable parameter to its maximum, its minimum and back, reading the reported latency after each move; when the plug-in announces a change by its format's protocol, processing is set up again first, as a host does.",
     rig::handlers::latency_moves_taken, kShared},
    // 67
    {"every change of its latency was announced, and it delays by the new one within a sample",
     "Checks every change of the reported latency was announced by the format's protocol (VST3: restartComponent with kLatencyChanged; CLAP: latency.changed or request_restart; LV2: its latency port), then makes the first change again and measures the delay against the new latency. No change: not applicable in the claims group.",
     rig::handlers::latency_changes_announced, kShared},
    // 68
    {"the output falls below {} dB within the tail it reports",
     "Checks the output of the latest burst fell below the level within the reported tail, latency and one block of the burst's end (no tail: within one block). A tail ten times longer than the sound and a second more is a finding of the kind long-tail. A format or plug-in with no tail to report, or an infinite one: not applicable in the claims group.",
     rig::handlers::falls_below_within_tail, kShared},
    // 69
    {"it runs at {} Hz with {}-sample blocks, unless it refuses the rate",
     "Sets the sample rate and the block size; a rate the plug-in refuses in its format's own way (setupProcessing or setActive refused, activate refused, no instance made at that rate) is not applicable in the claims group, and the scenario's other steps are not run.",
     rig::handlers::runs_at_unless_refused, kShared},
    // 70
    {"the output has no DC offset above {} dB",
     "Checks the mean of each output channel of the latest render, for a plain effect (audio in, no event input); an instrument's own sound passes with its mean noted.",
     rig::handlers::no_dc_offset_above, kShared},
    // 71
    {"its bypass is switched on",
     "Finds the plug-in's own bypass parameter (VST3's kIsBypass, CLAP's CLAP_PARAM_IS_BYPASS, LV2's lv2:enabled port, whose 0 is bypassed) and sets it to bypassed. With none, the scenario is not applicable (\"no bypass parameter\").",
     rig::handlers::bypass_switched_on, kShared},
    // 72
    {"the output is the input delayed by the reported latency, within {} dB",
     "Compares the latest render's output, on both sides, with the rig's input delayed by the latency the plug-in reports now (silence before it; silence throughout for a plug-in with no audio input); the largest difference, relative to the input's level, must be below the limit. A failure names the sample, and says when the input came back undelayed.",
     rig::handlers::output_is_delayed_input, kShared},
    // 73
    {"{} seconds are rendered with a tone in and a chord held, its bypass switched on at {} s and off at {} s",
     "Renders with a tone in and a chord held, the bypass parameter switched to bypassed at the start of the block nearest the first time and back at the second, both as changes at sample 0 of their block. With no bypass parameter, not applicable.",
     rig::handlers::rendered_with_bypass_switched, kShared},
    // 74
    {"around each switch the output's change from one sample to the next rises no more than {} dB above its largest elsewhere",
     "Takes the largest change of the output from one sample to the next (either side) from the sample before each switch to 50 ms and the reported latency after it, less the largest such change elsewhere in the render; it must not exceed the limit, in dB of full scale. A step in the output there is a click: a failure where the format asks for a click-free switch (LV2), elsewhere a failure of the kind bypass-click, which a tag @warning:bypass-click makes a warning.",
     rig::handlers::no_click_at_switches, kShared},
    // 75
    {"{} seconds are rendered with a tone in and a chord held, watching each block",
     "Renders with a tone in and a chord held, keeping what the plug-in said of each block besides its samples: the output channels it marked (VST3's output silenceFlags, CLAP's constant_mask) and its answer (CLAP's process status).",
     rig::handlers::rendered_watched_tone, kShared},
    // 76
    {"{} seconds of silence are rendered, watching each block",
     "Renders silence with no event, its input channels marked silent as a host marks them (VST3's input silenceFlags, CLAP's constant_mask), keeping what the plug-in said of each block.",
     rig::handlers::rendered_watched_silence, kShared},
    // 77
    {"every output channel the plug-in marked holds what its mark says, within {} dB",
     "Checks every output channel a watched block marked: one marked silent must peak below the limit, one marked constant stay within it of its first sample. A format with no marks, or a plug-in that marks none, is not applicable; a plug-in fed silence marked silent that marked no silent output gets a note.",
     rig::handlers::marks_hold, kShared},
    // 78
    {"every block after the plug-in asked to sleep is silent, within {} dB",
     "Checks that once the plug-in answered a block with sleep (CLAP_PROCESS_SLEEP), every following block fed silence, until one is fed sound, peaks below the limit: a host may stop calling it there. A format with no such answer, or a plug-in that never asks, is not applicable.",
     rig::handlers::silent_after_sleep, kShared},
    // 79
    {"each automatable parameter is moved at sample {} of block {}, in a render of its own",
     "Renders the blocks up to the given one (from 0) and four more with a tone in and a chord held to the end, twice without a change, then once for each automatable parameter with one point at that sample of that block, moving it to 0 when it stands at 0.5 or above and to 1 otherwise; each render starts afresh (a tenth of a second of silence and a re-activation). Notes where each render first differs from the one without a change; where the format's points may be ramped toward (VST3) and a change shows before its sample, renders it once more at the block's first sample and notes how much of that it had made by a quarter of the way. Not applicable where the format changes parameters only between the plug-in's calls, for a plug-in with none to automate, or when the two renders without a change differ.",
     rig::handlers::moved_at_sample, kShared},
    // 80
    {"no change reached the output before its sample, and each began within a block of it",
     "Checks every change placed at a sample: one heard before its sample fails, named with its offset (where the format's points may be ramped toward, as VST3's, only when it had made more than half of itself a quarter of the way to its sample, against the same change at the block's first sample); one first heard more than a block and the reported latency after it, at the start of a block, fails as held back to a block's start. One heard later elsewhere, and those never heard, are notes.",
     rig::handlers::changes_land_in_place, kShared},
    // 81
    {"the plug-in kept its real-time claim while audio ran",
     "Checks, where the plug-in claims its audio calls are safe on a hard real-time thread (LV2's lv2:hardRTCapable: no allocation, no lock or other call that may block, no system call), that its process calls in the latest render made none; a failure counts them and names the first call site. A plug-in that makes no such claim (VST3 and CLAP have none to make): not applicable in the claims group.",
     rig::handlers::realtime_claim_kept, kShared},
}};

}  // namespace

std::span<const Entry> table() { return kTable; }

std::optional<Match> find(std::string_view text) {
  for (const Entry& entry : kTable) {
    if (auto captures = capture(entry.pattern, text)) return Match{&entry, std::move(*captures)};
  }
  return std::nullopt;
}

bool matches(std::string_view text) { return find(text).has_value(); }

Result<std::string> run(rig::World& world, std::string_view text) {
  auto match = find(text);
  if (!match) return error("this step is not in the vocabulary (see `korvel steps`)");
  return match->entry->handler(world, match->captures);
}

bool alone(std::string_view text) {
  const auto match = find(text);
  return match && match->entry->alone;
}

double share(std::string_view text) {
  const auto match = find(text);
  return match ? match->entry->share : 1.0;
}

double expected_seconds(std::string_view text) {
  const auto match = find(text);
  if (!match) return 0;
  const Handler h = match->entry->handler;
  auto value = [&](std::size_t i) {
    const auto v = num(match->captures, i);
    return v && *v > 0 && *v < 1e6 ? *v : 0.0;
  };
  // An editor cycle waits about 0.2 s on the run loop; audio renders far faster than it lasts.
  if (h == rig::handlers::editor_cycled) return 0.2 * value(0);
  if (h == rig::handlers::rendered_with_tone || h == rig::handlers::rendered_silence) return 0.02 * value(0);
  if (h == rig::handlers::rendered_repeatedly) return 0.02 * value(0) * value(1);
  if (h == rig::handlers::rendered_random_blocks) return 0.05 * value(0);
  if (h == rig::handlers::rendered_while_hosting) return value(0);
  if (h == rig::handlers::rendered_automated) return 0.05 * value(0);
  if (h == rig::handlers::aux_switched) return 0.5;
  if (h == rig::handlers::burst_rendered || h == rig::handlers::burst_rendered_with_chord) return 0.1;
  if (h == rig::handlers::latency_moves_taken) return 0.5;
  if (h == rig::handlers::rendered_with_bypass_switched || h == rig::handlers::rendered_watched_tone ||
      h == rig::handlers::rendered_watched_silence)
    return 0.02 * value(0);
  if (h == rig::handlers::moved_at_sample) return 0.5;
  if (h == rig::handlers::bad_states_given || h == rig::handlers::still_renders) return 1;
  if (h == rig::handlers::presets_rendered) return 0.05 * value(0);
  if (h == rig::handlers::swept || h == rig::handlers::validator_run) return 1;
  if (h == rig::handlers::app_open) return 10;
  if (h == rig::handlers::loaded || h == rig::handlers::reloaded) return 0.1;
  return 0;
}

std::string listing() {
  std::string out = fmt::format("The step vocabulary ({} steps). {{}} is where a value goes.\n\n", kTable.size());
  for (const Entry& entry : kTable) out += fmt::format("  {}\n      {}\n", entry.pattern, entry.description);
  return out;
}

}  // namespace korvel::steps
