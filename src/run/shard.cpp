#include "run/shard.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

namespace korvel {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kMostShards = 10000;

// A whole number of decimal digits only, at most kMostShards.
std::optional<unsigned> whole(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > kMostShards) return std::nullopt;
  return n;
}

}  // namespace

Result<Shard> parse_shard(const std::string& text) {
  const Error bad = error("--shard needs K/N, part K of N, with whole numbers 1 <= K <= N");
  const auto slash = text.find('/');
  if (slash == std::string::npos) return bad;
  const auto k = whole(text.substr(0, slash));
  const auto n = whole(text.substr(slash + 1));
  if (!k || !n || *k < 1 || *k > *n) return bad;
  return Shard{*k, *n};
}

std::string shard_text(const Shard& shard) { return fmt::format("{}/{}", shard.index, shard.count); }

std::vector<fs::path> shard_of(const std::vector<fs::path>& bundles, const fs::path& folder, const Shard& shard) {
  std::vector<std::pair<std::string, std::size_t>> keyed;  // relative path, place in `bundles`
  keyed.reserve(bundles.size());
  for (std::size_t i = 0; i < bundles.size(); ++i)
    keyed.emplace_back(bundles[i].lexically_relative(folder).generic_string(), i);
  std::sort(keyed.begin(), keyed.end());
  std::vector<bool> mine(bundles.size(), false);
  for (std::size_t i = 0; i < keyed.size(); ++i)
    if (i % shard.count == shard.index - 1) mine[keyed[i].second] = true;
  std::vector<fs::path> part;
  for (std::size_t i = 0; i < bundles.size(); ++i)
    if (mine[i]) part.push_back(bundles[i]);
  return part;
}

}  // namespace korvel
