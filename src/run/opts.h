// The options of one check, shared by check, run-one, selftest and calibrate: what the command line
// gave, as the run engine reads it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run/profiles.h"
#include "run/shard.h"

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
  bool installed = false;  // --installed: the plug-ins of the places hosts look in, not a path
  bool stress = false;  // --stress: the stress group runs after the selected features
  bool claims = false;  // --claims: the claims group runs after them (and after the stress group)
  bool strict = false;  // --strict: a warning fails
};

}  // namespace korvel
