// The test rig's state for one scenario: the plug-in under test, its renders
// and measures, its parameters and state, and what each step leaves for the
// checks and the telemetry. Made afresh in each scenario child and used by
// its main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "host/plate/plate.h"
#include "host/format.h"
#include "host/plugin.h"
#include "rig/chord.h"
#include "rig/output_claims.h"
#include "rig/editor.h"
#include "rig/fault.h"
#include "rig/kept.h"
#include "rig/render.h"
#include "rig/render_loop.h"
#include "rig/telemetry.h"

namespace korvel::rig {

// An editor picture that could not be taken: its place among the step's pictures (from 0) and why.
struct MissedPicture {
  std::size_t picture = 0;
  std::string why;
};

// The editor pictures of one step: those taken (at most 150, evenly spread) and those missed.
struct StepPictures {
  std::vector<std::string> taken;
  std::vector<MissedPicture> missed;
};

// The largest block the rig renders (the most a Proc takes in one call).
inline constexpr std::size_t kMaxBlock = 1024;

class World {
 public:
  // Nothing is loaded yet.
  World(std::filesystem::path bundle, std::optional<std::string> class_choice, std::optional<Fault> fault);
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  World(World&&) = default;
  World& operator=(World&&) = default;
  ~World();  // ends the instance

  // --- The plug-in under test

  // Loads the bundle (once per process), picks the class and makes a new instance; a previous
  // instance is ended only once the new one exists.
  Status load();
  // Starts processing at the rate with the block size (or restarts it when it runs).
  Status run_at(std::size_t block, double rate);
  // Ends the instance and makes a new one at the same rate and block size.
  Status reload();
  // Closes the editor, drops the processing side and ends the instance; the module stays.
  void end();
  // Every listed parameter with its value and the plug-in's text for it.
  Result<std::vector<Kept>> snapshot();

  // --- Rendering

  // Renders `seconds` of audio (at least one block); the render becomes `latest`.
  Result<Render> render(bool tone, bool chord, double seconds);
  // Renders `runs` times, noting each run's steady cost in `runs`; answers the last render.
  Result<Render> render_repeated(bool tone, bool chord, std::size_t runs, double seconds);
  // The latest render as a 16-bit stereo WAV file image, with its rate.
  std::optional<std::pair<std::string, double>> latest_wav() const;

  // --- Parameters and state

  // Sets every automatable parameter to a seeded random value; answers how many.
  Result<std::size_t> randomise(std::uint64_t seed);
  // Takes every automatable parameter to 0, to 1 and back, two blocks of audio after each
  // move; the joined render becomes `latest`. Answers how many were swept.
  Result<std::size_t> sweep();
  // Notes the plug-in's state blob and every parameter's value.
  Status keep_state();
  // Gives the plug-in the kept state back.
  Status restore_state();

  // --- The editor

  // Opens and closes the editor `cycles` times, reading the process's memory after each
  // cycle, and fits the trend of the second half (`memory`, `memory_trend`, `memory_growth`).
  Status editor_cycles(std::size_t cycles);
  // Opens the editor and keeps it open while rendering.
  Status open_view();
  // "ok" when the open editor can be pictured, "no view" when none is open, else why not.
  std::string view_why() const;
  // One picture of the open editor (JPEG bytes), when one is open and can be pictured; a
  // picture that cannot be taken is noted in `missed_pictures`.
  std::optional<std::string> still();
  // Hands over the pictures collected while rendering (at most 150, evenly spread).
  std::vector<std::string> take_frames();
  // Hands over the step's pictures: those collected while rendering or, when there are none
  // and an editor is open, one still; and every picture of the step that was missed.
  StepPictures take_pictures();

  // --- The plate (the folder given with --plate)

  // Finds the plate the rack would pick for the plug-in and keeps it; answers its folder's name.
  Result<std::string> read_plate();
  // Checks the kept plate; answers its number of controls.
  Result<std::size_t> check_plate();
  // Joins the checked plate's controls to the plug-in's parameters: one "{id} -> {title}" each.
  Result<std::vector<std::string>> resolve_plate();

  // --- What a room above the rig keeps in the world for its own steps

  // The state a room above the rig keeps for its steps (the rack steps' test copy of the host app,
  // rack_steps/): ended with the world, before the instance.
  struct Extension {
    virtual ~Extension() = default;
  };
  std::unique_ptr<Extension>& rack_extension() { return rack_extension_; }
  const Extension* rack_extension() const { return rack_extension_.get(); }

