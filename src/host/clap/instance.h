// One live CLAP plug-in made from a loaded module by its id, on korvel's main thread, with the
// host it talks to. Its lifecycle is an explicit state, checked on every transition: a call in
// the wrong state is refused with one line and never reaches the plug-in. The main-thread side
// is `ClapInstance`; the audio-thread side, made by `activate`, is `ClapProc` (proc.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "host/clap/host.h"
#include "host/clap/module.h"
#include "host/link.h"
#include "host/plugin.h"

namespace korvel::host::clap {

enum class ClapState : std::uint8_t { created, initialised, activated, processing, destroyed };

// "created", "initialised", "activated", "processing", "destroyed".
const char* clap_state_text(ClapState state);

// The state both sides of an instance share. `move` is the one way to change it.
class ClapLifecycle {
 public:
  explicit ClapLifecycle(std::string name) : name_(std::move(name)) {}
  ClapState state() const { return state_.load(std::memory_order_acquire); }
  // From `from` to `to`, or "Gain: activate while processing" and no change.
  Status move(const char* call, ClapState from, ClapState to);
  // "Gain: flush while processing" unless the state is one of `allowed`.
  Status require(const char* call, std::initializer_list<ClapState> allowed) const;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::atomic<ClapState> state_{ClapState::created};
};

// One parameter, in its own plain range; korvel's 0..1 maps linearly onto min..max, and a
// stepped parameter rounds to a whole value.
struct ClapParam {
  clap::Id id = 0;
  std::uint32_t flags = 0;
  void* cookie = nullptr;
  std::string name;
  std::string module;
  double min = 0, max = 0, default_value = 0;
  double value = 0;  // plain, as get_value gave it (the default when it gave none)

  bool stepped() const;
  // Automatable, and neither read-only nor hidden.
  bool automatable() const;
  double plain(double normalized) const;
  double normalized(double plain) const;
};

struct ClapAudioPort {
  clap::Id id = 0;
  std::string name;
  std::uint32_t flags = 0;
  std::uint32_t channels = 0;
  // 64-bit samples: the port supports them and prefers them.
  bool wide() const;
};

struct ClapNotePort {
  clap::Id id = 0;
  std::string name;
  std::uint32_t supported = 0;  // NoteDialect bits
  std::uint32_t preferred = 0;
  // Notes go as CLAP note events, or as MIDI when the port speaks MIDI and not CLAP's own.
  bool midi_only() const;
};

class ClapEditor;
class ClapProc;
struct ClapProcParts;

class ClapInstance {
 public:
  // Creates the plug-in `id` of `module` with korvel's host and initialises it.
  static Result<std::unique_ptr<ClapInstance>> create(std::shared_ptr<const ClapModule> module, const std::string& id);

  ClapInstance(const ClapInstance&) = delete;
  ClapInstance& operator=(const ClapInstance&) = delete;
  ~ClapInstance();  // runs `end`

  ClapState state() const { return life_->state(); }
  const std::string& name() const { return life_->name(); }
  ClapHost& host() { return *host_; }
  const clap::Plugin* plugin() const { return plugin_; }

  // initialised -> activated: activate with blocks of 1 to `max_frames` samples, and the
  // audio-thread side for it. The ports are read again first.
  Result<std::unique_ptr<ClapProc>> activate(double rate, std::uint32_t max_frames = 1024);
  // activated -> initialised. The proc must be stopped (not processing); it is spent afterwards.
  Status deactivate();
  // Deactivates when active and destroys the plug-in. Runs at most once.
  void end();

  std::vector<ClapParam> parameters();
  const std::vector<ClapParam>& params() const { return params_; }  // as last read
  Result<double> value(clap::Id id);
  Result<std::string> text(clap::Id id, double plain);
  Result<double> value_of(clap::Id id, const std::string& text);
  // Queues a change, korvel's 0..1 turned into the plain value, for the next block or flush.
  void set_normalized(clap::Id id, double normalized);
  // The queued changes and `extra` (plain values) handed over while deactivated, on the main
  // thread (params.flush); output events are read and dropped.
  Status flush(std::span<const Edit> extra = {});

  // The plug-in's state through korvel's streams, which may move fewer bytes a call than asked.
  Result<Bytes> save(StreamShape shape = {});
  Status load(const Bytes& bytes, StreamShape shape = {});

