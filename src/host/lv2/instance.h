// One live LV2 plug-in made from a loaded bundle by its URI, with its features and its worker.
// Instantiation-class calls (instantiate, activate, deactivate, cleanup, state save and restore)
// are made on korvel's main thread, never beside a run(): the lifecycle is an explicit state, and
// a call in the wrong state or off the main thread is refused with one line. The audio-thread
// side is `Proc` (proc.h), which shares the instance's `Core`.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <lilv/lilv.h>

#include "common/result.h"
#include "host/lv2/bundle.h"
#include "host/lv2/features.h"
#include "host/lv2/worker.h"
#include "host/plugin.h"

namespace korvel::host::lv2 {

enum class State : std::uint8_t { inactive, active, ended };

// The folder in which each instance made from now on gets its scratch folder (state:makePath and
// the files its state refers to): the system's temporary folder until this is called.
void set_scratch_root(const std::filesystem::path& folder);

// "inactive", "active", "ended".
const char* state_text(State state);

// What the main-thread and the audio-thread sides of an instance share.
struct Core {
  const PluginInfo* info = nullptr;
  LilvInstance* instance = nullptr;  // null once ended
  std::atomic<State> state{State::inactive};
  // Bumped when the plug-in is made again: the audio side connects every port anew.
  std::atomic<std::uint64_t> generation{0};
  double rate = 0;
  // The plug-in's ports as they are at `rate` (Port::at_rate), set again when it is made again.
  std::vector<Port> ports;
  // Every control port's value, connected once per instantiation: inputs as the last block set
  // them, outputs as the plug-in wrote them.
  std::unique_ptr<float[]> values;
  // The control inputs as the host set them (main thread), and a count of their changes; a block
  // takes them over into `values` when the count moved.
  std::unique_ptr<std::atomic<float>[]> host;
  std::unique_ptr<std::atomic<std::uint32_t>[]> host_serial;  // per port, bumped by each change
  std::atomic<std::uint64_t> host_changes{0};
  // An instantiation-class call holds the instance, and a block marks that it runs: a block never
  // starts while the instance is held, and a call waits for a running block to end.
  std::atomic<bool> held{false};
  std::atomic<bool> in_block{false};
  std::unique_ptr<Worker> worker;
  std::unique_ptr<Features> features;
};

class Instance {
 public:
  // Instantiates the plug-in `uri` of `bundle` at `rate`: one line naming a required feature or
  // option korvel does not provide, or the plug-in's refusal. Main thread.
  static Result<std::unique_ptr<Instance>> create(std::shared_ptr<const Bundle> bundle, const std::string& uri, double rate);
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance();  // runs `end`

  const PluginInfo& info() const { return *info_; }
  const std::vector<Port>& ports() const { return core_->ports; }
  std::shared_ptr<Core> core() const { return core_; }
  State state() const { return core_->state.load(std::memory_order_acquire); }
  double rate() const { return core_->rate; }
  const std::filesystem::path& scratch() const { return scratch_; }

  // inactive -> active and back.
  Status activate();
  Status deactivate();
  // Made again at `rate` with its state carried over, as LV2 takes the rate only at instantiation;
  // inactive afterwards.
  Status reinstantiate(double rate);
  // Deactivates when active, ends the worker and cleans the plug-in up; the scratch folder goes. Once.
  void end();

  // A control input's plain value as the host set it, and a new one for the next block.
  float host_value(std::uint32_t index) const;
  void set_host_value(std::uint32_t index, float plain);
  // The host's value of a control input as automation left the port, which the port holds already:
  // what the host reads, saves and shows, not an edit for the next block. Any thread; takes no lock.
  void follow_port(std::uint32_t index, float plain);
  // A control port's value as the last block left it (an output's as the plug-in wrote it).
  float value(std::uint32_t index) const;

  // The state through lilv: the plug-in's own (state:interface) and the control inputs, as Turtle.
  Result<Bytes> save();
  Status restore(const Bytes& state);
  std::vector<Preset> presets() const { return presets_of(*info_); }
  Status load_preset(const std::string& uri);
  // Whether the plug-in answers state:interface.
  bool has_state_interface() const;
  // What the plug-in logged since the last call.
  std::vector<std::string> log_lines();

 private:
  Instance() = default;
  Status instantiate(double rate);
  // The plug-in's state:state, when its Turtle gives one.
  Status load_default_state();
  void cleanup();
  Status instantiation_call(const char* call) const;
  // Holds the instance for an instantiation-class call once no block runs; one line when a
  // block does not end within a second.
  class Hold;
  Status apply(LilvState* state);
  static void set_port_value(const char* symbol, void* self, const void* value, std::uint32_t size, std::uint32_t type);
  static const void* get_port_value(const char* symbol, void* self, std::uint32_t* size, std::uint32_t* type);

  std::shared_ptr<const Bundle> bundle_;
  const PluginInfo* info_ = nullptr;
  std::shared_ptr<Core> core_ = std::make_shared<Core>();
  std::filesystem::path scratch_;
  std::vector<double> saving_;  // the values lilv reads while saving
  std::vector<std::string> log_;
};

}  // namespace korvel::host::lv2
