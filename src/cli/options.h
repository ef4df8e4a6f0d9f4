// The options of one check, shared by check, run-one, selftest and calibrate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/profiles.h"
#include "cli/shard.h"
#include "common/result.h"

namespace korvel {

struct Opts {
  std::string bundle;  // the .vst3 bundle or a folder of bundles
  std::vector<std::string> only;
  std::optional<std::string> class_id;  // --class: a class id, or "all" for every class of the bundle
  std::optional<std::string> chord;
  std::optional<std::string> features;
  std::optional<std::string> plate;
  std::optional<std::string> video;
  std::optional<std::string> shots;  // set only for the filming pass
  // The filming pass's display keeps each window's own pixels, so a picture does not depend on
  // which window is on top and the filming children may run side by side.
  bool own_pixels = false;
  std::optional<std::string> json;
  std::optional<std::string> junit;  // --junit: the JUnit XML report
  std::optional<std::string> inject;
  std::optional<std::string> target;
  std::optional<Declared> profile;
  std::optional<unsigned> jobs;  // --jobs: scenario children at once (1 or more)
  std::optional<Shard> shard;    // --shard K/N: one part of a folder's bundles
  bool film = false;  // the filming pass
  bool stress = false;  // --stress: the stress group runs after the selected features
};

// What the command line gave besides the Opts.
struct ParsedArgs {
  Opts opts;
  std::optional<std::string> feature;    // --feature, for run-one
  std::optional<uint64_t> scenario;      // --scenario, for run-one
  bool all_targets = false;
};

// One pass over the arguments after the command. A malformed argument gives
// its one-line message; the caller ends the program with it.
Result<ParsedArgs> parse_check_args(const std::vector<std::string>& args);

// The checks made after the pass: the injected fault's name and the target.
// An empty bundle is the caller's to answer with the usage text.
Status validate_check_args(const ParsedArgs& parsed);

// The arguments a child or a second pass is started with, written from the
// same record, so that parse_check_args of them gives the record back.
std::vector<std::string> opts_to_args(const Opts& opts);

}  // namespace korvel
