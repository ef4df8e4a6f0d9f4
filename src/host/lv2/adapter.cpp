#include "host/lv2/adapter.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace korvel::host::lv2 {

Result<std::shared_ptr<const host::Module>> load_bundle(const std::filesystem::path& path) {
  auto loaded = load(path);
  if (!loaded) return error(loaded.message());
  return std::shared_ptr<const host::Module>(std::make_shared<BundleModule>(std::move(*loaded)));
}

// ---- BundleModule

extern const Format kFormat;

const Format& BundleModule::format() const { return kFormat; }

std::vector<PluginClass> BundleModule::classes() const {
  std::vector<PluginClass> out;
  for (const PluginInfo& info : bundle_->plugins) out.push_back({info.uri, info.name, info.vendor, info.version, info.classes});
  return out;
}

Result<std::unique_ptr<Plugin>> BundleModule::create(const std::string& class_id) const {
  for (const PluginClass& c : classes()) {
    if (c.id != class_id) continue;
    auto made = Instance::create(bundle_, class_id, kFirstRate);
    if (!made) return error(made.message());
    return std::unique_ptr<Plugin>(std::make_unique<Lv2Plugin>(std::move(*made), c));
  }
  return error(fmt::format("{} has no plug-in {}", bundle_->path.string(), class_id));
}

// ---- Lv2Processor

bool Lv2Processor::process_with(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
                                std::span<float> out_right, std::size_t frames, std::span<const MidiEvent> events,
                                const Transport& transport, std::span<const Edit> extra) {
  const std::size_t n = std::min(extra.size(), points_.size());
  for (std::size_t i = 0; i < n; ++i) points_[i] = {extra[i].id, 0, extra[i].value};
  proc_->input_feed = input_feed();
  return proc_->process(in_left, in_right, out_left, out_right, frames, events, transport,
                        std::span<const Point>(points_.data(), n));
}

bool Lv2Processor::process_points(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
                                  std::span<float> out_right, std::size_t frames, std::span<const MidiEvent> events,
                                  const Transport& transport, std::span<const Point> points) {
  proc_->input_feed = input_feed();
  return proc_->process(in_left, in_right, out_left, out_right, frames, events, transport, points);
}

bool Lv2Processor::flush(std::span<const Edit> extra) {
  if (instance_ == nullptr || instance_->state() == State::ended) return false;
  for (const Edit& e : extra) {
    if (const Port* range = instance_->property_range(e.id)) instance_->set_property(e.id - instance_->ports().size(), range->plain(e.value));
    if (e.id >= instance_->ports().size()) continue;
    const Port& port = instance_->ports()[e.id];
    if (port.control_input()) instance_->set_host_value(e.id, port.plain(e.value));
  }
  return true;
}

// ---- Lv2Plugin

Lv2Plugin::Lv2Plugin(std::unique_ptr<Instance> instance, PluginClass plugin_class)
    : instance_(std::move(instance)), class_(std::move(plugin_class)) {
  const auto audio_in = std::count_if(instance_->ports().begin(), instance_->ports().end(),
                                      [](const Port& p) { return p.kind == PortKind::audio && p.input; });
  if (audio_in > 0) input_channels_.push_back(static_cast<int>(audio_in));
}

Lv2Plugin::~Lv2Plugin() {
  end();
  *alive_ = false;
}

Status Lv2Plugin::activate_at(double rate) {
  if (instance_->state() == State::active)
    if (Status off = instance_->deactivate(); !off) return off;
  if (instance_->rate() != rate) {
    // a UI reaches the plug-in it was made for (instance-access): it goes first, and comes back
    // for the plug-in made anew
    const bool had_ui = ui_ != nullptr;
    close_editor();
    if (Status made = instance_->reinstantiate(rate); !made) return made;
    if (had_ui) {
      auto ui = Ui::open(*instance_, ui_title_, ui_close_hook_);
      if (ui) ui_ = std::move(*ui);
    }
  }
  return instance_->activate();
}

Result<std::unique_ptr<Processor>> Lv2Plugin::start_processing(double rate, std::size_t /*max_block*/) {
  // Every instance is made for blocks of 1 to kMaxBlock samples (bufsz:boundedBlockLength), the
  // interface's largest, so a smaller largest block needs nothing of the plug-in.
  if (Status on = activate_at(rate); !on) return error(on.message());
  auto processor = std::make_unique<Lv2Processor>(std::make_unique<Proc>(instance_->core()));
  processor->set_instance(instance_.get());
  return std::unique_ptr<Processor>(std::move(processor));
}

Status Lv2Plugin::restart_processing(Processor&, double rate, std::size_t) { return activate_at(rate); }

BusLayout Lv2Plugin::bus_layout() {
  BusLayout layout;
  int ins = 0, outs = 0;
  for (const Port& p : instance_->ports())
    if (p.kind == PortKind::audio) ++(p.input ? ins : outs);
  if (ins > 0) layout.ins.push_back(ins);
  if (outs > 0) layout.outs.push_back(outs);
  return layout;
}

Result<Plugin::Activated> Lv2Plugin::activate_buses(const BusLayout& offer, double rate) {
  const BusLayout own = bus_layout();
  auto processor = start_processing(rate, Processor::kMaxFrames);
  if (!processor) return error(processor.message());
  return Activated{std::move(*processor), own, offer.ins == own.ins && offer.outs == own.outs};
}

void Lv2Plugin::end() {
  close_editor();  // the UI goes before the plug-in it may reach
  instance_->end();
}

