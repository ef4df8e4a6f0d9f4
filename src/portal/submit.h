// Turning what a developer has (a bundle, a folder, a bare zip, a .korvel pack)
// into the bare bundle zip the portal takes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "pack/staging.h"

namespace korvel::portal {

struct Prepared {
  std::filesystem::path zip;
  std::string name;
  std::vector<pack::Staging> temps;  // removed when this goes away
};

Result<Prepared> prepare(const std::filesystem::path& input);

}  // namespace korvel::portal
