// The arguments of one portal command: options with values, switches and the
// positional arguments, read against the command's fixed lists.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/result.h"

namespace korvel::portal {

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // "--server" -> value
  std::set<std::string> switches;             // "--json"

  bool has(const std::string& name) const { return switches.count(name) > 0; }
  std::optional<std::string> value(const std::string& name) const;
};

Result<Args> read_args(const std::vector<std::string>& args, const std::vector<std::string>& value_options,
                       const std::vector<std::string>& switch_options);

}  // namespace korvel::portal
