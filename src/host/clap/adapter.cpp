/*
 * Puts a loaded CLAP module, its instances and their block processing behind the host's general
 * plug-in interface. The module adapter creates a plug-in by class id, the plug-in activates its
 * instance and wraps the resulting ClapProc in a processor, and that processor starts lazily on
 * its first block. Processing has to stop before the instance is deactivated, so a restart stops
 * the processor, activates again and then swaps in the new ClapProc. Editor windows share a
 * liveness flag with their plug-in and stop using the instance once it is cleared.
 */
#include "host/clap/adapter.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/window.h"

namespace korvel::host::clap {

// ---- ClapModuleAdapter

extern const Format kFormat;

const Format& ClapModuleAdapter::format() const { return kFormat; }

std::vector<PluginClass> ClapModuleAdapter::classes() const {
  std::vector<PluginClass> out;
  for (const ClapPluginInfo& info : module_->plugins) {
    std::string features;
    // The separator goes in front of each feature but the first, so "synth" and "stereo" become
    // "synth|stereo".
    for (const std::string& f : info.features) features += (features.empty() ? "" : "|") + f;
    out.push_back({info.id, info.name, info.vendor, info.version, std::move(features)});
  }
  return out;
}

// The id is looked up in the module's own list first, so an unknown one gets an error naming the
// module, and the plug-in gets its class details from the same entry.
Result<std::unique_ptr<Plugin>> ClapModuleAdapter::create(const std::string& class_id) const {
  for (const PluginClass& c : classes()) {
    if (c.id != class_id) continue;
    auto made = ClapInstance::create(module_, class_id);
    if (!made) return error(made.message());
    return std::unique_ptr<Plugin>(std::make_unique<ClapPlugin>(std::move(*made), c));
  }
  return error(fmt::format("{} has no plug-in {}", module_->path.string(), class_id));
}

// ---- ClapProcessor

ClapProcessor::ClapProcessor(std::unique_ptr<ClapProc> proc, std::vector<ClapParam> params)
    : proc_(std::move(proc)), params_(std::move(params)) {}

ClapProcessor::~ClapProcessor() { stop(); }

// Does nothing when processing isn't running, so the destructor, replace, flush and a restart can
// each call it without checking.
void ClapProcessor::stop() {
  if (running_) (void)proc_->stop();
  running_ = false;
}

// The old ClapProc is stopped before it is destroyed. The new one isn't started here: running_ is
// false afterwards, so the next block starts it.
void ClapProcessor::replace(std::unique_ptr<ClapProc> proc) {
  stop();
  proc_ = std::move(proc);
}

// A failed start leaves running_ false, so the next block tries again.
bool ClapProcessor::started() {
  if (!running_) running_ = proc_->start().ok();
  return running_;
}

bool ClapProcessor::process_with(std::span<const float> in_left, std::span<const float> in_right,
                                 std::span<float> out_left, std::span<float> out_right, std::size_t frames,
                                 std::span<const MidiEvent> events, const Transport& transport,
                                 std::span<const Edit> extra) {
  // The points go into an array allocated with the processor, so a block needs no memory for them;
  // edits beyond its size are dropped.
  const std::size_t n = std::min(extra.size(), points_.size());
  for (std::size_t i = 0; i < n; ++i) points_[i] = {extra[i].id, 0, extra[i].value};
  return process_points(in_left, in_right, out_left, out_right, frames, events, transport,
                        std::span<const Point>(points_.data(), n));
}

bool ClapProcessor::process_points(std::span<const float> in_left, std::span<const float> in_right,
                                   std::span<float> out_left, std::span<float> out_right, std::size_t frames,
                                   std::span<const MidiEvent> events, const Transport& transport,
                                   std::span<const Point> points) {
  if (!started()) {
    // Silence covers the length both outputs share, not just `frames`, so no stale samples are
    // left there and neither span is overrun.
    silence(out_left, out_right, std::min(out_left.size(), out_right.size()));
    return false;
  }
  // The feed is handed over before each block, so a change of it takes effect from the next block
  // on.
  proc_->input_feed = input_feed();
  const bool accepted = proc_->process(in_left, in_right, out_left, out_right, frames, events, transport, points);
  // The report is taken over even when the plug-in refused the block.
  report_ = proc_->report();
  return accepted;
}

bool ClapProcessor::flush(std::span<const Edit> extra) {
  // Processing isn't resumed after the flush; the next block starts it again.
  stop();
  // params.flush takes plain values: korvel's 0..1 is mapped by each parameter's range.
  std::size_t n = 0;
  for (const Edit& e : extra) {
    if (n == plain_.size()) break;
    const auto p = std::find_if(params_.begin(), params_.end(), [&](const ClapParam& q) { return q.id == e.id; });
    // An edit whose id isn't among the parameters is skipped and takes up no slot, so the first n
    // entries stay contiguous.
    if (p != params_.end()) plain_[n++] = {e.id, p->plain(e.value)};
  }
  return proc_->flush(std::span<const Edit>(plain_.data(), n)).ok();
}

// ---- ClapPlugin

ClapPlugin::ClapPlugin(std::unique_ptr<ClapInstance> instance, PluginClass plugin_class)
    : instance_(std::move(instance)), class_(std::move(plugin_class)) {
  for (const ClapAudioPort& port : instance_->audio_inputs()) input_channels_.push_back(static_cast<int>(port.channels));
}

// An editor window may outlive this object. It holds the same flag, and once that reads false its
// size, title and close calls no longer reach the instance.
ClapPlugin::~ClapPlugin() {
  end();
  *alive_ = false;
}

Result<std::unique_ptr<ClapProc>> ClapPlugin::activate(double rate, std::size_t max_block) {
  // Only the activated state is deactivated here; whoever calls must have stopped the processor
  // first.
  if (instance_->state() == ClapState::activated)
    if (Status off = instance_->deactivate(); !off) return error(off.message());
  // A block size of 0 becomes 1, and one above kMaxFrames is cut to it.
  auto proc = instance_->activate(rate, static_cast<std::uint32_t>(std::clamp<std::size_t>(max_block, 1, Processor::kMaxFrames)));
  if (!proc) return error(proc.message());
  // The ports are read again after activation, so the cached channel counts are those of the
  // current activation and not of the constructor.
  input_channels_.clear();
  for (const ClapAudioPort& port : instance_->audio_inputs()) input_channels_.push_back(static_cast<int>(port.channels));
  return std::move(*proc);
}

Result<std::unique_ptr<Processor>> ClapPlugin::start_processing(double rate, std::size_t max_block) {
  auto proc = activate(rate, max_block);
  if (!proc) return error(proc.message());
  // The processor gets its own copy of the parameters, from which flush finds each one's range.
  return std::unique_ptr<Processor>(std::make_unique<ClapProcessor>(std::move(*proc), instance_->parameters()));
}

Status ClapPlugin::restart_processing(Processor& processor, double rate, std::size_t max_block) {
  // The cast is unchecked: the processor must be one that start_processing of this class made.
  auto& clap_processor = static_cast<ClapProcessor&>(processor);
  // This has to come before activate, which may deactivate the instance.
  clap_processor.stop();
  auto proc = activate(rate, max_block);
  if (!proc) return error(proc.message());
  clap_processor.replace(std::move(*proc));
  return {};
}

BusLayout ClapPlugin::bus_layout() {
  BusLayout layout;
  for (const ClapAudioPort& port : instance_->audio_inputs()) layout.ins.push_back(static_cast<int>(port.channels));
  for (const ClapAudioPort& port : instance_->audio_outputs()) layout.outs.push_back(static_cast<int>(port.channels));
  return layout;
}

// The offer never changes the plug-in's ports; it is only compared with them. If {2} is offered
// for inputs and the plug-in has {2, 2}, the processor is still started, `taken` is false and the
// returned layout shows the plug-in's own ports.
Result<Plugin::Activated> ClapPlugin::activate_buses(const BusLayout& offer, double rate) {
  const BusLayout own = bus_layout();
  auto processor = start_processing(rate, Processor::kMaxFrames);
  if (!processor) return error(processor.message());
  const bool taken = offer.ins == own.ins && offer.outs == own.outs;
  return Activated{std::move(*processor), bus_layout(), taken};
}

void ClapPlugin::end() { instance_->end(); }

std::vector<ParamInfo> ClapPlugin::parameters() {
  std::vector<ParamInfo> out;
  for (const ClapParam& p : instance_->parameters()) {
    ParamInfo info;
    info.id = p.id;
    info.title = p.name;
    info.default_value = p.normalized(p.default_value);
    info.value = p.normalized(p.value);
    // Steps are the intervals between values: a stepped range of 0 to 4 gives 4 steps for five
    // values. A continuous parameter or an empty range gives 0.
    info.step_count = p.stepped() && p.max > p.min ? static_cast<std::int32_t>(p.max - p.min) : 0;
    info.can_automate = (p.flags & clap::kParamIsAutomatable) != 0;
    info.read_only = (p.flags & clap::kParamIsReadonly) != 0;
    info.hidden = (p.flags & clap::kParamIsHidden) != 0;
    info.bypass = (p.flags & clap::kParamIsBypass) != 0;
    // When the plug-in gives no text for the value, display keeps its default.
    if (auto text = instance_->text(p.id, p.value)) info.display = *text;
    out.push_back(std::move(info));
  }
  return out;
}

void ClapPlugin::set_normalized(std::uint32_t id, double value) { instance_->set_normalized(id, value); }

std::string ClapPlugin::text_of_value(std::uint32_t id, double value) {
  for (const ClapParam& p : instance_->params())
    if (p.id == id) {
      // The instance is asked in the parameter's plain units, so the 0..1 value is mapped first.
      // An unknown id and a failed conversion both give the empty text.
      auto text = instance_->text(id, p.plain(value));
      return text ? *text : std::string();
    }
  return "";
}

namespace {

// The editor a CLAP instance keeps open, as the rig holds it.
class ClapEditorWindow final : public Editor {
 public:
  ClapEditorWindow(ClapInstance& instance, std::shared_ptr<bool> alive) : instance_(instance), alive_(std::move(alive)) {}
  ~ClapEditorWindow() override { close(); }

