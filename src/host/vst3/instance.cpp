/*
 * Turns one audio class of a loaded module into a working plug-in and sees it through to its end.
 * Instance::create makes the component, its processor and, where there is one, its controller,
 * then links them and gives the controller the component's state. start sets up the buses and rate
 * and returns a Proc; restart does the same setup again for a Proc already made. Instance, Handler
 * and Proc share one Link for parameter edits. end stops and terminates the plug-in, once, and the
 * destructor calls it before letting the references go.
 */
#include "host/vst3/instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "common/text.h"
#include "host/vst3/text.h"

namespace korvel::host::vst3 {

namespace vst = korvel::vst3;

namespace {

// An answer the host takes: done, or an optional call the plug-in does not implement.
bool accepted(vst::tresult answer) { return answer == vst::kResultOk || answer == vst::kNotImplemented; }

// Gives one entry per bus, in bus order. A bus whose info cannot be read stays in the list with 0
// channels, so later indexes still match the plug-in's. Counts are held to 0 to 64, and a negative
// bus count is taken as none.
std::vector<int> bus_channels(vst::IComponent* component, vst::BusDirection direction) {
  const int count = std::max<vst::int32>(0, component->getBusCount(vst::kAudio, direction));
  std::vector<int> channels;
  channels.reserve(static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index) {
    vst::BusInfo info{};
    int n = 0;
    if (component->getBusInfo(vst::kAudio, direction, index, info) == vst::kResultOk) {
      n = std::clamp<vst::int32>(info.channelCount, 0, 64);
    }
    channels.push_back(n);
  }
  return channels;
}

// Writes the lowest byte first whatever the machine: 258 becomes 2, 1, 0, 0. The caller must
// already have made room for four bytes at `at`.
void put_u32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

// The inverse of put_u32, with no bounds check: set_state proves that the four bytes exist before
// each call. Each byte is widened before the shift so that the top one does not land in a signed
// int's sign bit.
std::uint32_t get_u32(const Bytes& in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[at + static_cast<std::size_t>(i)]) << (8 * i);
  return v;
}

}  // namespace

