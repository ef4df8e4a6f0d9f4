// Faults the rig plays on purpose (--inject), to prove the suite catches them.
// The rig corrupts what it measures in one precise way while the plug-in
// itself behaves normally.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel::rig {

// The code of each fault is its value.
enum class Fault : int {
  nan = 0,         // every render: the middle left sample becomes a quiet NaN
  noise = 1,       // every render: ±0.001 of uniform noise on every sample
  state_loss = 2,  // restore_state gives the plug-in nothing
  leak = 3,        // editor cycles: 2 MiB allocated per cycle and never freed
  slow = 4,        // every block: the rig sleeps for the block's length inside its timed span
  dead_knob = 5,   // plate knobs are not dragged
  forget = 6,      // a reopened jam forgets the first turned knob
  half_way_state = 7,    // bad states: the plug-in's state after the first one that ends early reads one byte longer
  crash_bad_state = 8,   // bad states: the test process dies by SIGSEGV once the empty state is given
  adds_into_output = 9,  // every block: the plug-in's samples are added to what the output buffers held
  latency_short = 10,    // a render through the plug-in: its output comes 64 samples later than it did
  tail_short = 11,       // a render through the plug-in: its output rings on half a second past its reported tail
  blows_up_at_384k = 12, // a render at 384000 Hz or more: every sample 10000 times louder
  silence_flag_on_loud = 13,    // watched blocks: every output channel reads as marked silent (or constant)
  changes_at_block_start = 14,  // watched blocks: every point of automation is handed over at sample 0
};

// An exact, case-sensitive match of one of the names, else nothing.
std::optional<Fault> parse_fault(std::string_view name);

// The name as given to --inject.
std::string_view fault_name(Fault fault);

inline int fault_code(Fault fault) { return static_cast<int>(fault); }

}  // namespace korvel::rig