  // --- Stress (world_stress.cpp): what real hosts do besides

  // Deactivates, sets up at the rate with blocks of at most `block` samples and activates again,
  // on the same instance (starting it when it is not running); the render position goes back to 0.
  Status reactivate(std::size_t block, double rate);
  // Renders `seconds` with a tone in and a chord held, in blocks of seeded random length from 1 to
  // the block size (the first, and every 16th, of the full size), with a call of no samples after
  // every 8th block that carries every automatable parameter's current value. Becomes `latest`.
  Result<Render> render_random_blocks(double seconds, std::uint64_t seed);
  // Moves every automatable parameter to a seeded random value, then restores the kept state
  // through streams that hand over `per_read` bytes a read; answers whether the plug-in took it,
  // and the parameters then, and whether a refusal still changed the plug-in's state.
  struct PieceRead {
    bool taken = false;
    std::vector<Kept> params;
    // A refused state that still changed the plug-in's state: how it took it half-way.
    std::optional<std::string> half_way;
  };
  Result<PieceRead> restore_in_pieces(std::int32_t per_read, std::uint64_t seed);
  // How the loaded plug-in's format hands over a state (whole, when none is loaded): in pieces when
  // its format lets a host, with the format's rule in words.
  host::StateReads state_reads() const {
    if (!instance_ || !loaded_module_) return {};
    return {loaded_module_->format().can.state_in_pieces, instance_->state_reads().rule};
  }
  // The loaded plug-in's format's facts in words (none, when none is loaded).
  const host::Format& format_words() const {
    static const host::Format none{};
    return loaded_module_ ? loaded_module_->format() : none;
  }
  // What the loaded plug-in's format lets a host do (nothing, when none is loaded).
  host::Capabilities capabilities() const { return loaded_module_ ? loaded_module_->format().can : host::Capabilities{}; }
  // Gives the plug-in the states a damaged or foreign project holds: empty, the kept component
  // state cut at a sample of lengths, through streams that fail mid-read, seeded random bytes of
  // several sizes, another class's state; and asks for its state into streams that fail
  // mid-write. After every one that the component refuses, its own state must read as before;
  // one that ends early or fails and is taken must leave it as before or as a fresh instance's
  // (a reset), never between; after every one, a short render must be finite. Answers what was
  // given, or the first fault. A state taken half-way, or refused after a change, is a finding
  // of the kind "damaged-state" (no conforming host hands one over unless a project file is
  // damaged), reported once every case has run; a fault after it still fails.
  Result<std::string> give_bad_states(std::uint64_t seed);
  // Renders `seconds` with a tone in and a chord held on an audio thread of its own, paced at
  // real time, while the main thread does what a host's UI thread does meanwhile: sets every
  // automatable parameter to seeded random values through the controller and through the
  // component handler, saves and restores the whole state every 50 ms, and, with a display,
  // keeps the editor open and pumps its events. Becomes `latest`; answers what was done.
  Result<std::string> render_while_hosting(double seconds, std::uint64_t seed);
  // Renders `seconds` with a tone in and a chord held, moving every automatable parameter with
  // points at several samples of each block (the first, a third, two thirds, the last) to seeded
  // random values, a stepped parameter's on its steps; after each block the controller is told
  // where each parameter was left, as a host's automation lane does. Becomes `latest`; the last
  // point of each parameter is noted in `automated`.
  Result<Render> render_automated(double seconds, std::uint64_t seed);
  // The parameters as the processor holds them: its state handed to a controller of its own
  // (setComponentState), then read; nothing when the controller is not a class of its own.
  Result<std::optional<std::vector<Kept>>> params_from_processor();
  // Re-activates the instance offering its main buses as `shape` ("mono", "stereo", or "default":
  // the arrangements it holds), its other buses as it holds them; a refused offer is answered by
  // reading back what it chose, and the instance then runs with that. Answers what happened;
  // fails when it refuses even its own arrangement, or chose no output channel.
  Result<std::string> offer_buses(const std::string& shape);
  // Switches the auxiliary buses (side-chains) on, off, on and off between activations, rendering
  // half a second after each; fails on a refused block or a sample that is not finite.
  Result<std::string> switch_aux_buses();
  // Loads each of the plug-in's own presets in turn into the running instance and renders `seconds`
  // with a tone in and a chord held after each; the renders joined become `latest`. Answers the
  // presets' names, none when it gives none; the first preset that will not load, or after which a
  // block was refused or a sample was not finite, is the failure, named.
  Result<std::vector<std::string>> render_presets(double seconds);
  // Whether the plug-in is a plain effect: audio in, and no event input.
  bool is_effect() const;

