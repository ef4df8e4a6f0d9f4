// The misbehaviour Faulty plays, chosen by the environment variable FAULTY_MODE.
#pragma once

#include <string_view>

namespace korvel::plugins::faulty {

enum class Kind {
    none,          // a plain stereo pass-through
    crash_load,    // dies in ModuleEntry
    crash_create,  // dies in the factory's createInstance of the component
    hang,          // never returns from process
    nan,           // writes NaN into its output
    noise,         // adds noise seeded from the clock
    dc,            // a constant offset, with or without input
    state_loss,    // every setState (and setComponentState) ignores its stream
    refuse,        // process answers kResultFalse on every third block
    burn,          // busy-waits a share of each block's real-time length
    denormal,      // a feedback path whose cost grows as it decays into denormals
    mono,          // mono input and output buses
    sidechain,     // a second, side-chain input bus
    no_controller, // the controller class cannot be made
    leak_editor,   // every attached editor keeps 1 MiB for good
    blank_editor,  // the editor draws one flat colour
    late_editor,   // the editor draws one flat colour until its repaint timer has run 20 times
    slow_editor,   // every attach of the editor takes half a second
    no_editor,     // createView gives no view
    resize_editor, // the editor asks the host for another size once attached
    read_only_param, // a second, read-only parameter that changes with every new controller
    alloc_in_process,  // frees and allocates heap memory in every process call
    lock_in_process,   // takes a mutex in every process call
    sleep_in_process,  // sleeps for a microsecond in every process call
    file_in_process,   // opens, writes and closes /dev/null in every process call
    short_read,    // reads a state with one read and trusts it held every byte
    fixed_block,   // takes the first block's length as the length of every block; dies on a shorter one
    stale_rate,    // delays by 1 ms, sized at the first setupProcessing and kept after re-activation
    racy_state,    // setState sets a level process reads to NaN for 20 ms while it reads, with no lock
    restart_in_process,  // calls the host's restartComponent from process
    refuse_layouts,      // setBusArrangements refuses every arrangement, its own included
    whole_reads,         // refuses a state when a read hands over fewer bytes than asked
    crash_bad_state,     // dies on a state that does not begin with its tag
    nan_after_bad_state, // takes any 16 bytes as its state, and a trim out of range makes its output NaN
    half_way_state,      // takes a state cut inside its value: the missing value is read as 0
    no_params,           // lists no parameter
    midi_only,           // no audio bus: one event input and one event output
    refuse_parent,       // the editor claims X11 and then refuses the host's window
    adds_into_output,    // adds its sound to what the output buffers held, instead of writing it
    latency_short,       // delays its sound by 64 samples and reports a latency of 32
    tail_short,          // echoes every 1024 samples, ringing on for about half a second, and reports a tail of 1024
    blows_up_at_384k,    // at 384000 Hz and above its output is 10000 times louder
    refuses_384k,        // refuses a rate of 384000 Hz and above, in its format's own way
    latency_by_trim,     // no fault: with the trim over 0.6 it delays by 64 samples from its next activation,
                         // and its controller tells the host with restartComponent(kLatencyChanged)
    bypass_undelayed,    // a bypass switch and a reported latency; bypassed, it gives the input back undelayed
    bypass_clicks,       // a bypass switch and a reported latency; switching it jumps with no ramp
    silence_flag_on_loud,   // marks every output channel silent (VST3) or constant (CLAP) while it carries sound
    changes_at_block_start, // applies every parameter change at the start of its block, whatever its offset
};

struct Mode {
    Kind kind = Kind::none;
    double burn_percent = 0.0;  // for Kind::burn: 0..1000
    bool known = true;          // false when the text named no mode (then Kind::none)
};

// Reads a FAULTY_MODE text; an absent or empty text is Kind::none. Names are exact
// and case-sensitive; "burn=" takes a decimal percentage from 0 to 1000.
Mode parse_mode(const char* text);

// The mode named by the environment now. An unknown text is reported once on
// standard error and plays as a pass-through.
Mode mode_from_environment();

}  // namespace korvel::plugins::faulty
