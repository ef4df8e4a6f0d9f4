// The command line of check, run-one, selftest and calibrate, read into their Opts and written back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "run/opts.h"

namespace korvel {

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
