// The manual's page of each built-in feature (docs/tests/<slug>.md), compiled into the program:
// `korvel help <feature>` prints it, and the console's "See docs: tests/<slug>" line names it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::cli {

// The slugs of the built-in features, tier 1, plate, stress and claims, in the order of their groups.
std::vector<std::string> feature_slugs();

// The page of the built-in feature named by its slug ("cpu-budget") or by its feature name, in any
// case ("CPU budget", "cpu budget"); none for a name that is not a built-in feature, or a feature
// whose page the build did not find.
std::optional<std::string_view> feature_page(std::string_view name);

}  // namespace korvel::cli
