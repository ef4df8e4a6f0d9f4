#include "host/clap/host.h"

#include <cstring>

#include <fmt/format.h>

#include "host/clap/rules.h"
#include "host/run_loop.h"
#include "platform/realtime.h"
#include "platform/window.h"

namespace korvel::host::clap {

namespace {

struct Rule {
  const char* name;
  ThreadRule thread;
};

// Each function's name and thread rule, as the format's headers state them.
constexpr std::array<Rule, kClapCallbacks> kRules = {{
    {"clap_host.get_extension", ThreadRule::any},
    {"clap_host.request_restart", ThreadRule::any},
    {"clap_host.request_process", ThreadRule::any},
    {"clap_host.request_callback", ThreadRule::any},
    {"clap.log.log", ThreadRule::any},
    {"clap.thread-check.is_main_thread", ThreadRule::any},
    {"clap.thread-check.is_audio_thread", ThreadRule::any},
    {"clap.params.rescan", ThreadRule::main},
    {"clap.params.clear", ThreadRule::main},
    {"clap.params.request_flush", ThreadRule::not_audio},
    {"clap.state.mark_dirty", ThreadRule::main},
    {"clap.latency.changed", ThreadRule::main},
    {"clap.tail.changed", ThreadRule::audio},
    {"clap.audio-ports.is_rescan_flag_supported", ThreadRule::main},
    {"clap.audio-ports.rescan", ThreadRule::main},
    {"clap.note-ports.supported_dialects", ThreadRule::main},
    {"clap.note-ports.rescan", ThreadRule::main},
    {"clap.gui.resize_hints_changed", ThreadRule::any},
    {"clap.gui.request_resize", ThreadRule::any},
    {"clap.gui.request_show", ThreadRule::any},
    {"clap.gui.request_hide", ThreadRule::any},
    {"clap.gui.closed", ThreadRule::any},
    {"clap.timer-support.register_timer", ThreadRule::main},
    {"clap.timer-support.unregister_timer", ThreadRule::main},
    {"clap.posix-fd-support.register_fd", ThreadRule::main},
    {"clap.posix-fd-support.modify_fd", ThreadRule::main},
    {"clap.posix-fd-support.unregister_fd", ThreadRule::main},
}};

constexpr const char* kSeverities[] = {"debug", "info", "warning", "error", "fatal", "host misbehaving",
                                       "plug-in misbehaving"};

unsigned fd_interest(std::uint32_t flags) {
  unsigned interest = 0;
  if (flags & clap::kPosixFdRead) interest |= platform::kFdReadable;
  if (flags & clap::kPosixFdWrite) interest |= platform::kFdWritable;
  if (flags & clap::kPosixFdError) interest |= platform::kFdError;
  return interest;
}

std::uint32_t fd_flags(unsigned ready) {
  std::uint32_t flags = 0;
  if (ready & platform::kFdReadable) flags |= clap::kPosixFdRead;
  if (ready & platform::kFdWritable) flags |= clap::kPosixFdWrite;
  if (ready & platform::kFdError) flags |= clap::kPosixFdError;
  return flags;
}

template <class Ext>
const Ext* plugin_extension(const clap::Plugin* plugin, const char* id) {
  if (plugin == nullptr || plugin->get_extension == nullptr) return nullptr;
  return static_cast<const Ext*>(plugin->get_extension(plugin, id));
}

}  // namespace

const char* clap_callback_name(ClapCallback callback) { return kRules[static_cast<std::size_t>(callback)].name; }

// The C functions the plug-in calls, each starting with `ClapHost::enter`.
struct ClapHostCalls {
  using C = ClapCallback;

  static void request(const clap::Host* h, C callback, std::uint32_t bit) { ClapHost::enter(h, callback).add_requests(bit); }