// Failures before initialize succeeds just release the component. Once it has succeeded, terminate
// is owed: it is called by hand when the processor is missing, and by the destructor through end()
// once `self` exists.
Result<std::unique_ptr<Instance>> Instance::create(std::shared_ptr<const Loaded> module, const Cid& cid) {
  const std::vector<ClassInfo> listed = classes(*module);
  const auto found = std::find_if(listed.begin(), listed.end(), [&](const ClassInfo& c) { return c.cid == cid; });
  if (found == listed.end()) {
    return error(fmt::format("{} has no audio class {}", module->path.string(), cid_hex(cid)));
  }
  const std::string& name = found->name;
  vst::IPluginFactory* factory = module->factory.get();
  auto host = vst::make_object<HostApp>();

  vst::IPtr<vst::IComponent> component;
  const vst::tresult made = factory->createInstance(reinterpret_cast<const char*>(cid.data()),
                                                    vst::IComponent::iid.data(), component.put());
  if (made != vst::kResultOk || !component) {
    return error(fmt::format("{} would not make its component ({})", name, made));
  }
  const vst::tresult started = component->initialize(host->unknown());
  if (started != vst::kResultOk) {
    return error(fmt::format("{} would not start ({})", name, started));
  }
  auto processor = vst::query<vst::IAudioProcessor>(component);
  if (!processor) {
    component->terminate();
    return error(fmt::format("{} has no audio processor", name));
  }

  // From here `module` is moved from. The raw `factory` pointer stays good because module_ now
  // holds the same module, and it is still needed to make a separate controller.
  std::unique_ptr<Instance> self(new Instance);
  self->module_ = std::move(module);
  self->info_ = *found;
  self->plugin_class_ = found->plugin_class();
  self->host_ = std::move(host);
  self->component_ = std::move(component);
  self->processor_ = std::move(processor);

  // A component that also answers as the edit controller is a single object, already initialized
  // above. Only a separately made controller gets its own initialize here and its own terminate in
  // end().
  self->controller_ = vst::query<vst::IEditController>(self->component_);
  self->separate_controller_ = !self->controller_;
  if (self->separate_controller_) {
    vst::TUID controller_cid{};
    const bool known = self->component_->getControllerClassId(controller_cid) == vst::kResultOk;
    const bool all_zero = std::all_of(std::begin(controller_cid), std::end(controller_cid), [](char b) { return b == 0; });
    // A missing or all-zero controller id, or a controller that fails to start, is no error: the
    // plug-in runs without a controller and parameters() comes back empty.
    if (known && !all_zero) {
      vst::IPtr<vst::IEditController> controller;
      if (factory->createInstance(controller_cid, vst::IEditController::iid.data(), controller.put()) == vst::kResultOk &&
          controller && controller->initialize(self->host_->unknown()) == vst::kResultOk) {
        self->controller_ = std::move(controller);
      }
    }
  }

  // The handler is in place before the two halves are connected and the state is handed over, so a
  // controller that calls back during those steps already has somewhere to report.
  self->link_ = std::make_shared<Link>();
  self->handler_ = vst::make_object<Handler>(self->link_);
  if (self->controller_) self->controller_->setComponentHandler(self->handler_.get());

  if (self->separate_controller_ && self->controller_) {
    auto component_point = vst::query<vst::IConnectionPoint>(self->component_);
    auto controller_point = vst::query<vst::IConnectionPoint>(self->controller_);
    // The halves are joined only when both offer a connection point, and the points are kept so
    // that end() can disconnect them.
    if (component_point && controller_point) {
      component_point->connect(controller_point.get());
      controller_point->connect(component_point.get());
      self->component_point_ = std::move(component_point);
      self->controller_point_ = std::move(controller_point);
    }
  }

  // A first reading, which configure uses to choose the arrangements it asks for and then
  // replaces.
  self->input_channels_ = bus_channels(self->component_.get(), vst::kInput);
  self->output_channels_ = bus_channels(self->component_.get(), vst::kOutput);
  self->has_event_input_ = self->component_->getBusCount(vst::kEvent, vst::kInput) > 0;

  // A separate controller knows nothing of the component's values until it is given them. If the
  // component will not give its state, the controller keeps its own defaults and creation still
  // succeeds.
  if (self->separate_controller_ && self->controller_) {
    if (auto bytes = self->component_state()) {
      self->controller_->setComponentState(stream_of(std::move(*bytes)).get());
    }
  }
  return self;
}

Instance::~Instance() {
  // Terminates everything while the references are still held; it does nothing if end() was
  // already called. module_ is not reset in this body, so the plug-in's module is still held while
  // its objects are released.
  end();
  // References go in this order: the controller side before the component.
  controller_point_.reset();
  component_point_.reset();
  controller_.reset();
  processor_.reset();
  component_.reset();
  handler_.reset();
  host_.reset();
}