  // --- Claims (world_claims.cpp): what the plug-in tells its host, against what it does

  // What a render through the plug-in was made of, and what the plug-in reported around it.
  struct Through {
    std::vector<float> signal;      // the input of both channels, before the silence
    host::Reported latency, tail;   // read once it ran, before the signal went in
    bool chord = false;             // a chord was held while the signal lasted, released at its end
  };
  // Renders a seeded noise burst of `seconds` (peaks of 0.25, about -12 dB) at both inputs, with a
  // chord held while it lasts when `chord` is set, then silence for the latency and the tail the
  // plug-in reports (at most kLongestTail seconds of it) and one second more. Becomes `latest`; the
  // burst and the reported values are kept in `through`.
  Result<Render> render_burst(double seconds, bool chord);
  static constexpr double kLongestTail = 30;
  std::optional<Through> through;
  // Starts processing at the rate like `run_at`; a refusal of the rate by the plug-in, the way its
  // format lets it refuse one, is answered apart (`refused`) from a fault of the rig's.
  struct RateAnswer {
    bool refused = false;
    std::string why;
  };
  Result<RateAnswer> try_rate(std::size_t block, double rate);
  // Takes every automatable parameter to its maximum, its minimum and back, reading the reported
  // latency after each move as a host does: when the plug-in announces a change, processing is
  // set up again first (its format's protocol). Each reading that changed is noted in `moved`.
  struct LatencyMove {
    std::string param;        // the parameter and where it went: "Delay at 1"
    std::uint32_t id = 0;     // the parameter's, and the value it went to (0..1)
    double value = 0;
    std::uint32_t before = 0, after = 0;
    bool announced = false;   // it told the host by its format's protocol
  };
  Result<std::vector<LatencyMove>> move_latency();
  // Sets a parameter as a host does (the edit reaches the processor in a short silent render) and,
  // when the plug-in announces a latency change, sets processing up again; answers whether it did.
  Result<bool> move_as_host(std::uint32_t id, double value);
  std::optional<std::vector<LatencyMove>> moved;

  // --- Telemetry

  // --- What the plug-in says of its output (world_watched.cpp), held against what it gives

  // The points of automation a block of a watched render carries, by the block's index.
  using PointsOf = std::function<std::span<const host::Point>(std::size_t block)>;
  // Renders `blocks` blocks with a tone in and a chord held (`sound`), or silence and no event; each
  // block carries the points `points_of` gives it, and what the plug-in said of it is appended to
  // `watched`. The chord is let go two thirds in unless `held`. Becomes `latest`.
  Result<Render> render_watched(bool sound, std::size_t blocks, const PointsOf& points_of = {}, bool held = false);
  // A tenth of a second of silence, then a re-activation on the same instance: the next render starts
  // as any other render started this way did.
  Status start_afresh();
  // The latency the loaded plug-in reports now, in samples; 0 when none is loaded.
  std::uint32_t latency_samples() { return instance_ ? instance_->latency().samples.value_or(0) : 0; }


  // The telemetry items of what changed since the mark, which then follows the counters; the
  // "log" item holds what the plug-in wrote into its host's log since the last call.
  Json telemetry_since(TelemetryMark& mark) const;
  // Notes a fact a step found that is no fault of the plug-in; it travels as a "note" item of the
  // step's cue, and the console and the page show it beside the verdict.
  void note(std::string text);

  // The kinds of failure a scenario may declare warnings: a damaged state taken half-way or
  // refused after a change, a state handed over in pieces, which a format whose hosts hand it over
  // whole never meets, refused after a change, and subnormal output.
  static constexpr std::string_view kDamagedState = "damaged-state";
  static constexpr std::string_view kStateInPieces = "state-in-pieces";
  // Subnormal output samples, which no host refuses but which cost the next plug-in in a chain its time.
  static constexpr std::string_view kSubnormalOutput = "subnormal-output";
  // A tail reported far longer than the sound lasts: a host keeps processing silence for nothing.
  static constexpr std::string_view kLongTail = "long-tail";

