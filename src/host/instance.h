// One live plug-in made from a class of a loaded module: its component, audio
// processor and edit controller, and the host objects it talks back to. Every VST3
// reference is owned by an IPtr and released exactly once; `end` runs at most once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "host/host_objects.h"
#include "host/link.h"
#include "host/module.h"
#include "host/proc.h"
#include "host/vst3/vst3.h"

namespace korvel::host {

// One parameter as listed by `Instance::parameters`.
struct ParamInfo {
  std::string title;
  std::string units;
  std::string display;  // the controller's text for the current value, empty when none
  double default_value = 0;
  double value = 0;  // clamped to 0..1; a non-finite answer reads 0
  std::uint32_t id = 0;
  std::int32_t step_count = 0;  // negative answers read 0
  std::int32_t flags = 0;       // bit 0 can automate, bit 1 read-only, bit 4 hidden
};

// The first four bytes of a state blob.
inline constexpr char kStateMagic[4] = {'K', 'R', 'H', '1'};

class Instance {
 public:
  // Makes, initialises and joins an instance of the class `cid` of `module`.
  static Result<std::unique_ptr<Instance>> create(std::shared_ptr<const Loaded> module, const Cid& cid);

  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance();  // runs `end` when it has not run

  // Sets up and switches on processing at `rate` (used by start and restart).
  Status configure(double rate);
  // `configure`, then the processing side for this instance.
  Result<std::unique_ptr<Proc>> start(double rate);
  // Switches processing off and on again at a new rate; the proc keeps its counts.
  Status restart(Proc& proc, double rate);
  // Switches off, disconnects and terminates. Runs at most once.
  void end();

  std::vector<ParamInfo> parameters();
  // Tells the controller and queues the edit for the next processed block.
  void set_normalized(std::uint32_t id, double value);

  Result<Bytes> component_state();
  // The "KRH1" blob: magic, C (u32 LE), component bytes, K (u32 LE), controller bytes.
  Result<Bytes> state();
  Status set_state(const Bytes& blob);

  const ClassInfo& info() const { return info_; }
  const std::shared_ptr<const Loaded>& module() const { return module_; }
  const std::vector<int>& input_channels() const { return input_channels_; }
  const std::vector<int>& output_channels() const { return output_channels_; }
  bool separate_controller() const { return separate_controller_; }
  bool has_event_input() const { return has_event_input_; }
  bool has_controller() const { return static_cast<bool>(controller_); }
  bool connected() const { return static_cast<bool>(component_point_); }
  bool active() const { return active_; }
  bool ended() const { return ended_; }
  const std::shared_ptr<Link>& link() const { return link_; }

  // For the editor: the plug-in's objects (borrowed; valid while the instance lives).
  vst3::IComponent* component() const { return component_.get(); }
  vst3::IAudioProcessor* processor() const { return processor_.get(); }
  vst3::IEditController* controller() const { return controller_.get(); }

 private:
  Instance() = default;

  std::shared_ptr<const Loaded> module_;
  ClassInfo info_;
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

}  // namespace korvel::host
