// `check <folder> --shard K/N`: one of N parts of a folder's bundles, so that N CI runners check
// every bundle exactly once between them. The split depends only on the bundles' paths inside the
// folder, never on the machine: sorted byte by byte, the i-th (from 0) goes to part i mod N + 1.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace korvel {

struct Shard {
  unsigned index = 1;  // K, from 1
  unsigned count = 1;  // N
};

// "K/N" with whole numbers 1 <= K <= N; else the one-line usage message of --shard.
Result<Shard> parse_shard(const std::string& text);

// "K/N", as parse_shard reads it.
std::string shard_text(const Shard& shard);

// The bundles of part `shard`, in the order given. `folder` is the path the bundles were found
// under; each is placed by its path relative to it.
std::vector<std::filesystem::path> shard_of(const std::vector<std::filesystem::path>& bundles,
                                            const std::filesystem::path& folder, const Shard& shard);

}  // namespace korvel
