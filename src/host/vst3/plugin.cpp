// VST3 behind the plug-in interface: the instance's calls under the interface's names, the bus
// layout as channel counts, and a loaded module with its classes.
#include "host/vst3/plugin.h"

#include <bit>
#include <utility>

#include <fmt/format.h>

#include "host/vst3/text.h"
#include "host/vst3/window.h"

namespace korvel::host::vst3 {

namespace vst = korvel::vst3;

namespace {

// The arrangement offered for a bus of `channels`: the one held when it has that many, else mono,
// stereo or the first speakers of the count.
vst::SpeakerArrangement arrangement_for(int channels, vst::SpeakerArrangement held) {
  if (channels_of(held) == channels) return held;
  if (channels <= 0) return vst::kArrEmpty;
  if (channels == 1) return vst::kArrMono;
  if (channels == 2) return vst::kArrStereo;
  return channels >= 64 ? ~vst::SpeakerArrangement{0} : (vst::SpeakerArrangement{1} << channels) - 1;
}

std::vector<int> counts_of(const std::vector<vst::SpeakerArrangement>& buses) {
  std::vector<int> out;
  out.reserve(buses.size());
  for (vst::SpeakerArrangement a : buses) out.push_back(channels_of(a));
  return out;
}

BusLayout counts_of(const Layout& layout) { return {counts_of(layout.ins), counts_of(layout.outs), layout.aux_on}; }

}  // namespace

Result<std::unique_ptr<Processor>> Instance::start_processing(double rate, std::size_t max_block) {
  auto started = start(rate, max_block);
  if (!started) return error(started.message());
  return std::unique_ptr<Processor>(std::move(*started));
}

Status Instance::restart_processing(Processor& processor, double rate, std::size_t max_block) {
  return restart(static_cast<Proc&>(processor), rate, max_block);
}

BusLayout Instance::bus_layout() { return counts_of(current_layout()); }


Result<Plugin::Activated> Instance::activate_buses(const BusLayout& offer, double rate) {
  const Layout held = current_layout();
  Layout layout;
  layout.aux_on = offer.aux_on;
  const auto pick = [](const std::vector<int>& counts, const std::vector<vst::SpeakerArrangement>& held_buses,
                       std::vector<vst::SpeakerArrangement>& out) {
    for (std::size_t i = 0; i < counts.size(); ++i)
      out.push_back(arrangement_for(counts[i], i < held_buses.size() ? held_buses[i] : vst::kArrEmpty));
  };
  pick(offer.ins, held.ins, layout.ins);
  pick(offer.outs, held.outs, layout.outs);
  auto activated = activate_with(layout, rate);
  if (!activated) return error(activated.message());
  return Plugin::Activated{std::move(activated->proc), counts_of(activated->layout), activated->taken};
}

void Instance::edit_as_editor(std::uint32_t id, double value) {
  if (!handler_) return;
  handler_->beginEdit(id);
  handler_->performEdit(id, value);
  handler_->endEdit(id);
}

void Instance::show_value(std::uint32_t id, double value) {
  if (controller_) controller_->setParamNormalized(id, value);
}

std::string Instance::text_of_value(std::uint32_t id, double value) {
  vst::String128 text{};
  if (controller_ && controller_->getParamStringByValue(id, value, text) == vst::kResultOk) return text16(text);
  return "";
}

void Instance::show_component_state(const Bytes& bytes) {
  if (controller_) controller_->setComponentState(stream_of(bytes).get());
}

Result<std::unique_ptr<Editor>> Instance::open_editor(const std::string& title, std::function<void()> close_hook) {
  auto window = Window::open(title, *this, std::move(close_hook));
  if (!window) return error(window.message());
  return std::unique_ptr<Editor>(std::move(*window));
}

// ---- Vst3Module

extern const Format kFormat;

Vst3Module::Vst3Module(std::shared_ptr<const Loaded> loaded) : loaded_(std::move(loaded)) {}

const Format& Vst3Module::format() const { return kFormat; }

std::vector<PluginClass> Vst3Module::classes() const {
  std::vector<PluginClass> out;
  for (const ClassInfo& info : vst3::classes(*loaded_)) out.push_back(info.plugin_class());
  return out;
}

Result<std::unique_ptr<Plugin>> Vst3Module::create(const std::string& class_id) const {
  for (const ClassInfo& info : vst3::classes(*loaded_)) {
    if (info.id() != class_id) continue;
    auto made = Instance::create(loaded_, info.cid);
    if (!made) return error(made.message());
    return std::unique_ptr<Plugin>(std::move(*made));
  }
  return error(fmt::format("{} has no class {}", loaded_->path.string(), class_id));
}

}  // namespace korvel::host::vst3
