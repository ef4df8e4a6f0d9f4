#include "run/whole_check.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/build_info.h"
#include "common/fail.h"
#include "film/film.h"
#include "host/format.h"
#include "inspect/discovery.h"
#include "run/check.h"
#include "run/filming.h"
#include "run/folder_check.h"
#include "run/progress.h"
#include "run/shard.h"

namespace korvel {

void require_plate_target(const Opts& opts) {
  // The plate and rack features drive only the formats whose plug-ins plates are made for.
  if (!opts.plate) return;
  const host::Format* format = host::format_of(opts.bundle);
  if (format == nullptr || format->can.plates) return;
  std::string wanted;
  for (const host::Format* f : host::formats())
    if (f->can.plates) wanted += (wanted.empty() ? "" : " or ") + std::string(f->noun);
  // "an" before a name said from a letter whose own name starts with a vowel ("an LV2"), else "a"
  const bool vowel = std::string_view("AEFHILMNORSX").find(format->display.front()) != std::string_view::npos;
  fail(fmt::format("--plate goes with {}, not {} {} plug-in ({})", wanted, vowel ? "an" : "a", format->display, opts.bundle));
}

namespace {

// `check --installed`: the plug-ins of the places each format's hosts read, after the line that says
// which places those were.
std::vector<std::filesystem::path> installed_plugins(const Opts& opts) {
  inspect::Installed installed = inspect::find_installed(opts.target);
  fmt::print("{}\n{}", inspect::installed_line(installed), opts.shard ? "" : "\n");
  std::fflush(stdout);
  if (installed.plugins.empty()) fail(fmt::format("no {} installed", inspect::plugins_wanted(opts.target)));
  return std::move(installed.plugins);
}

}  // namespace

Checked check_named(const Opts& opts) {
  std::vector<std::filesystem::path> bundles;
  bool folder = true;
  if (opts.installed) {
    bundles = installed_plugins(opts);
  } else {
    if (auto checkable = inspect::checkable(opts.bundle); !checkable) fail(checkable.message());
    const std::vector<std::filesystem::path> found = inspect::bundles_in(opts.bundle, 2);
    folder = opts.shard || found.size() != 1 || found.front() != std::filesystem::path(opts.bundle);
    bundles = inspect::of_target(found, opts.target);
    if (bundles.empty() && !folder)
      fail(fmt::format("{} is checked as {}, and --target {} keeps it out", opts.bundle,
                       inspect::target_of(opts.bundle), *opts.target));
    if (bundles.empty()) fail(fmt::format("no {} in {}", inspect::plugins_wanted(opts.target), opts.bundle));
  }
  if (!folder) require_plate_target(opts);
  if (opts.shard) {
    const std::size_t all = bundles.size();
    // Installed plug-ins are shared out by their full paths.
    const std::filesystem::path folder_of_shard(opts.installed ? std::string("/") : opts.bundle);
    bundles = shard_of(bundles, folder_of_shard, *opts.shard);
    fmt::print("shard {} of {}: {} of {} bundles\n{}", opts.shard->index, opts.shard->count, bundles.size(), all,
               bundles.empty() ? "" : "\n");
  }
  if (folder || every_class(opts)) {
    const progress::Display status;
    ManyOutcome many = every_class(opts) ? check_every_class(opts, bundles) : check_folder(opts, bundles);
    return {nullptr, std::move(many.aggregate), many.status};
  }
  if (opts.video) film::require_ffmpeg();
  const progress::Display status;
  CheckOutcome outcome = check(opts);
  if (opts.video) film_pass(opts, outcome.journal);
  return {std::move(outcome.journal), std::nullopt, outcome.failed > 0 ? 1 : 0};
}

}  // namespace korvel
