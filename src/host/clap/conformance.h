// korvel's built-in CLAP conformance checks of one plug-in of a loaded module: its descriptor and
// features, the factory's ids, its parameters (unique and stable ids, min <= default <= max,
// value -> text -> value where the plug-in reads its texts back), its state (save -> load -> save), its lifecycle in every order the
// format allows, and the threads of its host calls meanwhile. Each finding is one line; none
// means the plug-in conforms. Main thread; the audio-thread calls run on a thread of their own.
// The host-call tally is the process's (callback_threads.h): it is forgotten at the start and
// read at the end, so nothing else may call plug-ins meanwhile.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/clap/module.h"

namespace korvel::host::clap {

// One part of the checks: its name ("descriptor", "parameters", "state", "lifecycle", "threads") and
// what it found; a part that could not run (no instance) holds that one line.
struct ConformanceCheck {
  std::string name;
  std::string confirms;  // what a part that found nothing confirms
  std::vector<std::string> findings;
};

// Every part, in the order it ran.
std::vector<ConformanceCheck> clap_conformance_checks(const std::shared_ptr<const ClapModule>& module,
                                                      const std::string& id);
// Every finding of every part, in order.
std::vector<std::string> clap_conformance(const std::shared_ptr<const ClapModule>& module, const std::string& id);

}  // namespace korvel::host::clap
