// Runs the built korvel binary the way a user does.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace korvel::testing {

inline platform::ToolRun run_korvel(std::vector<std::string> args,
                                    std::vector<std::pair<std::string, std::string>> env = {},
                                    double timeout_seconds = 600) {
  args.insert(args.begin(), KORVEL_BINARY);
  platform::ToolOptions options;
  options.env = std::move(env);
  options.timeout_seconds = timeout_seconds;
  return platform::run_tool(args, options);
}

}  // namespace korvel::testing
