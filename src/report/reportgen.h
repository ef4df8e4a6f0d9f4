// The shareable report of a check: the report JSON derived from a journal, and the HTML page and
// the SVG badge rendered from that report JSON alone.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace korvel::reportgen {

// The advice of one built-in feature, for the failures of the report.
struct Hint {
  std::optional<std::string> hint;
  std::optional<std::string> docs;
};

// Built-in feature id -> its hint and docs path.
using HintMap = std::map<std::string, Hint, std::less<>>;

// A target's halves as reports spell them, split at its first "-": the format "vst3" reads "VST3",
// "clap" "CLAP", "au" "AU"; the system "macos" reads "macOS", "windows" "Windows", "linux" "Linux";
// any other word stays as it is, and a target without "-" has no system.
struct TargetWords {
  std::string format, os;
};
TargetWords target_words(std::string_view target);

// The report JSON of a single-bundle journal, or why there is none: the journal's version message,
// a folder run's journal, a missing "suite", "features", "bundle_hash" or "target", or features that
// are not a list.
Result<Json> build(const Json& journal, const HintMap& hints);

// The self-contained HTML page. Never fails: a missing member renders as "–" or the empty text.
std::string html(const Json& report);

// The SVG badge ("Korvel Tested" when `tested`), or the refusal for a run that did not pass.
Result<std::string> badge_svg(const Json& report, bool tested);

}  // namespace korvel::reportgen