  std::uint32_t latency();  // 0 without the extension
  std::uint32_t tail();     // 0 without the extension
  // Whether the plug-in offers the extension of that id (clap.latency, clap.tail).
  bool offers(const char* extension) const { return plugin_ != nullptr && ext<void>(extension) != nullptr; }
  // Whether the plug-in told the host its latency changed (latency.changed, or request_restart,
  // as a latency that changes while active must) since this was last taken.
  bool take_latency_announced() { return std::exchange(latency_announced_, false); }

  const std::vector<ClapAudioPort>& audio_inputs() const { return audio_inputs_; }
  const std::vector<ClapAudioPort>& audio_outputs() const { return audio_outputs_; }
  const std::vector<ClapNotePort>& note_inputs() const { return note_inputs_; }

  // The main thread's share of the plug-in's requests: on_main_thread when it asked for a
  // callback, a rescan of the parameters, the editor's new size. A restart asked while active
  // stays pending until `serve(proc)` can do it. Answers the request flags it found
  // (ClapHost::Request).
  std::uint32_t serve();
  // The same, and a pending restart done at this chance: while active and not processing,
  // deactivate and activate again at the same rate and block length, and `proc` becomes the
  // new audio-thread side. While processing it waits for the next chance. Answers the flags.
  std::uint32_t serve(std::unique_ptr<ClapProc>& proc);
  // The rules of its version the plug-in broke in korvel's calls, one line each (rules.h): a
  // latency that changed while active without a restart.
  const std::vector<std::string>& breaches() const { return breaches_; }
  // A restart the plug-in asked for and korvel has not done yet.
  bool restart_pending() const { return restart_pending_; }
  std::uint32_t restarts() const { return restarts_; }
  // Whether the plug-in asked to be processed (request_process) since this was last taken: the
  // one who runs the blocks activates and starts it at its next block.
  bool take_process_request() { return std::exchange(process_requested_, false); }

  // Offline (as fast as korvel renders, for determinism) or realtime rendering, through the
  // plug-in's render extension. True when the plug-in took the mode; a plug-in
  // without the extension renders as it always does, and answers false.
  bool set_offline(bool offline);

  // The plug-in's editor, embedded in a window of korvel's titled `title`; one line when it would
  // not open, and the instance lives on. `close_hook` runs when the user asks the window to close,
  // which never closes it. Main thread.
  Status open_editor(const std::string& title, std::function<void()> close_hook = {});
  // The editor window's content size; (0, 0) when none is open.
  std::pair<int, int> editor_size() const;
  // The editor's window, 0 when none is open.
  std::uint64_t editor_window() const;
  // hide, destroy, and the window goes; nothing when none is open or off the main thread. `end`
  // closes it too, before the plug-in goes.
  void close_editor();

 private:
  ClapInstance() = default;
  Status main_thread(const char* call) const;
  void read_ports();
  // While active: a latency other than the one the plug-in was activated with, and no restart
  // asked for, is a breach (rules.h); `after` names the call after which it was found.
  void check_latency(const char* after);
  // on_main_thread, again while the plug-in asks again from inside it, at most kFloodRun times a
  // serve: a plug-in that still asks is remarked on once and called again at the next serve.
  void call_main_thread();
  static constexpr std::uint32_t kFloodRun = 64;
  // The audio side's parts without ports: the plug-in, the state, the link and the parameters.
  ClapProcParts proc_parts() const;
  template <class Ext>
  const Ext* ext(const char* id) const {
    return plugin_->get_extension != nullptr ? static_cast<const Ext*>(plugin_->get_extension(plugin_, id)) : nullptr;
  }

  std::shared_ptr<const ClapModule> module_;
  std::unique_ptr<ClapHost> host_;
  std::shared_ptr<ClapLifecycle> life_;
  std::shared_ptr<Link> link_;
  const clap::Plugin* plugin_ = nullptr;
  std::vector<ClapParam> params_;
  std::vector<ClapAudioPort> audio_inputs_, audio_outputs_;
  std::vector<ClapNotePort> note_inputs_;
  std::unique_ptr<ClapEditor> editor_;
  double rate_ = 0;  // of the last activate, for a restart
  std::uint32_t max_frames_ = 0;
  bool restart_pending_ = false;
  bool process_requested_ = false;
  bool latency_announced_ = false;
  std::uint32_t restarts_ = 0;
  std::uint32_t active_latency_ = 0;  // read when activated
  std::vector<std::string> breaches_;
  bool flood_remarked_ = false;
};

}  // namespace korvel::host::clap
