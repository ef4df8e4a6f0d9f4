// The step vocabulary: the fixed sentences a feature file may use, matched in table order, each with
// the handler that acts on the test rig.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "features/step_patterns.h"

namespace korvel::rig {
class World;
}

namespace korvel::steps {

// A step's handler: acts on the scenario's world with the texts captured from the step line. The
// value is the step's note (it passed); the message says why it failed.
using Handler = Result<std::string> (*)(rig::World& world, const std::vector<std::string>& captures);

// One sentence of the vocabulary. `{}` in the pattern is where a value goes.
struct Entry {
  std::string_view pattern;
  std::string_view description;
  Handler handler;
  // The step reads a time or a render's cost, or starts a copy of the host app: its scenario runs
  // with no other scenario child of the check alive, so nothing beside it changes what it reads.
  bool alone;
  // The part of a core the step holds while it runs: a step that computes holds a whole one (the
  // default); one that mostly waits on a window's run loop or on the host app holds an eighth, so up
  // to eight scenarios whose longest step waits share one core's place (see steps::share).
  double share = 1.0;
};

// The whole vocabulary, in matching order (the first entry that matches wins).
std::span<const Entry> table();

// The first entry that fits the text, with its captured values.
struct Match {
  const Entry* entry = nullptr;
  std::vector<std::string> captures;
};
std::optional<Match> find(std::string_view text);

// Whether some entry fits the text (nothing is run).
bool matches(std::string_view text);

// Runs the first entry that fits the text; a text that fits none fails.
Result<std::string> run(rig::World& world, std::string_view text);

// Whether the step that fits the text must run alone (Entry::alone); a text that fits none does not.
bool alone(std::string_view text);

// The part of a core the step that fits the text holds while it runs (Entry::share); a text that fits
// none holds a whole core.
double share(std::string_view text);

// A rough guess of how long the step that fits the text takes, in seconds, for starting the longest
// scenarios first; only the order of the guesses matters.
double expected_seconds(std::string_view text);

// The text `korvel steps` prints: every entry's pattern and description, in table order.
std::string listing();

}  // namespace korvel::steps
