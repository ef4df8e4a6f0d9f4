// The host a CLAP plug-in talks to: korvel's clap_host and the extensions it serves (log,
// thread-check, params, state, latency, tail, audio-ports, note-ports, gui, timer-support and
// posix-fd-support). Every call is counted by function and by the thread it came on; a call
// from a thread its function's rule forbids is noted with its call site (callback_threads.h).
// The plug-in's requests (restart, process, callback, flush, rescans, dirty) are kept as flags
// for the instance to read and clear; timers and descriptors go to korvel's one run loop.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/callback_threads.h"
#include "host/clap/clap.h"

namespace korvel::host::clap {

// The host's functions a plug-in may call, in the order of `clap_callback_name`.
enum class ClapCallback : std::uint8_t {
  get_extension,
  request_restart,
  request_process,
  request_callback,
  log,
  is_main_thread,
  is_audio_thread,
  params_rescan,
  params_clear,
  params_request_flush,
  state_mark_dirty,
  latency_changed,
  tail_changed,
  audio_ports_is_rescan_flag_supported,
  audio_ports_rescan,
  note_ports_supported_dialects,
  note_ports_rescan,
  gui_resize_hints_changed,
  gui_request_resize,
  gui_request_show,
  gui_request_hide,
  gui_closed,
  timer_register,
  timer_unregister,
  fd_register,
  fd_modify,
  fd_unregister,
};
inline constexpr std::size_t kClapCallbacks = 27;

// "clap.params.rescan", "clap_host.request_restart".
const char* clap_callback_name(ClapCallback callback);

class ClapHost {
 public:
  // What the plug-in asked for since the flags were last taken.
  enum Request : std::uint32_t {
    kRestart = 1u << 0,
    kProcess = 1u << 1,
    kCallback = 1u << 2,
    kFlush = 1u << 3,
    kDirty = 1u << 4,
    kParamsRescan = 1u << 5,
    kAudioPortsRescan = 1u << 6,
    kNotePortsRescan = 1u << 7,
    kLatencyChanged = 1u << 8,
    kTailChanged = 1u << 9,
    kGuiResize = 1u << 10,  // asked off the main thread: the editor's window takes the size at `serve`
    kGuiDestroyed = 1u << 11,  // gui.closed with was_destroyed: the editor is destroyed at `serve`
  };

  ClapHost();
  ~ClapHost();  // ends the plug-in's timers and descriptor watches
  ClapHost(const ClapHost&) = delete;
  ClapHost& operator=(const ClapHost&) = delete;

  const clap::Host* host() const { return &host_; }

  // The plug-in this host serves, once created; its init may call get_extension from then on.
  void bind(const clap::Plugin* plugin);
  // After the plug-in's destroy: its timers and descriptor watches end, and nothing calls it.
  void unbind();
  // The window the plug-in's editor is embedded in, 0 while none is open. While one is, the
  // editor's resize requests are taken: at once on the main thread, else at the next serve.
  void set_gui_window(std::uint64_t window) { gui_window_.store(window, std::memory_order_release); }
  std::uint64_t gui_window() const { return gui_window_.load(std::memory_order_acquire); }
  // The size last asked for by gui.request_resize off the main thread (width, height).
  std::pair<std::uint32_t, std::uint32_t> gui_size() const;
  // While set, latency.changed is allowed (the plug-in is being activated).
  void set_activating(bool activating) { activating_.store(activating, std::memory_order_release); }
  // While set, the plug-in is active: up to CLAP 1.2.1, latency.changed is allowed unless it is.
  void set_active(bool active) { active_.store(active, std::memory_order_release); }
  // The CLAP version the plug-in is held to (rules.h); korvel's own until set.
  void set_version(clap::Version version) { version_ = version; }
  clap::Version version() const { return version_; }
  // The plug-in's file name, named as a call's site when none of its frames is on the stack.
  void set_module_name(std::string name) { module_name_ = std::move(name); }

  // Reads and clears the request flags.
  std::uint32_t take_requests() { return requests_.exchange(0, std::memory_order_acq_rel); }
  std::uint32_t requests() const { return requests_.load(std::memory_order_acquire); }
  // Reads and clears one request flag.
  bool take_request(Request bit) { return (requests_.fetch_and(~std::uint32_t{bit}, std::memory_order_acq_rel) & bit) != 0; }
  // The rescan flags of params.rescan since the last take.
  std::uint32_t take_params_rescan() { return params_rescan_.exchange(0, std::memory_order_acq_rel); }

  // Calls of one function on one thread.
  std::uint32_t calls(ClapCallback callback, CallThread thread) const;
  // Calls from a thread their function's rule forbids, or before the plug-in's init.
  std::uint32_t forbidden() const { return forbidden_.load(std::memory_order_relaxed); }
  // The plug-in's log lines, "warning: text", the first kLogLines.
  static constexpr std::size_t kLogLines = 64;
  std::vector<std::string> log_lines() const;
  // The plug-in's timers and watched descriptors now.
  std::size_t timers() const;

  // The host's side of every function, one step: count it and check its thread.
  static ClapHost& enter(const clap::Host* host, ClapCallback callback);

 private:
  friend struct ClapHostCalls;
  void add_requests(std::uint32_t bits) { requests_.fetch_or(bits, std::memory_order_acq_rel); }

  clap::Host host_{};
  std::atomic<const clap::Plugin*> plugin_{nullptr};
  std::atomic<bool> activating_{false};
  std::atomic<bool> active_{false};
  clap::Version version_ = clap::kVersion;  // set before the plug-in is created
  std::string module_name_;                 // set before the plug-in is created
  std::atomic<std::uint32_t> requests_{0};
  std::atomic<std::uint32_t> params_rescan_{0};
  std::atomic<std::uint32_t> forbidden_{0};
  std::atomic<std::uint64_t> gui_window_{0};
  std::atomic<std::uint64_t> gui_size_{0};  // width << 32 | height
  std::array<std::array<std::atomic<std::uint32_t>, kCallThreads>, kClapCallbacks> calls_{};

  mutable std::mutex lock_;  // the log lines and the timers
  std::vector<std::string> log_;
  std::vector<std::pair<clap::Id, std::uint64_t>> timers_;  // the plug-in's id, the loop's serial
};

}  // namespace korvel::host::clap
