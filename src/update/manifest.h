// The release manifest: which version is the latest and where each platform's
// build of it is, with the SHA-256 a download must match.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace korvel::update {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};

// "x.y.z", each a decimal whole number, optionally followed by a suffix that
// starts with '-' or '+' (ignored when comparing). Anything else gives nothing.
std::optional<Version> parse_version(std::string_view text);

struct Target {
  std::string url;                   // absolute, or relative to the manifest's address
  std::string sha256;                // the zip's digest, lower-case
  std::optional<std::uint64_t> size; // published, not otherwise used
};

struct Manifest {
  std::string version;
  std::string released;              // empty when absent
  std::vector<std::string> notes;
  std::vector<std::pair<std::string, Target>> targets;  // in key order

  const Target* target(std::string_view platform) const;
};

// Reads and checks a manifest's text; the first problem found is the message.
Result<Manifest> parse_manifest(std::string_view text);

}  // namespace korvel::update
