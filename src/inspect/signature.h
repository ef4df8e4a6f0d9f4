// The code-signature facts of a bundle, as the system's `codesign` and
// `xcrun stapler` describe them. Nothing is verified here. Where those tools
// are missing (every Linux machine) each bundle reads as unsigned.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace korvel::signature {

struct Signature {
  bool is_signed = false;
  std::optional<std::string> identity;  // the first Authority= line: the leaf certificate's name
  std::optional<std::string> team;      // the Team ID; absent when codesign says "not set"
  bool ad_hoc = false;
  bool hardened_runtime = false;
  std::optional<bool> ticket_stapled;  // absent: could not be told
};

// Reads the bundle's signature with `codesign -dvv` and `xcrun stapler validate`.
// Never fails: what cannot be learned reads as unsigned or absent.
Signature read(const std::filesystem::path& bundle);

// The facts in the description `codesign -dvv` writes for a signed bundle
// (ticket_stapled is left absent).
Signature parse_codesign(std::string_view text);

// "unsigned", or e.g. "Developer ID Application: X (T), team T, hardened runtime on,
// notarisation ticket stapled".
std::string describe(const Signature& s);

// {"ad_hoc", "hardened_runtime", "identity", "signed", "team", "text", "ticket_stapled"}.
Json json(const Signature& s);

}  // namespace korvel::signature