  // A click where bypass switches, in a format whose documentation leaves the switch's sound to the plug-in.
  static constexpr std::string_view kBypassClick = "bypass-click";
  // A parameter change heard before the sample it was placed at, which no format's documentation
  // forbids a plug-in (it may apply a block's changes at its start).
  static constexpr std::string_view kEarlyChange = "early-change";
  // A render in blocks of other lengths that differed only while the controls settled after the start,
  // in a format whose control rate is its calls' lengths (a control holds for one call).
  static constexpr std::string_view kSettlingControls = "settling-controls";

  // --- What a step found besides a pass or a fail, taken by the scenario's child after each step
  //
  // A failure of a named kind ("damaged-state"), which a scenario's or a feature's tag
  // "@warning:{kind}" makes a warning: the step's evidence is `message`.
  Result<std::string> finding(std::string kind, std::string message);
  // A check with nothing to check: in the stress group the step could not apply and passes with
  // `why` ("nothing to sweep: no automatable parameter"); in the suite it fails with `failure`.
  Result<std::string> not_applicable(std::string why, std::string failure);
  // The same, for a step after which the scenario's other steps cannot apply either (a rate the
  // plug-in refuses leaves nothing rendered to check): they are not run.
  Result<std::string> not_applicable_from_here(std::string why, std::string failure);
  // A check that cannot apply to a plug-in of this kind in any group, the suite's included (a level
  // to hear from a plug-in with no audio output): the step passes as not applicable with `why`.
  Result<std::string> not_applicable_anywhere(std::string why);
  struct StepFinding {
    std::optional<std::string> kind;  // the failure's kind, when it named one
    bool not_applicable = false;      // the step passed because it could not apply
    bool ends = false;                // and the scenario's other steps are not run
  };
  // The latest step's finding, which is cleared.
  StepFinding take_finding();
  // A fault the plug-in's host met besides the step's own calls (host::Plugin::take_fault), once,
  // of the instance or of one the step ended; the scenario's child fails the step with it.
  std::optional<std::string> take_plugin_fault();

  // --- The format validator's outcome (stored by its step)
  void store_validator_outcome(Json outcome);

  // --- Read-only facts
  const std::filesystem::path& bundle() const { return bundle_; }
  std::optional<Fault> fault() const { return fault_; }
  // The class under test once one was chosen.
  const host::PluginClass* chosen_class() const { return chosen_ ? &*chosen_ : nullptr; }
  // The class asked for (--class), when one was.
  const std::optional<std::string>& class_choice() const { return class_choice_; }
  std::size_t class_count() const { return class_count_; }
  // Whether the class under test is the first audio class the bundle lists.
  bool chosen_first() const { return chosen_first_; }
  bool loaded() const { return instance_ != nullptr; }
  // Whether the instance gives audio: some output bus with a channel. Needs an instance.
  bool has_audio_output();
  host::Plugin* instance() { return instance_.get(); }
  double rate() const { return rate_; }
  std::size_t block() const { return block_; }
  std::int64_t position() const { return position_; }
  std::uint64_t render_count() const { return render_count_; }
  std::size_t swept_count() const { return swept_count_; }
  std::uint64_t randomise_count() const { return randomise_count_; }
  std::optional<std::pair<std::size_t, std::size_t>> randomised() const { return randomised_; }
  const std::optional<host::Bytes>& kept_state() const { return kept_state_; }
  const std::optional<Json>& validator_outcome() const { return validator_outcome_; }
  std::uint64_t validator_runs() const { return validator_runs_; }

  // --- Fields the steps and the scenario child read and set directly

  double load_ms = 0;                                 // bundle to made instance, by the last load
  // The scenario is one of a group's (stress, claims): there a check that finds nothing to check (no
  // automatable parameter, no audio bus, no claim made) could not apply and says so, where the suite's fails.
  bool stress = false;
  bool playing = true;                                // the transport plays during renders
  // What the output buffers hold before each block of a render; the buses the signal goes to.
  OutputPattern output_pattern = OutputPattern::zeros;
  host::InputFeed input_feed = host::InputFeed::every_bus;
  std::vector<std::uint8_t> chord_notes = kDefaultChord;
  double cpu_budget = 10;                             // % of real time
  std::optional<std::string> budget_reason;           // the profile's reason for its budget
  bool filming = false;                               // collect editor pictures while rendering
  std::optional<std::filesystem::path> picture_folder;
  std::optional<Render> latest;
  std::map<std::string, Render> kept_renders;
  std::vector<Steady> runs;                           // each run of the last render_repeated
  std::vector<Kept> kept_params;
  // Each automated parameter's last automation point; empty when the plug-in had none to
  // automate, nothing when no automated render was made.
  std::optional<std::vector<Kept>> automated;
  std::vector<std::string> frames;                    // editor pictures collected while rendering
  std::vector<MissedPicture> missed_pictures;         // the step's pictures that could not be taken