  static const void* get_extension(const clap::Host* h, const char* id) {
    ClapHost::enter(h, C::get_extension);
    if (id == nullptr) return nullptr;
    for (const auto& [name, ext] : kExtensions)
      if (std::strcmp(id, name) == 0) return ext;
    return nullptr;
  }
  static void request_restart(const clap::Host* h) { request(h, C::request_restart, ClapHost::kRestart); }
  static void request_process(const clap::Host* h) { request(h, C::request_process, ClapHost::kProcess); }
  static void request_callback(const clap::Host* h) { request(h, C::request_callback, ClapHost::kCallback); }

  static void log(const clap::Host* h, clap::LogSeverity severity, const char* message) {
    ClapHost& self = ClapHost::enter(h, C::log);
    const platform::realtime::Unwatched quiet;  // keeping the line is korvel's work
    const char* word = severity >= 0 && severity <= clap::kLogPluginMisbehaving ? kSeverities[severity] : "log";
    std::lock_guard guard(self.lock_);
    if (self.log_.size() < ClapHost::kLogLines) self.log_.push_back(fmt::format("{}: {}", word, message ? message : ""));
  }

  static bool is_main_thread(const clap::Host* h) {
    ClapHost::enter(h, C::is_main_thread);
    return calling_thread() == CallThread::main;
  }
  static bool is_audio_thread(const clap::Host* h) {
    ClapHost::enter(h, C::is_audio_thread);
    return calling_thread() == CallThread::audio;
  }

  static void params_rescan(const clap::Host* h, std::uint32_t flags) {
    ClapHost& self = ClapHost::enter(h, C::params_rescan);
    self.params_rescan_.fetch_or(flags, std::memory_order_acq_rel);
    self.add_requests(ClapHost::kParamsRescan);
  }
  static void params_clear(const clap::Host* h, clap::Id, std::uint32_t) { ClapHost::enter(h, C::params_clear); }
  static void params_request_flush(const clap::Host* h) { request(h, C::params_request_flush, ClapHost::kFlush); }

  static void mark_dirty(const clap::Host* h) { request(h, C::state_mark_dirty, ClapHost::kDirty); }
  static void latency_changed(const clap::Host* h) { request(h, C::latency_changed, ClapHost::kLatencyChanged); }
  static void tail_changed(const clap::Host* h) { request(h, C::tail_changed, ClapHost::kTailChanged); }

  static bool audio_ports_flag_supported(const clap::Host* h, std::uint32_t flag) {
    ClapHost::enter(h, C::audio_ports_is_rescan_flag_supported);
    return flag != 0 && (flag & ~std::uint32_t{0x3F}) == 0;
  }
  static void audio_ports_rescan(const clap::Host* h, std::uint32_t) {
    request(h, C::audio_ports_rescan, ClapHost::kAudioPortsRescan);
  }
  static std::uint32_t note_dialects(const clap::Host* h) {
    ClapHost::enter(h, C::note_ports_supported_dialects);
    return clap::kNoteDialectClap | clap::kNoteDialectMidi;
  }
  static void note_ports_rescan(const clap::Host* h, std::uint32_t) {
    request(h, C::note_ports_rescan, ClapHost::kNotePortsRescan);
  }

  // The editor's window is korvel's to show and hide: those requests are heard and declined. A
  // new size is taken while an editor is embedded: the window takes it at once on the main
  // thread, or at the instance's next serve.
  static void gui_hints(const clap::Host* h) { ClapHost::enter(h, C::gui_resize_hints_changed); }
  static bool gui_resize(const clap::Host* h, std::uint32_t width, std::uint32_t height) {
    ClapHost& self = ClapHost::enter(h, C::gui_request_resize);
    const std::uint64_t window = self.gui_window();
    if (window == 0 || width == 0 || height == 0 || width > 1u << 15 || height > 1u << 15) return false;
    if (platform::on_main_thread()) {
      platform::set_window_size(window, static_cast<int>(width), static_cast<int>(height));
    } else {
      self.gui_size_.store(std::uint64_t{width} << 32 | height, std::memory_order_release);
      self.add_requests(ClapHost::kGuiResize);
    }
    return true;
  }
  static bool gui_show(const clap::Host* h) {
    ClapHost::enter(h, C::gui_request_show);
    return false;
  }
  static bool gui_hide(const clap::Host* h) {
    ClapHost::enter(h, C::gui_request_hide);
    return false;
  }
  // An editor whose gui is gone says so with was_destroyed, and the host acknowledges it with the
  // plug-in's gui.destroy, which is a main-thread call: it is made at the next serve.
  static void gui_closed(const clap::Host* h, bool was_destroyed) {
    ClapHost& self = ClapHost::enter(h, C::gui_closed);
    if (was_destroyed && self.gui_window() != 0) self.add_requests(ClapHost::kGuiDestroyed);
  }

