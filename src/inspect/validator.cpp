#include "inspect/validator.h"

#include <cstdlib>

#include <fmt/format.h>

#include "host/format.h"
#include "host/hosting.h"
#include "inspect/shared_ids.h"

namespace korvel::format {

namespace {

Outcome checks_of(const std::filesystem::path& bundle, const std::string& class_id) {
  const host::Format* format = host::format_of(bundle);
  // A folder named otherwise that holds what a plug-in of a format holds is checked as one, so that
  // its checks say what is wrong with its name.
  for (const host::Format* f : host::formats()) {
    const auto looks_like = host::hosting(*f).looks_like;
    if (!format && looks_like && looks_like(bundle)) format = f;
  }
  if (format == nullptr) {
    Outcome o;
    o.engine = "builtin";
    o.checks.push_back({"format", false, fmt::format("{} is not {}", bundle.string(), host::nouns_text())});
    return o;
  }
  const char* kept = std::getenv(kValidatorFileVariable);
  return host::hosting(*format).conformance(bundle, class_id, kept && *kept ? kept : std::filesystem::path());
}

}  // namespace

Outcome validate(const std::filesystem::path& bundle, const std::string& class_id) {
  Outcome outcome = checks_of(bundle, class_id);
  // In a folder check, the ids this plug-in shares with others of the folder.
  add_shared_ids(outcome);
  return outcome;
}

}  // namespace korvel::format
