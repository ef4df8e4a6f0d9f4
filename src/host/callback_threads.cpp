#include "host/callback_threads.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/realtime.h"

namespace korvel::host {

namespace {

std::mutex g_lock;
CallbackTally g_tally;

}  // namespace

void note_callback(const char* name) {
  if (!platform::realtime::inside()) return;
  // The noting is korvel's work, not the plug-in's: the real-time watch does not count it.
  const platform::realtime::Unwatched quiet;
  const auto site = platform::realtime::caller_site(platform::realtime::Kind::process);
  std::lock_guard guard(g_lock);
  ++g_tally.count;
  if (g_tally.first.size() < CallbackTally::kNoted)
    g_tally.first.push_back({name, site ? platform::realtime::site_text(*site) : std::string()});
}

CallbackTally audio_thread_callbacks() {
  std::lock_guard guard(g_lock);
  return g_tally;
}

void forget_callbacks() {
  std::lock_guard guard(g_lock);
  g_tally = {};
}

std::string callback_finding(const CallbackTally& tally) {
  std::vector<std::string> names;
  for (const AudioThreadCall& call : tally.first)
    if (std::find(names.begin(), names.end(), call.callback) == names.end()) names.push_back(call.callback);
  std::string text = fmt::format("{} host callback{} from the audio thread: {}", tally.count, tally.count == 1 ? "" : "s",
                                 fmt::join(names, ", "));
  const auto named = std::find_if(tally.first.begin(), tally.first.end(), [](const auto& c) { return !c.site.empty(); });
  if (named != tally.first.end()) text += fmt::format(", first from {}", named->site);
  return text;
}

}  // namespace korvel::host