// Expects the plug-in to be inactive, as it is after create, or after restart has switched it off.
// The order is arrangements, buses, setupProcessing, setActive, setProcessing, since VST3 takes
// the setup only while inactive.
Status Instance::configure(double rate, std::size_t max_block) {
  auto arrangements = [&](const std::vector<int>& channels, vst::BusDirection direction) {
    std::vector<vst::SpeakerArrangement> out;
    for (std::size_t index = 0; index < channels.size(); ++index) {
      // Stereo and mono are asked for by name; for any other width the plug-in's present
      // arrangement is asked back. With channels {2, 6} the first bus gets kArrStereo and the
      // second whatever getBusArrangement reports, or kArrEmpty if it reports nothing.
      vst::SpeakerArrangement arrangement = channels[index] == 2 ? vst::kArrStereo
                                            : channels[index] == 1 ? vst::kArrMono
                                                                   : vst::kArrEmpty;
      if (arrangement == vst::kArrEmpty) {
        vst::SpeakerArrangement asked = vst::kArrEmpty;
        if (processor_->getBusArrangement(direction, static_cast<vst::int32>(index), asked) == vst::kResultOk) {
          arrangement = asked;
        }
      }
      out.push_back(arrangement);
    }
    return out;
  };
  std::vector<vst::SpeakerArrangement> ins = arrangements(input_channels_, vst::kInput);
  std::vector<vst::SpeakerArrangement> outs = arrangements(output_channels_, vst::kOutput);
  // The answer is not checked: a plug-in that refuses keeps its own layout, and the channel counts
  // read next show it.
  processor_->setBusArrangements(ins.empty() ? nullptr : ins.data(), static_cast<vst::int32>(ins.size()),
                                 outs.empty() ? nullptr : outs.data(), static_cast<vst::int32>(outs.size()));
  // A bus's channel count may follow the arrangement just asked for (or the one the plug-in took
  // instead): what the blocks hand over is read again now.
  input_channels_ = bus_channels(component_.get(), vst::kInput);
  output_channels_ = bus_channels(component_.get(), vst::kOutput);

  // Every input bus is switched on, so a side-chain hears the signal the blocks feed it; of the
  // outputs only the main bus is, as the rig hears that one alone.
  for (std::size_t index = 0; index < input_channels_.size(); ++index) {
    component_->activateBus(vst::kAudio, vst::kInput, static_cast<vst::int32>(index), true);
  }
  for (std::size_t index = 0; index < output_channels_.size(); ++index) {
    component_->activateBus(vst::kAudio, vst::kOutput, static_cast<vst::int32>(index), index == 0);
  }
  if (has_event_input_) component_->activateBus(vst::kEvent, vst::kInput, 0, true);

  // The block size is capped at Proc::kMaxFrames before it is narrowed to 32 bits.
  vst::ProcessSetup setup{vst::kRealtime, vst::kSample32, static_cast<vst::int32>(std::min(max_block, Proc::kMaxFrames)),
                          rate};
  const vst::tresult set_up = processor_->setupProcessing(setup);
  if (!accepted(set_up)) {
    return error(fmt::format("{} would not set up at {} Hz ({})", info_.name, num_text(rate), set_up));
  }
  const vst::tresult activated = component_->setActive(true);
  if (!accepted(activated)) {
    return error(fmt::format("{} would not become active ({})", info_.name, activated));
  }
  processor_->setProcessing(true);
  // Set only after each step that can fail, so restart() and end() switch off only a plug-in that
  // was fully started.
  active_ = true;
  return {};
}

Result<std::unique_ptr<Proc>> Instance::start(double rate, std::size_t max_block) {
  if (Status configured = configure(rate, max_block); !configured) return error(configured.message());
  return make_proc(rate, input_channels_, output_channels_);
}

// Changes nothing in the plug-in. The Proc gets its own references to the processor, the
// controller and the link.
std::unique_ptr<Proc> Instance::make_proc(double rate, std::vector<int> input_channels,
                                          std::vector<int> output_channels) const {
  ProcParts parts;
  parts.processor = processor_;
  parts.controller = controller_;
  parts.link = link_;
  parts.input_channels = std::move(input_channels);
  parts.output_channels = std::move(output_channels);
  parts.has_event_input = has_event_input_;
  parts.sample_rate = rate;
  return std::make_unique<Proc>(std::move(parts));
}

// Switches off in the reverse of the order configure switches on. If the new setup fails, the
// plug-in stays inactive and `proc` is not told of the new rate. On success the channel lists are
// passed again, as they may have changed with the setup.
Status Instance::restart(Proc& proc, double rate, std::size_t max_block) {
  if (active_) {
    processor_->setProcessing(false);
    component_->setActive(false);
    active_ = false;
  }
  if (Status configured = configure(rate, max_block); !configured) return configured;
  proc.restarted(rate, input_channels_, output_channels_);
  return {};
}

