// The instance's bus arrangements: what a host offers, what the plug-in chose, and the
// activation with every bus of the layout in force.
#include <bit>

#include <fmt/format.h>

#include "common/text.h"
#include "host/vst3/instance.h"

namespace korvel::host::vst3 {

namespace vst = korvel::vst3;

int channels_of(vst::SpeakerArrangement arrangement) { return std::popcount(arrangement); }

Layout Instance::current_layout() {
  Layout layout;
  const auto read = [&](vst::BusDirection direction, std::size_t count, std::vector<vst::SpeakerArrangement>& out) {
    for (std::size_t index = 0; index < count; ++index) {
      vst::SpeakerArrangement arrangement = vst::kArrEmpty;
      if (processor_->getBusArrangement(direction, static_cast<vst::int32>(index), arrangement) != vst::kResultOk)
        arrangement = vst::kArrEmpty;
      out.push_back(arrangement);
    }
  };
  read(vst::kInput, input_channels_.size(), layout.ins);
  read(vst::kOutput, output_channels_.size(), layout.outs);
  return layout;
}

Result<Instance::Activated> Instance::activate_with(const Layout& offer, double rate) {
  if (active_) {
    processor_->setProcessing(false);
    component_->setActive(false);
    active_ = false;
  }
  Layout asked = offer;
  const vst::tresult answer =
      processor_->setBusArrangements(asked.ins.empty() ? nullptr : asked.ins.data(), static_cast<vst::int32>(asked.ins.size()),
                                     asked.outs.empty() ? nullptr : asked.outs.data(), static_cast<vst::int32>(asked.outs.size()));
  Activated out;
  out.taken = answer == vst::kResultOk;
  out.layout = out.taken ? offer : current_layout();
  out.layout.aux_on = offer.aux_on;

  for (std::size_t index = 0; index < out.layout.ins.size(); ++index)
    component_->activateBus(vst::kAudio, vst::kInput, static_cast<vst::int32>(index), index == 0 || offer.aux_on);
  for (std::size_t index = 0; index < out.layout.outs.size(); ++index)
    component_->activateBus(vst::kAudio, vst::kOutput, static_cast<vst::int32>(index), index == 0 || offer.aux_on);
  if (has_event_input_) component_->activateBus(vst::kEvent, vst::kInput, 0, true);

  vst::ProcessSetup setup{vst::kRealtime, vst::kSample32, static_cast<vst::int32>(Proc::kMaxFrames), rate};
  if (const vst::tresult set_up = processor_->setupProcessing(setup); set_up != vst::kResultOk && set_up != vst::kNotImplemented)
    return error(fmt::format("{} would not set up at {} Hz ({})", info_.name, num_text(rate), set_up));
  if (const vst::tresult activated = component_->setActive(true);
      activated != vst::kResultOk && activated != vst::kNotImplemented)
    return error(fmt::format("{} would not become active ({})", info_.name, activated));
  processor_->setProcessing(true);
  active_ = true;

  std::vector<int> ins, outs;
  for (vst::SpeakerArrangement a : out.layout.ins) ins.push_back(channels_of(a));
  for (vst::SpeakerArrangement a : out.layout.outs) outs.push_back(channels_of(a));
  out.proc = make_proc(rate, std::move(ins), std::move(outs));
  return out;
}

}  // namespace korvel::host::vst3