  // The editor cycles' readings and results (filled by the editor cycles).
  std::vector<double> memory;                         // MB
  double memory_trend = 0;                            // MB per cycle over the second half
  std::optional<double> memory_growth;                // MB over the second half
  std::uint64_t editor_cycle_runs = 0;
  std::optional<std::pair<int, int>> last_editor_size;

  std::optional<std::filesystem::path> plate_folder;  // as given with --plate

  // What the plug-in said of each block of the watched renders, in order, and where each began.
  std::vector<WatchedBlock> watched;
  std::size_t watched_samples = 0;
  // The plug-in's bypass switch, once a step found it.
  std::optional<host::ParamInfo> bypass;
  // The samples of the latest render at which its bypass was switched.
  std::vector<std::size_t> switches;
  // Each parameter moved at a sample inside a block, and where the output first showed it; nothing
  // until a step moved them.
  std::optional<std::vector<PlacedChange>> placed;
  std::string unplaced_why;  // why none was placed, when none was

 private:
  // The test tone or, when `signal` is not empty, that signal then silence at the inputs; a held
  // chord released at `release` when set, else two thirds in.
  Result<Render> render_of(bool tone, bool chord, std::size_t blocks, std::span<const float> signal = {},
                           std::optional<std::size_t> release = {});
  Status ensure_running();
  Status settle();
  // Takes what the plug-in logged into `log_`.
  void take_log() const;
  static constexpr std::size_t kLogLines = 256;
  // `settle`, then a turn of the run loop, which serves what the plug-in asked of the main thread.
  Status settle_and_serve();
  bool editor_open() const { return open_editor_ && !open_editor_->closed; }
  void close_editor();
  void after_block();
  // One picture of the open editor once the run loop has turned for `pump_seconds` and the
  // editor has drawn (`drawn_jpeg`); a picture that cannot be taken is noted as missed.
  std::optional<std::string> picture_after(double pump_seconds);

  std::filesystem::path bundle_;
  std::optional<std::string> class_choice_;
  std::optional<Fault> fault_;
  std::shared_ptr<const host::Module> loaded_module_;
  std::optional<host::PluginClass> chosen_;
  std::size_t class_count_ = 0;
  bool chosen_first_ = false;
  std::unique_ptr<host::Plugin> instance_;
  std::unique_ptr<host::Processor> proc_;
  double rate_ = 48000;
  std::size_t block_ = 512;
  std::int64_t position_ = 0;
  std::size_t picture_interval_ = 1;
  std::uint64_t picture_counter_ = 0;
  std::size_t pictures_tried_ = 0;  // the step's pictures so far, taken or missed
  std::uint64_t render_count_ = 0;
  std::optional<host::Bytes> kept_state_;
  std::optional<std::pair<std::size_t, std::size_t>> randomised_;
  std::uint64_t randomise_count_ = 0;
  std::size_t swept_count_ = 0;
  std::optional<Json> validator_outcome_;
  std::vector<std::string> notes_;
  // What the plug-in logged, taken from it after each step and before it ends (telemetry_since).
  mutable host::Plugin::LogLines log_;
  std::optional<std::string> ended_fault_;  // of an instance ended since the last take_plugin_fault
  StepFinding finding_;
  std::uint64_t validator_runs_ = 0;
  std::unique_ptr<Open> open_editor_;  // kept open by open_view
  std::optional<plate::Found> found_plate_;
  std::optional<plate::Checked> checked_plate_;
  std::unique_ptr<Extension> rack_extension_;
};

// Whether a parameter's flags make it one a host may automate: can automate, not read-only,
// not hidden.
inline bool automatable(const host::ParamInfo& p) { return p.automatable(); }
// Bit 1 of a parameter's flags: the plug-in writes it, the host only reads it.
inline bool read_only(const host::ParamInfo& p) { return p.read_only; }

}  // namespace korvel::rig