  static bool register_timer(const clap::Host* h, std::uint32_t period_ms, clap::Id* timer_id) {
    ClapHost& self = ClapHost::enter(h, C::timer_register);
    if (timer_id == nullptr) return false;
    std::lock_guard guard(self.lock_);
    const clap::Id id = self.timers_.empty() ? 0 : self.timers_.back().first + 1;
    const std::uint64_t serial = run_loop::add_timer_call(&self, &self, period_ms, [&self, id] {
      const clap::Plugin* plugin = self.plugin_.load(std::memory_order_acquire);
      if (const auto* ext = plugin_extension<clap::PluginTimerSupport>(plugin, clap::kExtTimerSupport);
          ext != nullptr && ext->on_timer != nullptr)
        ext->on_timer(plugin, id);
    });
    self.timers_.emplace_back(id, serial);
    *timer_id = id;
    return true;
  }
  static bool unregister_timer(const clap::Host* h, clap::Id timer_id) {
    ClapHost& self = ClapHost::enter(h, C::timer_unregister);
    std::uint64_t serial = 0;
    {
      std::lock_guard guard(self.lock_);
      for (auto it = self.timers_.begin(); it != self.timers_.end(); ++it) {
        if (it->first == timer_id) {
          serial = it->second;
          self.timers_.erase(it);
          break;
        }
      }
    }
    return serial != 0 && run_loop::remove_timer_call(&self, serial);
  }

  static bool register_fd(const clap::Host* h, int fd, std::uint32_t flags) {
    ClapHost& self = ClapHost::enter(h, C::fd_register);
    return run_loop::watch_fd(&self, &self, fd, fd_interest(flags), [&self](int ready_fd, unsigned ready) {
      const clap::Plugin* plugin = self.plugin_.load(std::memory_order_acquire);
      if (const auto* ext = plugin_extension<clap::PluginPosixFdSupport>(plugin, clap::kExtPosixFdSupport);
          ext != nullptr && ext->on_fd != nullptr)
        ext->on_fd(plugin, ready_fd, fd_flags(ready));
    });
  }
  static bool modify_fd(const clap::Host* h, int fd, std::uint32_t flags) {
    ClapHost& self = ClapHost::enter(h, C::fd_modify);
    return run_loop::modify_fd(&self, fd, fd_interest(flags));
  }
  static bool unregister_fd(const clap::Host* h, int fd) {
    ClapHost& self = ClapHost::enter(h, C::fd_unregister);
    return run_loop::unwatch_fd(&self, fd);
  }