bool Lv2Plugin::has_event_input() const {
  return std::any_of(instance_->ports().begin(), instance_->ports().end(),
                     [](const Port& p) { return p.midi_input(); });
}

std::vector<ParamInfo> Lv2Plugin::parameters() {
  std::vector<ParamInfo> out;
  for (const Port& p : instance_->ports()) {
    if (p.kind != PortKind::control || p.latency) continue;
    const float plain = p.input ? instance_->host_value(p.index) : instance_->value(p.index);
    ParamInfo info;
    info.id = p.index;
    info.title = p.name;
    info.units = p.unit;
    info.display = p.label_of(plain);
    info.default_value = p.normalized(p.default_value);
    info.value = p.normalized(plain);
    info.step_count = p.step_count();
    info.can_automate = p.automatable();
    info.read_only = !p.input;
    info.bypass = p.enabled;
    info.bypass_at_zero = p.enabled;  // lv2:enabled is 1 while the plug-in processes
    out.push_back(std::move(info));
  }
  const auto& properties = instance_->info().properties;
  for (std::size_t k = 0; k < properties.size(); ++k) {
    const Property& p = properties[k];
    ParamInfo info;
    info.id = static_cast<std::uint32_t>(instance_->ports().size() + k);
    info.title = p.label;
    info.units = p.range.unit;
    info.default_value = p.range.normalized(p.range.default_value);
    info.value = p.range.normalized(instance_->property_value(k));
    info.step_count = p.range.step_count();
    info.can_automate = p.automatable();
    info.read_only = !p.writable;
    out.push_back(std::move(info));
  }
  return out;
}

void Lv2Plugin::set_normalized(std::uint32_t id, double value) {
  if (const Port* range = instance_->property_range(id)) instance_->set_property(id - instance_->ports().size(), range->plain(value));
  if (id >= instance_->ports().size()) return;
  const Port& port = instance_->ports()[id];
  if (port.control_input()) instance_->set_host_value(id, port.plain(value));
}

void Lv2Plugin::show_value(std::uint32_t id, double value) {
  if (const Port* range = instance_->property_range(id)) instance_->follow_property(id - instance_->ports().size(), range->plain(value));
  if (id < instance_->ports().size()) instance_->follow_port(id, instance_->ports()[id].plain(value));
}

std::string Lv2Plugin::text_of_value(std::uint32_t id, double value) {
  if (id >= instance_->ports().size()) return {};
  const Port& port = instance_->ports()[id];
  return port.kind == PortKind::control ? port.label_of(port.plain(value)) : std::string();
}

std::optional<std::string> Lv2Plugin::fixed_block_rule() const {
  if (!instance_->info().block_shape.fixed) return std::nullopt;
  return fmt::format("it requires bufsz:fixedBlockLength, so its host runs it in blocks of {} samples only", kFixedBlock);
}

std::vector<Plugin::OwnPreset> Lv2Plugin::own_presets() const {
  std::vector<OwnPreset> out;
  for (const Preset& p : instance_->presets()) out.push_back({p.uri, p.label.empty() ? p.uri : p.label});
  return out;
}

std::string_view Lv2Plugin::realtime_claim() const {
  return instance_->info().hard_rt_capable ? std::string_view("lv2:hardRTCapable") : std::string_view();
}

std::string_view Lv2Plugin::live_claim() const {
  // only a plug-in that requires it: one that may use it runs as fast as korvel renders
  const std::vector<std::string>& asked = instance_->info().required_features;
  const bool live = std::find(asked.begin(), asked.end(), LV2_CORE__isLive) != asked.end();
  return live ? std::string_view("lv2:isLive") : std::string_view();
}

Status Lv2Plugin::set_state(const Bytes& blob, StreamShape) {
  if (Status taken = instance_->restore(blob); !taken) return taken;
  return {};
}

namespace {

// The UI an Lv2Plugin keeps open, as the rig holds it.
class UiEditor final : public Editor {
 public:
  UiEditor(Lv2Plugin& plugin, std::shared_ptr<bool> alive) : plugin_(plugin), alive_(std::move(alive)) {}
  ~UiEditor() override { close(); }

  std::pair<int, int> size() const override { return open() ? plugin_.ui()->size() : std::pair<int, int>{0, 0}; }
  void set_title(std::string_view title) override {
    if (open()) platform::set_window_title(plugin_.ui()->window(), title);
  }
  void close() override {
    if (!open()) return;
    closed_ = true;
    plugin_.close_editor();
  }

 private:
  bool open() const { return !closed_ && *alive_ && plugin_.ui() != nullptr; }

  Lv2Plugin& plugin_;
  std::shared_ptr<bool> alive_;
  bool closed_ = false;
};

}  // namespace

Result<std::unique_ptr<Editor>> Lv2Plugin::open_editor(const std::string& title, std::function<void()> close_hook) {
  close_editor();
  auto ui = Ui::open(*instance_, title, close_hook);
  if (!ui) return error(ui.message());
  ui_ = std::move(*ui);
  ui_title_ = title;
  ui_close_hook_ = std::move(close_hook);
  return std::unique_ptr<Editor>(std::make_unique<UiEditor>(*this, alive_));
}

Reported Lv2Plugin::latency() {
  for (const Port& p : instance_->ports()) {
    if (p.kind != PortKind::control || p.input || !p.latency) continue;
    const float samples = instance_->value(p.index);
    if (!std::isfinite(samples) || samples <= 0) return {0, ""};
    return {static_cast<std::uint32_t>(std::min(std::lround(samples), 0x7FFFFFFFL)), ""};
  }
  return {std::nullopt, "it has no latency port"};
}

}  // namespace korvel::host::lv2
