#include "host/clap/instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "host/callback_threads.h"
#include "host/clap/gui.h"
#include "host/clap/proc.h"
#include "host/clap/rules.h"
#include "host/remarks.h"
#include "host/run_loop.h"
#include "host/shaped_stream.h"
#include "platform/window.h"

namespace korvel::host::clap {

namespace {

// A plug-in without clap.state: CLAP's state extension is where a host keeps its parameters.
std::string no_state(const std::string& name) {
  return fmt::format("{} keeps no state (it offers no clap.state, so a host keeps none of its settings)", name);
}

constexpr const char* kStates[] = {"created", "initialised", "activated", "processing", "destroyed"};

// A fixed text field, up to its terminating zero or its end.
template <std::size_t N>
std::string field(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

// CLAP's state streams on korvel's: the shape (short reads, a failure at a byte) carries over.
// A stream answers the bytes it moved, or -1 when it failed and moved none. A call moves at most
// 1 GiB, which no state reaches.
std::int64_t clap_answer(ShapedStream::Moved moved) { return !moved.failed || moved.bytes > 0 ? moved.bytes : -1; }
constexpr std::uint64_t kLargestCall = 1u << 30;

struct OutBridge {
  explicit OutBridge(StreamShape shape) : stream(Bytes{}, shape) {}
  ShapedStream stream;
  clap::OStream clap{this, [](const clap::OStream* s, const void* buffer, std::uint64_t size) -> std::int64_t {
                       auto& self = *static_cast<OutBridge*>(s->ctx);
                       return clap_answer(self.stream.write(buffer, static_cast<std::int64_t>(std::min(size, kLargestCall))));
                     }};
};

struct InBridge {
  InBridge(const Bytes& bytes, StreamShape shape) : stream(bytes, shape) {}
  ShapedStream stream;
  clap::IStream clap{this, [](const clap::IStream* s, void* buffer, std::uint64_t size) -> std::int64_t {
                       auto& self = *static_cast<InBridge*>(s->ctx);
                       return clap_answer(self.stream.read(buffer, static_cast<std::int64_t>(std::min(size, kLargestCall))));
                     }};
};

}  // namespace

const char* clap_state_text(ClapState state) { return kStates[static_cast<std::size_t>(state)]; }

Status ClapLifecycle::move(const char* call, ClapState from, ClapState to) {
  ClapState expected = from;
  if (state_.compare_exchange_strong(expected, to, std::memory_order_acq_rel)) return {};
  return error(fmt::format("{}: {} while {}", name_, call, clap_state_text(expected)));
}

Status ClapLifecycle::require(const char* call, std::initializer_list<ClapState> allowed) const {
  const ClapState now = state();
  if (std::find(allowed.begin(), allowed.end(), now) != allowed.end()) return {};
  return error(fmt::format("{}: {} while {}", name_, call, clap_state_text(now)));
}

bool ClapParam::stepped() const { return (flags & (clap::kParamIsStepped | clap::kParamIsEnum | clap::kParamIsBypass)) != 0; }

bool ClapParam::automatable() const {
  return (flags & clap::kParamIsAutomatable) != 0 && (flags & (clap::kParamIsReadonly | clap::kParamIsHidden)) == 0;
}

double ClapParam::plain(double normalized) const {
  const double v = min + std::clamp(normalized, 0.0, 1.0) * (max - min);
  const double lo = std::ceil(min), hi = std::floor(max);
  return stepped() && lo <= hi ? std::clamp(std::round(v), lo, hi) : v;
}

double ClapParam::normalized(double plain) const {
  if (!(max > min)) return 0.0;
  return std::clamp((plain - min) / (max - min), 0.0, 1.0);
}

bool ClapAudioPort::wide() const {
  return (flags & clap::kAudioPortSupports64Bits) != 0 && (flags & clap::kAudioPortPrefers64Bits) != 0;
}

bool ClapNotePort::midi_only() const {
  return (supported & clap::kNoteDialectClap) == 0 && (supported & clap::kNoteDialectMidi) != 0;
}

Result<std::unique_ptr<ClapInstance>> ClapInstance::create(std::shared_ptr<const ClapModule> module,
                                                           const std::string& id) {
  if (!platform::on_main_thread()) return error(fmt::format("{}: create is a main-thread call", id));
  const auto listed = std::find_if(module->plugins.begin(), module->plugins.end(),
                                   [&](const ClapPluginInfo& p) { return p.id == id; });
  if (listed == module->plugins.end()) return error(fmt::format("{} has no plug-in {}", module->path.string(), id));

  std::unique_ptr<ClapInstance> self(new ClapInstance);
  self->module_ = std::move(module);
  self->host_ = std::make_unique<ClapHost>();
  self->host_->set_version(declared_version(self->module_->version, listed->clap_version));
  self->host_->set_module_name(self->module_->code.filename().string());
  self->life_ = std::make_shared<ClapLifecycle>(listed->name);
  self->link_ = std::make_shared<Link>();
  const clap::PluginFactory* factory = self->module_->factory;
  self->plugin_ = factory->create_plugin != nullptr ? factory->create_plugin(factory, self->host_->host(), id.c_str())
                                                    : nullptr;
  if (self->plugin_ == nullptr) return error(fmt::format("{} would not make its plug-in", listed->name));
  self->host_->bind(self->plugin_);
  if (self->plugin_->init == nullptr || !self->plugin_->init(self->plugin_)) {
    // A plug-in whose init failed is destroyed at once, as the format asks.
    if (self->plugin_->destroy != nullptr) self->plugin_->destroy(self->plugin_);
    self->plugin_ = nullptr;
    (void)self->life_->move("init", ClapState::created, ClapState::destroyed);
    return error(fmt::format("{} would not start: its init refused", listed->name));
  }
  (void)self->life_->move("init", ClapState::created, ClapState::initialised);
  self->read_ports();
  self->parameters();
  // What the plug-in asks of the main thread (on_main_thread, a rescan, its editor's size) is done
  // whenever the run loop turns, as it does while an editor is open, besides each `serve`.
  ClapInstance* served = self.get();
  run_loop::on_every_pass(served, [served] {
    if (platform::on_main_thread() && served->host_->requests() != 0) (void)served->serve();
  });
  return self;
}

ClapInstance::~ClapInstance() { end(); }

Status ClapInstance::main_thread(const char* call) const {
  if (platform::on_main_thread()) return {};
  return error(fmt::format("{}: {} is a main-thread call", name(), call));
}

void ClapInstance::read_ports() {
  audio_inputs_.clear();
  audio_outputs_.clear();
  note_inputs_.clear();
  if (const auto* ports = ext<clap::PluginAudioPorts>(clap::kExtAudioPorts); ports != nullptr && ports->count != nullptr) {
    for (bool input : {true, false}) {
      const std::uint32_t count = std::min<std::uint32_t>(ports->count(plugin_, input), 64);
      for (std::uint32_t i = 0; i < count; ++i) {
        clap::AudioPortInfo info{};
        ClapAudioPort port;
        if (ports->get != nullptr && ports->get(plugin_, i, input, &info)) {
          port = {info.id, field(info.name), info.flags, std::min<std::uint32_t>(info.channel_count, 64)};
        }
        (input ? audio_inputs_ : audio_outputs_).push_back(std::move(port));
      }
    }
  }
  if (const auto* notes = ext<clap::PluginNotePorts>(clap::kExtNotePorts); notes != nullptr && notes->count != nullptr) {
    const std::uint32_t count = std::min<std::uint32_t>(notes->count(plugin_, true), 64);
    for (std::uint32_t i = 0; i < count; ++i) {
      clap::NotePortInfo info{};
      if (notes->get != nullptr && notes->get(plugin_, i, true, &info))
        note_inputs_.push_back({info.id, field(info.name), info.supported_dialects, info.preferred_dialect});
    }
  }
}

Result<std::unique_ptr<ClapProc>> ClapInstance::activate(double rate, std::uint32_t max_frames) {
  if (auto ok = main_thread("activate"); !ok) return error(ok.message());
  if (auto ok = life_->require("activate", {ClapState::initialised}); !ok) return error(ok.message());
  max_frames = std::clamp<std::uint32_t>(max_frames, 1, static_cast<std::uint32_t>(ClapProc::kMaxFrames));
  read_ports();
  parameters();
  rate_ = rate;
  max_frames_ = max_frames;
  host_->set_activating(true);
  const bool activated = plugin_->activate != nullptr && plugin_->activate(plugin_, rate, 1, max_frames);
  host_->set_activating(false);
  if (!activated) return error(fmt::format("{} would not activate at {} Hz", name(), rate));
  if (auto moved = life_->move("activate", ClapState::initialised, ClapState::activated); !moved)
    return error(moved.message());
  host_->set_active(true);
  active_latency_ = latency();
  ClapProcParts parts = proc_parts();
  parts.inputs = audio_inputs_;
  parts.outputs = audio_outputs_;
  parts.notes = note_inputs_;
  parts.sample_rate = rate;
  parts.max_frames = max_frames;
  return std::make_unique<ClapProc>(std::move(parts));
}

ClapProcParts ClapInstance::proc_parts() const {
  ClapProcParts parts;
  parts.plugin = plugin_;
  parts.life = life_;
  parts.link = link_;
  parts.params = params_;
  return parts;
}

Status ClapInstance::deactivate() {
  if (auto ok = main_thread("deactivate"); !ok) return ok;
  if (auto moved = life_->move("deactivate", ClapState::activated, ClapState::initialised); !moved) return moved;
  if (plugin_->deactivate != nullptr) plugin_->deactivate(plugin_);
  host_->set_active(false);
  return {};
}

void ClapInstance::end() {
  if (plugin_ == nullptr) return;
  run_loop::drop_owner(this);
  // The editor goes before the plug-in, on whichever thread ends it.
  if (editor_ != nullptr) {
    editor_->close();
    editor_.reset();
  }
  if (state() == ClapState::processing) {
    // Teardown: this thread stands in for the audio thread to stop processing first.
    const AudioSpan audio;
    if (plugin_->stop_processing != nullptr) plugin_->stop_processing(plugin_);
    (void)life_->move("stop_processing", ClapState::processing, ClapState::activated);
  }
  if (state() == ClapState::activated) (void)deactivate();
  (void)life_->move("destroy", state(), ClapState::destroyed);
  if (plugin_->destroy != nullptr) plugin_->destroy(plugin_);
  plugin_ = nullptr;
  host_->unbind();
}

std::vector<ClapParam> ClapInstance::parameters() {
  if (!main_thread("params.get_info") || plugin_ == nullptr) return params_;
  params_.clear();
  const auto* params = ext<clap::PluginParams>(clap::kExtParams);
  if (params == nullptr || params->count == nullptr || params->get_info == nullptr) return params_;
  const std::uint32_t count = params->count(plugin_);
  for (std::uint32_t i = 0; i < count; ++i) {
    clap::ParamInfo info{};
    if (!params->get_info(plugin_, i, &info)) continue;
    ClapParam p;
    p.id = info.id;
    p.flags = info.flags;
    p.cookie = info.cookie;
    p.name = field(info.name);
    p.module = field(info.module);
    p.min = info.min_value;
    p.max = info.max_value;
    p.default_value = info.default_value;
    double value = info.default_value;
    if (params->get_value != nullptr && params->get_value(plugin_, info.id, &value) && std::isfinite(value)) p.value = value;
    else p.value = info.default_value;
    params_.push_back(std::move(p));
  }
  return params_;
}

Result<double> ClapInstance::value(clap::Id id) {
  if (auto ok = main_thread("params.get_value"); !ok) return error(ok.message());
  const auto* params = ext<clap::PluginParams>(clap::kExtParams);
  double value = 0;
  if (params == nullptr || params->get_value == nullptr || !params->get_value(plugin_, id, &value))
    return error(fmt::format("{} gave no value for parameter {}", name(), id));
  return value;
}

Result<std::string> ClapInstance::text(clap::Id id, double plain) {
  if (auto ok = main_thread("params.value_to_text"); !ok) return error(ok.message());
  const auto* params = ext<clap::PluginParams>(clap::kExtParams);
  char buffer[256] = {};
  if (params == nullptr || params->value_to_text == nullptr ||
      !params->value_to_text(plugin_, id, plain, buffer, sizeof buffer))
    return error(fmt::format("{} gave no text for parameter {}", name(), id));
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

Result<double> ClapInstance::value_of(clap::Id id, const std::string& text) {
  if (auto ok = main_thread("params.text_to_value"); !ok) return error(ok.message());
  const auto* params = ext<clap::PluginParams>(clap::kExtParams);
  double value = 0;
  if (params == nullptr || params->text_to_value == nullptr || !params->text_to_value(plugin_, id, text.c_str(), &value))
    return error(fmt::format("{} read no value of parameter {} from \"{}\"", name(), id, text));
  return value;
}

void ClapInstance::set_normalized(clap::Id id, double normalized) {
  const auto found = std::find_if(params_.begin(), params_.end(), [&](const ClapParam& p) { return p.id == id; });
  if (found != params_.end()) link_->edit(id, found->plain(normalized));
}

Status ClapInstance::flush(std::span<const Edit> extra) {
  if (auto ok = main_thread("params.flush"); !ok) return ok;
  if (auto ok = life_->require("flush", {ClapState::initialised}); !ok) return ok;
  ClapProc(proc_parts()).flush_now(extra);
  return {};
}

Result<Bytes> ClapInstance::save(StreamShape shape) {
  if (auto ok = main_thread("state.save"); !ok) return error(ok.message());
  if (auto ok = life_->require("state.save", {ClapState::initialised, ClapState::activated, ClapState::processing}); !ok)
    return error(ok.message());
  const auto* state = ext<clap::PluginState>(clap::kExtState);
  if (state == nullptr || state->save == nullptr) return error(no_state(name()));
  (void)serve();  // what it asked of the main thread first, as a host's queue would have done
  OutBridge out(shape);
  if (!state->save(plugin_, &out.clap)) return error(fmt::format("{} would not save its state", name()));
  return out.stream.bytes();
}

Status ClapInstance::load(const Bytes& bytes, StreamShape shape) {
  if (auto ok = main_thread("state.load"); !ok) return ok;
  if (auto ok = life_->require("state.load", {ClapState::initialised, ClapState::activated, ClapState::processing}); !ok)
    return ok;
  const auto* state = ext<clap::PluginState>(clap::kExtState);
  if (state == nullptr || state->load == nullptr) return error(no_state(name()));
  (void)serve();
  InBridge in(bytes, shape);
  if (!state->load(plugin_, &in.clap)) return error(fmt::format("{} would not load the state", name()));
  check_latency("state.load");
  return {};
}

std::uint32_t ClapInstance::latency() {
  if (!main_thread("latency.get") || plugin_ == nullptr) return 0;
  if (state() != ClapState::activated && state() != ClapState::processing) return 0;  // asked only while active
  const auto* latency = ext<clap::PluginLatency>(clap::kExtLatency);
  return latency != nullptr && latency->get != nullptr ? latency->get(plugin_) : 0;
}

std::uint32_t ClapInstance::tail() {
  if (!main_thread("tail.get") || plugin_ == nullptr) return 0;
  const auto* tail = ext<clap::PluginTail>(clap::kExtTail);
  return tail != nullptr && tail->get != nullptr ? tail->get(plugin_) : 0;
}

std::uint32_t ClapInstance::serve() {
  if (!main_thread("on_main_thread") || plugin_ == nullptr) return 0;
  const std::uint32_t requests = host_->take_requests();
  if ((requests & ClapHost::kCallback) && plugin_->on_main_thread != nullptr) call_main_thread();
  if (requests & ClapHost::kParamsRescan) {
    (void)host_->take_params_rescan();
    parameters();
  }
  if ((requests & ClapHost::kGuiResize) && editor_ != nullptr) editor_->take_requested_size();
  if ((requests & ClapHost::kGuiDestroyed) && editor_ != nullptr) editor_->acknowledge_destroyed();
  if (requests & ClapHost::kProcess) process_requested_ = true;
  if (requests & (ClapHost::kLatencyChanged | ClapHost::kRestart)) latency_announced_ = true;
  // Deactivated, the next activate reads everything again: that is the restart.
  if (requests & ClapHost::kRestart) restart_pending_ = state() == ClapState::activated || state() == ClapState::processing;
  return requests;
}

void ClapInstance::check_latency(const char* after) {
  if (state() != ClapState::activated && state() != ClapState::processing) return;
  if (restart_pending_ || (host_->requests() & ClapHost::kRestart) != 0) return;
  const std::uint32_t now = latency();
  if (now == active_latency_) return;
  const clap::Version version = host_->version();
  if (holds(ClapRule::latency_restart, version))
    breaches_.push_back(fmt::format("{}: its latency went from {} to {} samples while active, after {}, with no "
                                    "request_restart (CLAP {}: {})",
                                    name(), active_latency_, now, after, version_text(version),
                                    clap_rule(ClapRule::latency_restart).says));
  active_latency_ = now;
}

void ClapInstance::call_main_thread() {
  std::uint32_t calls = 0;
  do {
    plugin_->on_main_thread(plugin_);
    check_latency("on_main_thread");
  } while (++calls < kFloodRun && host_->take_request(ClapHost::kCallback));
  if (calls == kFloodRun && (host_->requests() & ClapHost::kCallback) != 0 && !flood_remarked_) {
    flood_remarked_ = true;
    remark(fmt::format("{} asks for on_main_thread again from inside every on_main_thread: korvel called it {} times "
                       "in a row, and calls it again at each turn of its main thread",
                       name(), kFloodRun));
  }
}

std::uint32_t ClapInstance::serve(std::unique_ptr<ClapProc>& proc) {
  const std::uint32_t requests = serve();
  if (!restart_pending_) return requests;
  if (state() == ClapState::initialised) restart_pending_ = false;
  if (state() != ClapState::activated) return requests;  // processing: the next chance
  restart_pending_ = false;
  if (!deactivate()) return requests;
  proc.reset();
  auto again = activate(rate_, max_frames_);
  if (again) {
    proc = std::move(*again);
    ++restarts_;
  }
  return requests;
}

bool ClapInstance::set_offline(bool offline) {
  if (!main_thread("render.set") || plugin_ == nullptr) return false;
  const auto* render = ext<clap::PluginRender>(clap::kExtRender);
  if (render == nullptr || render->set == nullptr) return false;
  return render->set(plugin_, offline ? clap::kRenderOffline : clap::kRenderRealtime);
}

Status ClapInstance::open_editor(const std::string& title, std::function<void()> close_hook) {
  if (auto ok = main_thread("gui.create"); !ok) return ok;
  if (plugin_ == nullptr) return error(fmt::format("{}: gui.create while destroyed", name()));
  if (editor_ != nullptr) return {};
  auto opened = ClapEditor::open(plugin_, *host_, name(), title, std::move(close_hook));
  if (!opened) return error(opened.message());
  editor_ = std::move(*opened);
  return {};
}

std::pair<int, int> ClapInstance::editor_size() const {
  return editor_ != nullptr ? editor_->size() : std::pair<int, int>{0, 0};
}

std::uint64_t ClapInstance::editor_window() const { return editor_ != nullptr ? editor_->window() : 0; }

void ClapInstance::close_editor() {
  if (editor_ == nullptr || !platform::on_main_thread()) return;
  editor_->close();
  editor_.reset();
}

}  // namespace korvel::host::clap
