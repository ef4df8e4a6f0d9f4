/*
 * Gathers the classes of a folder's bundles in parallel, compares them in one step and writes the
 * resulting lines to the run's scratch folder. Worker threads take bundle indexes from a shared
 * counter and fill just the slot of the index they took, so the slots need no lock. The comparison
 * must wait for the joins, and its lines come back by the same index as the bundles.
 */
#include "run/shared_ids.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "inspect/discovery.h"
#include "inspect/shared_ids.h"
#include "run/class_list.h"
#include "run/scratch.h"

namespace korvel {

namespace {

// The bundle's path as the folder check names it: below the folder when it is there.
std::string shown_in(const std::filesystem::path& folder, const std::string& bundle) {
  if (folder.empty()) return bundle;  // plug-ins of no one folder (check --installed): named in full
  const std::filesystem::path relative = std::filesystem::path(bundle).lexically_relative(folder);
  // A bundle outside the folder goes by its file name: with folder /a, /a/sub/x is shown as sub/x,
  // but /b/x, relative ../b/x, as x.
  if (relative.empty() || *relative.begin() == "..") return std::filesystem::path(bundle).filename().string();
  return relative.string();
}

}  // namespace

void keep_shared_ids(const std::filesystem::path& scratch, const std::filesystem::path& folder,
                     const std::vector<std::string>& bundles, unsigned jobs) {
  if (scratch.empty() || bundles.size() < 2) return;
  std::vector<format::FolderPlugin> plugins(bundles.size());
  std::atomic<std::size_t> next{0};
  const auto list = [&] {
    for (std::size_t i = next++; i < bundles.size(); i = next++) {
      plugins[i].shown = shown_in(folder, bundles[i]);
      plugins[i].target = std::string(inspect::target_of(bundles[i]));
      if (auto classes = audio_classes(bundles[i])) {
        for (const AudioClass& c : *classes) plugins[i].classes.emplace_back(c.id, c.name);
      }
    }
  };
  std::vector<std::thread> listers;
  // At least one thread and at most one per bundle: 0 jobs give 1, and 8 jobs for 3 bundles give
  // 3. The early return above keeps the upper bound from falling below the lower.
  const std::size_t count = std::clamp<std::size_t>(jobs, 1, bundles.size());
  for (std::size_t k = 0; k < count; ++k) listers.emplace_back(list);
  for (std::thread& t : listers) t.join();

  const std::vector<std::vector<std::string>> lines = format::shared_ids(plugins);
  for (std::size_t i = 0; i < bundles.size(); ++i) {
    // A bundle that shares nothing gets no file at all, not an empty one.
    if (lines[i].empty()) continue;
    std::ofstream out(shared_ids_file(scratch, bundles[i]));
    for (const std::string& line : lines[i]) out << line << '\n';
  }
}

}  // namespace korvel