void Instance::end() {
  if (ended_) return;
  // Set before any plug-in call, so a second end(), such as the destructor's, returns at once.
  // latency() and tail() also read it, to keep from calling a terminated plug-in.
  ended_ = true;
  if (link_) link_->clear_observers();
  if (active_) {
    processor_->setProcessing(false);
    component_->setActive(false);
    active_ = false;
  }
  // Each half is told to disconnect while both are still alive and before either is terminated.
  if (component_point_ && controller_point_) {
    component_point_->disconnect(controller_point_.get());
    controller_point_->disconnect(component_point_.get());
  }
  component_point_.reset();
  controller_point_.reset();
  if (controller_) {
    controller_->setComponentHandler(nullptr);
    // A controller that is the component itself is covered by the component's terminate below;
    // terminating it here too would do so twice.
    if (separate_controller_) controller_->terminate();
  }
  component_->terminate();
}

std::vector<ParamInfo> Instance::parameters() {
  std::vector<ParamInfo> out;
  if (!controller_) return out;
  const vst::int32 count = controller_->getParameterCount();
  for (vst::int32 index = 0; index < count; ++index) {
    vst::ParameterInfo info{};
    // A parameter that cannot be read is left out, so a position in the result may differ from the
    // plug-in's own index. Callers should go by `id`.
    if (controller_->getParameterInfo(index, info) != vst::kResultOk) continue;
    ParamInfo param;
    param.id = info.id;
    param.title = text16(info.title);
    param.units = text16(info.units);
    param.default_value = info.defaultNormalizedValue;
    param.step_count = std::max<vst::int32>(0, info.stepCount);
    param.can_automate = (info.flags & vst::ParameterInfo::kCanAutomate) != 0;
    param.read_only = (info.flags & vst::ParameterInfo::kIsReadOnly) != 0;
    param.hidden = (info.flags & vst::ParameterInfo::kIsHidden) != 0;
    param.bypass = (info.flags & vst::ParameterInfo::kIsBypass) != 0;
    const double value = controller_->getParamNormalized(info.id);
    // A value that is not finite is listed as 0.0. The display text is then asked for this cleaned
    // value, so the two agree, and stays empty if the plug-in gives none.
    param.value = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    vst::String128 display{};
    if (controller_->getParamStringByValue(info.id, param.value, display) == vst::kResultOk) {
      param.display = text16(display);
    }
    out.push_back(std::move(param));
  }
  return out;
}

// Tells the controller, so that its own view of the value follows, and the link, which the Proc
// holds too. Without a controller the link alone gets the edit. 1.7 is sent as 1.0, and NaN is
// ignored.
void Instance::set_normalized(std::uint32_t id, double value) {
  if (!std::isfinite(value)) return;
  value = std::clamp(value, 0.0, 1.0);
  if (controller_) controller_->setParamNormalized(id, value);
  link_->edit(id, value);
}

// A plug-in that answers kNotImplemented is not an error: the result is whatever the stream then
// holds, empty if nothing was written.
Result<Bytes> Instance::component_state(StreamShape shape) {
  auto stream = vst::make_object<MemStream>(Bytes{}, shape);
  const vst::tresult answer = component_->getState(stream.get());
  if (!accepted(answer)) return error(fmt::format("{} would not give its state ({})", info_.name, answer));
  return stream->bytes();
}

// Packs both halves as kStateMagic, the component's length, its bytes, the controller's length,
// its bytes. With 100 component and 20 controller bytes the blob is 132 long: the second length
// sits at 108 and the controller's bytes start at 112. A controller that will not give its state
// counts as 0 bytes, while a component that will not makes the whole call fail.
Result<Bytes> Instance::state() {
  auto component_bytes = component_state();
  if (!component_bytes) return error(component_bytes.message());
  Bytes controller_bytes;
  if (controller_) {
    auto stream = vst::make_object<MemStream>();
    if (accepted(controller_->getState(stream.get()))) controller_bytes = stream->bytes();
  }
  const std::size_t c = component_bytes->size();
  const std::size_t k = controller_bytes.size();
  Bytes blob(12 + c + k);
  std::memcpy(blob.data(), kStateMagic, 4);
  put_u32(blob, 4, static_cast<std::uint32_t>(c));
  if (c > 0) std::memcpy(blob.data() + 8, component_bytes->data(), c);
  put_u32(blob, 8 + c, static_cast<std::uint32_t>(k));
  if (k > 0) std::memcpy(blob.data() + 12 + c, controller_bytes.data(), k);
  return blob;
}

