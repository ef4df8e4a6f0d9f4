// `korvel update`: is there a newer release, and with --apply, install it.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "update/install.h"

namespace korvel::update {

// The default manifest address, on the developer portal.
std::string default_manifest();

// What the command reads from its surroundings; tests give their own.
struct Context {
  std::optional<std::string> manifest_env;  // KORVEL_UPDATE_MANIFEST, when it is set
  Locate locate = locate_self;              // the executable --apply replaces
  std::ostream* out = nullptr;              // report lines
  std::ostream* err = nullptr;              // "korvel: {message}" on failure
};

// The command with its arguments (after "update"); gives the exit status:
// 0 done or up to date, 1 an update is available under --check, 2 a failure.
int run(const std::vector<std::string>& args, const Context& context);

// The command as the tool runs it: the real environment, the running
// executable, standard output and standard error.
int command(const std::vector<std::string>& args);

}  // namespace korvel::update
