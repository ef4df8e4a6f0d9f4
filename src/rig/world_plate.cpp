// The plate-file steps: find the plate the rack would pick, check it, join its controls.
#include <system_error>

#include <fmt/format.h>

#include "rig/world.h"

namespace korvel::rig {

namespace fs = std::filesystem;

Result<std::string> World::read_plate() {
  if (!plate_folder) return error("no plate folder was given: pass --plate <folder>");
  std::error_code ec;
  // Resolving links and dots needs a folder that exists, and gives a spelling that can be compared
  // with the picked plate further down.
  const fs::path given = fs::canonical(*plate_folder, ec);
  if (ec) return error(fmt::format("{}: {}", plate_folder->string(), ec.message()));
  // The search runs in the parent folder, as the rack's would, so a root has nowhere to search.
  if (given == given.root_path() || !given.has_parent_path()) return error("the plate folder has no parent folder");
  const fs::path parent = given.parent_path();
  if (!loaded()) return error("the plug-in is not loaded: a Given step is missing");
  const host::PluginClass& info = *chosen_class();
  std::optional<plate::Found> found = plate::find(parent, info.id, info.name, info.vendor);
  if (!found)
    return error(fmt::format("no plate in {} names this plug-in ({} by {})", parent.string(), info.name, info.vendor));
  // Both sides are canonical before they are compared, so a link to the same folder still matches.
  const fs::path picked = fs::canonical(found->path, ec);
  if (ec || picked != given)
    return error(fmt::format("the plate Korvel would pick for this plug-in is {}, not {}", found->path.string(),
                             given.string()));
  // The name is copied before the line below moves the whole record away.
  std::string name = found->name;
  found_plate_ = std::move(*found);
  return name;
}

// Needs read_plate first, and fills the checked plate that resolve_plate depends on. Returns the
// number of controls.
Result<std::size_t> World::check_plate() {
  if (!found_plate_) return error("the plate folder was never read: a step is missing");
  auto checked = plate::check(*found_plate_);
  if (!checked) return error(checked.message());
  checked_plate_ = std::move(*checked);
  return checked_plate_->controls.size();
}

Result<std::vector<std::string>> World::resolve_plate() {
  if (!checked_plate_) return error("the plate was never checked: a step is missing");
  if (!loaded()) return error("the plug-in is not loaded: a Given step is missing");
  const std::vector<host::ParamInfo> params = instance()->parameters();
  auto joined = plate::resolve(checked_plate_->controls, params);
  if (!joined) return error(joined.message());
  std::vector<std::string> lines;
  // Entry i of the join is an index into params for control i: if entry 0 is 3, control 0 is
  // paired with params[3]. The list must therefore be the very one given to resolve.
  for (std::size_t i = 0; i < joined->size(); ++i)
    lines.push_back(fmt::format("{} -> {}", checked_plate_->controls[i].id, params[(*joined)[i]].title));
  return lines;
}

}  // namespace korvel::rig
