/*
 * Decides which kind of thread a host callback came on, checks it against the callback's rule, and
 * tallies the forbidden ones for a one-line finding. The audio mark is kept per thread, while the
 * tally is shared by all threads and touched only under g_lock. Readers get a copy of the tally,
 * so the text is put together without the lock.
 */
#include "host/callback_threads.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/realtime.h"
#include "platform/window.h"

namespace korvel::host {

namespace {

std::mutex g_lock;
CallbackTally g_tally;
thread_local bool t_audio = false;

}  // namespace

const char* thread_text(CallThread thread) {
  switch (thread) {
    case CallThread::main: return "the main thread";
    case CallThread::audio: return "the audio thread";
    case CallThread::other: break;
  }
  return "another thread";
}

CallThread calling_thread() {
  // The audio test comes first, so a process call made from the main thread counts as audio, not
  // main.
  if (t_audio || platform::realtime::inside()) return CallThread::audio;
  return platform::on_main_thread() ? CallThread::main : CallThread::other;
}

// The earlier mark is kept and put back, so when spans nest, the end of an inner one leaves the
// thread marked for the outer one.
AudioSpan::AudioSpan() noexcept : was_(t_audio) { t_audio = true; }
AudioSpan::~AudioSpan() { t_audio = was_; }

bool allows(ThreadRule rule, CallThread thread) {
  switch (rule) {
    case ThreadRule::main: return thread == CallThread::main;
    case ThreadRule::audio: return thread == CallThread::audio;
    case ThreadRule::not_audio: return thread != CallThread::audio;
    case ThreadRule::any: break;
  }
  return true;
}

void note_forbidden(const char* name, CallThread thread, const std::string& module) {
  // The noting is korvel's work, not the plug-in's: the real-time watch does not count it.
  const platform::realtime::Unwatched quiet;
  // The call site is looked up before the lock is taken, so other threads don't wait on that
  // search.
  const auto site = platform::realtime::caller_site(platform::realtime::Kind::process);
  std::lock_guard guard(g_lock);
  ++g_tally.count;
  // Past kNoted entries only the count goes on: after 20 calls, count is 20 and first holds 8.
  if (g_tally.first.size() < CallbackTally::kNoted)
    g_tally.first.push_back({name, site ? platform::realtime::site_text(*site) : module, thread});
}

void note_callback(const char* name) {
  // Only a process call counts here; an AudioSpan alone does not.
  if (platform::realtime::inside()) note_forbidden(name, CallThread::audio);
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
  // Judged from the kept calls only, and true when there are none.
  const bool audio_only = std::all_of(tally.first.begin(), tally.first.end(),
                                      [](const AudioThreadCall& c) { return c.thread == CallThread::audio; });
  std::vector<std::string> names;
  for (const AudioThreadCall& call : tally.first) {
    std::string name = audio_only ? call.callback : fmt::format("{} on {}", call.callback, thread_text(call.thread));
    // Repeats are named once, so the count can exceed the names: three calls of restartComponent
    // read as "3 host callbacks" with one name.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  std::string text = fmt::format("{} host callback{} from {}: {}", tally.count, tally.count == 1 ? "" : "s",
                                 audio_only ? "the audio thread" : "a thread its format forbids", fmt::join(names, ", "));
  // The first kept call with a known site is used, which need not be the first call.
  const auto named = std::find_if(tally.first.begin(), tally.first.end(), [](const auto& c) { return !c.site.empty(); });
  if (named != tally.first.end()) text += fmt::format(", first from {}", named->site);
  return text;
}

}  // namespace korvel::host
