#include "portal/args.h"

#include <algorithm>

#include <fmt/format.h>

namespace korvel::portal {

std::optional<std::string> Args::value(const std::string& name) const {
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

Result<Args> read_args(const std::vector<std::string>& args, const std::vector<std::string>& value_options,
                       const std::vector<std::string>& switch_options) {
  auto listed = [](const std::vector<std::string>& list, const std::string& a) {
    return std::find(list.begin(), list.end(), a) != list.end();
  };
  Args out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (listed(value_options, a)) {
      if (i + 1 == args.size()) return error(fmt::format("{} needs a value", a));
      out.values[a] = args[++i];
    } else if (listed(switch_options, a)) {
      out.switches.insert(a);
    } else if (a.size() >= 2 && a.compare(0, 2, "--") == 0) {
      return error(fmt::format("unknown option {}", a));
    } else {
      out.positional.push_back(a);
    }
  }
  return out;
}

}  // namespace korvel::portal
