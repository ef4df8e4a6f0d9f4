// Comparing a bundle's signing team with the organisation's registered
// signing identities. Nothing is ever signed.
#pragma once

#include <optional>
#include <string>

#include "common/json.h"

namespace korvel::portal {

struct SignerMatch {
  std::string text;
  bool matches = false;
};

// `developer_id`: the bundle has a valid Developer ID signature; `team`: its
// Team ID; `signers`: the portal's signers document; `now`: UTC time as text.
SignerMatch signer_match(bool developer_id, const std::optional<std::string>& team, const Json& signers,
                         const std::string& now);
SignerMatch signer_match(bool developer_id, const std::optional<std::string>& team, const Json& signers);

}  // namespace korvel::portal