// The whole blob is checked before the plug-in sees any of it, so a damaged one leaves the plug-in
// as it was.
Status Instance::set_state(const Bytes& blob, StreamShape shape) {
  const std::size_t length = blob.size();
  bool valid = length >= 12 && std::memcmp(blob.data(), kStateMagic, 4) == 0;
  // Kept in 64 bits so that the sums cannot wrap: a stored length of 4294967295 plus 12 would come
  // to 11 in 32 bits and pass the test.
  std::uint64_t c = 0;
  std::uint64_t k = 0;
  if (valid) {
    c = get_u32(blob, 4);
    // Proves that the second length, at 8 + c, lies inside the blob before it is read.
    valid = 12 + c <= length;
  }
  if (valid) {
    k = get_u32(blob, 8 + static_cast<std::size_t>(c));
    // The lengths must account for each byte, so a blob with extra bytes at the end is refused as
    // well as a short one.
    valid = length == 12 + c + k;
  }
  if (!valid) return error(fmt::format("the saved state of {} is not one this build wrote", info_.name));

  const auto component_begin = blob.begin() + 8;
  const Bytes component_bytes(component_begin, component_begin + static_cast<std::ptrdiff_t>(c));
  const vst::tresult answer = component_->setState(stream_of(component_bytes, shape).get());
  if (!accepted(answer)) {
    return error(fmt::format("{} would not take its saved state ({})", info_.name, answer));
  }
  if (controller_) {
    // The controller first learns the component's values, then gets its own part. It needs a new
    // stream, as the component may have read the first to its end. Its answers are not checked,
    // and an empty controller part is not sent.
    controller_->setComponentState(stream_of(component_bytes, shape).get());
    if (k > 0) {
      const auto controller_begin = blob.begin() + 12 + static_cast<std::ptrdiff_t>(c);
      controller_->setState(stream_of(Bytes(controller_begin, blob.end()), shape).get());
    }
  }
  return {};
}

// Stricter than set_state: kNotImplemented also counts as a refusal here, and the controller is
// then not told anything.
bool Instance::give_component_state(const Bytes& bytes, StreamShape shape) {
  if (component_->setState(stream_of(bytes, shape).get()) != vst::kResultOk) return false;
  if (controller_) controller_->setComponentState(stream_of(bytes, shape).get());
  return true;
}

void Instance::give_controller_state(const Bytes& bytes) {
  if (controller_) controller_->setState(stream_of(bytes).get());
}

}  // namespace korvel::host::vst3

namespace korvel::host::vst3 {

Reported Instance::latency() {
  if (!processor_ || ended_) return {std::nullopt, "the plug-in is not running"};
  return {processor_->getLatencySamples(), ""};
}

Reported Instance::tail() {
  if (!processor_ || ended_) return {std::nullopt, "the plug-in is not running"};
  const vst3::uint32 samples = processor_->getTailSamples();
  // The plug-in's marker for an endless tail is swapped for the host's own constant; other values
  // are plain sample counts.
  return {samples == vst3::kInfiniteTail ? host::kInfiniteTail : samples, ""};
}

// True when the link holds the kLatencyChanged flag that a plug-in passed to
// Handler::restartComponent; false when there is no link.
bool Instance::take_latency_announced() { return link_ && link_->take_restart_flag(vst3::kLatencyChanged); }

}  // namespace korvel::host::vst3