  std::pair<int, int> size() const override { return open() ? instance_.editor_size() : std::pair<int, int>{0, 0}; }
  void set_title(std::string_view title) override {
    if (open() && instance_.editor_window() != 0) platform::set_window_title(instance_.editor_window(), title);
  }
  void close() override {
    if (!open()) return;
    // Marked closed before the instance is called, so a second close() arriving during that call,
    // or later from the destructor, returns at once.
    closed_ = true;
    instance_.close_editor();
  }

 private:
  // The flag is read before instance_ is used, since the reference dangles once the plug-in is
  // gone.
  bool open() const { return !closed_ && *alive_; }

  ClapInstance& instance_;
  std::shared_ptr<bool> alive_;
  bool closed_ = false;
};

}  // namespace

Result<std::unique_ptr<Editor>> ClapPlugin::open_editor(const std::string& title, std::function<void()> close_hook) {
  // The instance holds the open editor; the window object is only a handle to it, made once
  // opening has succeeded.
  if (Status opened = instance_->open_editor(title, std::move(close_hook)); !opened) return error(opened.message());
  return std::unique_ptr<Editor>(std::make_unique<ClapEditorWindow>(*instance_, alive_));
}

Reported ClapPlugin::latency() {
  // No value plus a reason keeps a missing extension apart from a plug-in that reports a latency
  // of 0.
  if (!instance_->offers(korvel::clap::kExtLatency)) return {std::nullopt, "it does not offer clap.latency"};
  return {instance_->latency(), ""};
}

Reported ClapPlugin::tail() {
  if (!instance_->offers(korvel::clap::kExtTail)) return {std::nullopt, "it does not offer clap.tail"};
  // Any value of INT32_MAX or more is a tail that never ends.
  const std::uint32_t samples = instance_->tail();
  // 0x7FFFFFFF is INT32_MAX, so 48000 passes through as it is, while 0x7FFFFFFF and 0xFFFFFFFF
  // both become kInfiniteTail.
  return {samples >= 0x7FFFFFFFu ? host::kInfiniteTail : samples, ""};
}

bool ClapPlugin::take_latency_announced() {
  (void)instance_->serve();  // what it asked for since the run loop last turned
  return instance_->take_latency_announced();
}

}  // namespace korvel::host::clap