  static constexpr clap::HostLog kLog{log};
  static constexpr clap::HostThreadCheck kThreadCheck{is_main_thread, is_audio_thread};
  static constexpr clap::HostParams kParams{params_rescan, params_clear, params_request_flush};
  static constexpr clap::HostState kState{mark_dirty};
  static constexpr clap::HostLatency kLatency{latency_changed};
  static constexpr clap::HostTail kTail{tail_changed};
  static constexpr clap::HostAudioPorts kAudioPorts{audio_ports_flag_supported, audio_ports_rescan};
  static constexpr clap::HostNotePorts kNotePorts{note_dialects, note_ports_rescan};
  static constexpr clap::HostGui kGui{gui_hints, gui_resize, gui_show, gui_hide, gui_closed};
  static constexpr clap::HostTimerSupport kTimers{register_timer, unregister_timer};
  static constexpr clap::HostPosixFdSupport kFds{register_fd, modify_fd, unregister_fd};
  static constexpr std::pair<const char*, const void*> kExtensions[] = {
      {clap::kExtLog, &kLog},
      {clap::kExtThreadCheck, &kThreadCheck},
      {clap::kExtParams, &kParams},
      {clap::kExtState, &kState},
      {clap::kExtLatency, &kLatency},
      {clap::kExtTail, &kTail},
      {clap::kExtAudioPorts, &kAudioPorts},
      {clap::kExtNotePorts, &kNotePorts},
      {clap::kExtGui, &kGui},
      {clap::kExtTimerSupport, &kTimers},
      {clap::kExtPosixFdSupport, &kFds},
  };
};

ClapHost::ClapHost() {
  host_ = clap::Host{clap::kVersion,
                     this,
                     "korvel",
                     "korvel",
                     "",
                     "1.0",
                     ClapHostCalls::get_extension,
                     ClapHostCalls::request_restart,
                     ClapHostCalls::request_process,
                     ClapHostCalls::request_callback};
}

ClapHost::~ClapHost() { run_loop::drop_owner(this); }

void ClapHost::bind(const clap::Plugin* plugin) { plugin_.store(plugin, std::memory_order_release); }

void ClapHost::unbind() {
  run_loop::drop_owner(this);
  plugin_.store(nullptr, std::memory_order_release);
  std::lock_guard guard(lock_);
  timers_.clear();
}

ClapHost& ClapHost::enter(const clap::Host* host, ClapCallback callback) {
  ClapHost& self = *static_cast<ClapHost*>(host->host_data);
  const CallThread thread = calling_thread();
  const auto index = static_cast<std::size_t>(callback);
  self.calls_[index][static_cast<std::size_t>(thread)].fetch_add(1, std::memory_order_relaxed);
  const Rule& rule = kRules[index];
  // The format also names states: no host call from inside create_plugin, and a latency change
  // only in the states the plug-in's version allows (rules.h).
  const bool before_init = self.plugin_.load(std::memory_order_acquire) == nullptr;
  const ClapRule latency_rule =
      holds(ClapRule::latency_activating, self.version_) ? ClapRule::latency_activating : ClapRule::latency_deactivated;
  const bool activating = self.activating_.load(std::memory_order_acquire);
  const bool latency_late = callback == ClapCallback::latency_changed && !activating &&
                            (latency_rule == ClapRule::latency_activating || self.active_.load(std::memory_order_acquire));
  if (!allows(rule.thread, thread) || before_init || latency_late) {
    self.forbidden_.fetch_add(1, std::memory_order_relaxed);
    const platform::realtime::Unwatched quiet;
    const std::string name =
        before_init    ? fmt::format("{} before init", rule.name)
        : latency_late ? fmt::format("{} {} (CLAP {}: {})", rule.name,
                                     latency_rule == ClapRule::latency_activating ? "outside activate" : "while active",
                                     version_text(self.version_), clap_rule(latency_rule).says)
                       : std::string(rule.name);
    note_forbidden(name.c_str(), thread, self.module_name_);
  }
  return self;
}

std::uint32_t ClapHost::calls(ClapCallback callback, CallThread thread) const {
  return calls_[static_cast<std::size_t>(callback)][static_cast<std::size_t>(thread)].load(std::memory_order_relaxed);
}

std::pair<std::uint32_t, std::uint32_t> ClapHost::gui_size() const {
  const std::uint64_t size = gui_size_.load(std::memory_order_acquire);
  return {static_cast<std::uint32_t>(size >> 32), static_cast<std::uint32_t>(size)};
}

std::vector<std::string> ClapHost::log_lines() const {
  std::lock_guard guard(lock_);
  return log_;
}

std::size_t ClapHost::timers() const {
  std::lock_guard guard(lock_);
  return timers_.size();
}

}  // namespace korvel::host::clap
