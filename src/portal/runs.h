// Certification runs on the portal: how one is described, what exit status it
// stands for, and following one until it ends.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "portal/client.h"
#include "portal/clock.h"

namespace korvel::portal {

// Progress lines: standard output, or standard error when the command prints JSON.
struct Say {
  bool json = false;
  void operator()(const std::string& line) const;
};

std::vector<std::string> describe_run(const Json& run, const std::string& server);

// 0 while queued or running and for a passed run; 1 for every other run.
int run_exit(const Json& run);

// Polls the run until it is neither queued nor running, saying each new description.
Result<Json> follow(const Auth& auth, const std::string& org, const std::string& run_id, double interval,
                    double timeout, const Say& say, Clock& clock);

// The seconds given to --interval / --timeout, or the fallback.
double seconds_option(const Args& args, const std::string& name, double fallback);

}  // namespace korvel::portal
