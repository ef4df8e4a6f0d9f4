// One live plug-in made from a class of a loaded module: its component, audio
// processor and edit controller, and the host objects it talks back to. Every VST3
// reference is owned by an IPtr and released exactly once; `end` runs at most once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "host/vst3/host_objects.h"
#include "host/link.h"
#include "host/vst3/module.h"
#include "host/plugin.h"
#include "host/vst3/proc.h"
#include "host/vst3/vst3.h"

namespace korvel::host::vst3 {

// The first four bytes of a state blob.
inline constexpr char kStateMagic[4] = {'K', 'R', 'H', '1'};

// A bus arrangement a host offers or reads back: one speaker arrangement per audio bus of each
// direction, and whether the auxiliary buses (every bus after the first) are switched on.
struct Layout {
  std::vector<vst3::SpeakerArrangement> ins, outs;
  bool aux_on = false;
};

// The channels of an arrangement: one per speaker bit.
int channels_of(vst3::SpeakerArrangement arrangement);

class Instance final : public Plugin {
 public:
  // Makes, initialises and joins an instance of the class `cid` of `module`.
  static Result<std::unique_ptr<Instance>> create(std::shared_ptr<const Loaded> module, const Cid& cid);

  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance() override;  // runs `end` when it has not run

  // Sets up and switches on processing at `rate`, with blocks of at most `max_block` samples
  // (used by start and restart).
  Status configure(double rate, std::size_t max_block = Proc::kMaxFrames);
  // `configure`, then the processing side for this instance.
  Result<std::unique_ptr<Proc>> start(double rate, std::size_t max_block = Proc::kMaxFrames);
  // Switches processing off and on again at a new rate and largest block; the proc keeps its counts.
  Status restart(Proc& proc, double rate, std::size_t max_block = Proc::kMaxFrames);
  // (instance_layout.cpp) The arrangements the plug-in holds now, by getBusArrangement.
  Layout current_layout();
  // Switches processing off when it is on, offers `offer` (setBusArrangements) and, when the
  // plug-in refuses it, reads back what it chose, as hosts do; switches the auxiliary buses on or
  // off, sets up at `rate` and switches processing on with a Proc whose every bus carries the
  // channels of the layout in force. Answers the Proc and that layout; `taken` says whether the
  // offer stood.
  struct Activated {
    std::unique_ptr<Proc> proc;
    Layout layout;
    bool taken = false;
  };
  Result<Activated> activate_with(const Layout& offer, double rate);

  // Switches off, disconnects and terminates. Runs at most once.
  void end() override;

  std::vector<ParamInfo> parameters() override;
  // Tells the controller and queues the edit for the next processed block.
  void set_normalized(std::uint32_t id, double value) override;

  // The component's state, written into a stream of the given shape.
  Result<Bytes> component_state(StreamShape shape = {}) override;
  // The "KRH1" blob: magic, C (u32 LE), component bytes, K (u32 LE), controller bytes.
  Result<Bytes> state() override;
  // Every stream the plug-in reads the state from has the given shape.
  Status set_state(const Bytes& blob, StreamShape shape = {}) override;
  // Hands the component bytes a project may hold, as a host loading it does: the component's
  // setState, and when it takes them, the controller's setComponentState. Answers whether the
  // component took them.
  bool give_component_state(const Bytes& bytes, StreamShape shape = {}) override;
  // Hands the controller bytes a project may hold (its setState).
  void give_controller_state(const Bytes& bytes) override;

  // ---- The plug-in interface's names for the calls above, and the rest of it (plugin.cpp)
  const PluginClass& plugin_class() const override { return plugin_class_; }
  Result<std::unique_ptr<Processor>> start_processing(double rate, std::size_t max_block) override;
  Status restart_processing(Processor& processor, double rate, std::size_t max_block) override;
  // Channel counts per bus, by the arrangements held now.
  BusLayout bus_layout() override;
  // The processor's getLatencySamples.
  // A bus that keeps its channel count keeps its arrangement; another gets mono, stereo or the
  // first speakers of the count.
  Result<Plugin::Activated> activate_buses(const BusLayout& offer, double rate) override;
  // beginEdit, performEdit and endEdit on the component handler.
  void edit_as_editor(std::uint32_t id, double value) override;
  // The controller's setParamNormalized.
  void show_value(std::uint32_t id, double value) override;
  // The controller's getParamStringByValue.
  std::string text_of_value(std::uint32_t id, double value) override;
  // The controller's setComponentState.
  void show_component_state(const Bytes& bytes) override;
  Result<std::unique_ptr<Editor>> open_editor(const std::string& title, std::function<void()> close_hook) override;

  const ClassInfo& info() const { return info_; }
  const std::shared_ptr<const Loaded>& module() const { return module_; }
  const std::vector<int>& input_channels() const override { return input_channels_; }
  const std::vector<int>& output_channels() const { return output_channels_; }
  bool separate_controller() const override { return separate_controller_; }
  StateReads state_reads() const override {
    return {false, "VST3 hosts hand over a state whole; the SDK's streams are short only at the end"};
  }
  bool has_event_input() const override { return has_event_input_; }
  // getLatencySamples and getTailSamples, which every processor answers (kNoTail: none).
  Reported latency() override;
  Reported tail() override;
  bool take_latency_announced() override;
  bool has_controller() const { return static_cast<bool>(controller_); }
  bool connected() const { return static_cast<bool>(component_point_); }
  bool active() const { return active_; }
  bool ended() const { return ended_; }
  const std::shared_ptr<Link>& link() const { return link_; }

  // For the editor: the plug-in's objects (borrowed; valid while the instance lives).
  vst3::IComponent* component() const { return component_.get(); }
  vst3::IAudioProcessor* processor() const { return processor_.get(); }
  vst3::IEditController* controller() const { return controller_.get(); }
  // The host's component handler, through which the plug-in's editor reports its edits.
  vst3::IComponentHandler* handler() const { return handler_.get(); }

 private:
  Instance() = default;
  // The process driver over this instance's processor, with the given channels per bus.
  std::unique_ptr<Proc> make_proc(double rate, std::vector<int> input_channels, std::vector<int> output_channels) const;

  std::shared_ptr<const Loaded> module_;
  ClassInfo info_;
  PluginClass plugin_class_;
  std::vector<int> input_channels_;
  std::vector<int> output_channels_;
  vst3::IPtr<HostApp> host_;
  std::shared_ptr<Link> link_;
  vst3::IPtr<Handler> handler_;
  vst3::IPtr<vst3::IComponent> component_;
  vst3::IPtr<vst3::IAudioProcessor> processor_;
  vst3::IPtr<vst3::IEditController> controller_;
  vst3::IPtr<vst3::IConnectionPoint> component_point_;
  vst3::IPtr<vst3::IConnectionPoint> controller_point_;
  bool separate_controller_ = false;
  bool has_event_input_ = false;
  bool active_ = false;
  bool ended_ = false;
};

}  // namespace korvel::host::vst3
