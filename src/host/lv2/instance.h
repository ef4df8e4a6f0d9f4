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
#include <optional>
#include <string>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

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
  std::atomic<std::uint64_t> host_changes{0};  // the control inputs' and the properties' changes
  // The plug-in's numeric properties (PluginInfo::properties), each by its place in that list: the
  // host's value as set (main thread) with a count of its changes, as for the control inputs, and
  // the value the plug-in last told in a patch:Set or patch:Put on an atom output (audio thread).
  std::unique_ptr<std::atomic<float>[]> property_host;
  std::unique_ptr<std::atomic<std::uint32_t>[]> property_serial;
  std::unique_ptr<std::atomic<float>[]> property_told;
  // An instantiation-class call holds the instance, and a block marks that it runs: a block never
  // starts while the instance is held, and a call waits for a running block to end.
  std::atomic<bool> held{false};
  std::atomic<bool> in_block{false};
  std::unique_ptr<Worker> worker;
  std::unique_ptr<Features> features;
  // Atoms between the plug-in's atom ports and its UI (atom:eventTransfer), each message the port's
  // index (4 bytes) and then the atom, header and body: a UI's for an atom input, which goes in at
  // the start of the next block, and, while a UI listens, the events of the atom outputs.
  std::unique_ptr<MessageRing> to_plugin = std::make_unique<MessageRing>(Worker::kRingBytes);
  std::unique_ptr<MessageRing> to_ui = std::make_unique<MessageRing>(Worker::kRingBytes);
  std::atomic<bool> ui_listens{false};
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

  // A property's plain value by its place in PluginInfo::properties: a writable one's as the host
  // set it or a restored state left it, a read-only one's as the plug-in last told it.
  float property_value(std::size_t k) const;
  // The range of the property whose korvel id is `id` (the number of ports on), null for another id.
  const Port* property_range(std::uint32_t id) const {
    const std::size_t k = id - ports().size();
    return id >= ports().size() && k < info_->properties.size() ? &info_->properties[k].range : nullptr;
  }
  // A new value of a writable property, sent as a patch:Set with the next block.
  void set_property(std::size_t k, float plain);
  // The host's value of a property as automation left it, which the plug-in holds already.
  void follow_property(std::size_t k, float plain);

  // An atom for the plug-in's atom input `port`, as a UI writes one: it goes in at the start of the
  // next block. False when the port is no atom input or the atom does not fit. Main thread.
  bool send_atom(std::uint32_t port, const LV2_Atom* atom);
  // While `listening`, the events the plug-in writes into its atom outputs are kept for `take_atom`.
  void listen_to_atoms(bool listening);
  // The oldest kept: its port and, in `atom`, the atom (header then body); false when none is. Main thread.
  bool take_atom(std::uint32_t& port, std::vector<std::uint8_t>& atom);

  // The state through lilv: the plug-in's own (state:interface) and the control inputs, as Turtle.
  Result<Bytes> save();
  Status restore(const Bytes& state);
  std::vector<Preset> presets() const { return presets_of(*info_); }
  Status load_preset(const std::string& uri);
  // Whether the plug-in answers state:interface.
  bool has_state_interface() const;
  // A fault of the plug-in's met outside the calls korvel made, once: a work() that did not answer
  // within the worker's kAnswerWait ("Gain's work() did not answer within 3 seconds: ..."), found
  // while it runs or when the instance could not be cleaned up for it. Work that kept a block
  // waiting for kAnswerWait and then answered is a remark, as LV2 sets no time for work.
  std::optional<std::string> take_fault();
  // What the plug-in logged since the last call, and how many lines were lost on the way.
  Plugin::LogLines take_log();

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
  // `preset_of_it`: the state is a preset whose lv2:appliesTo names this plug-in among others, so
  // the plug-in lilv read from it may be another of them.
  Status apply(LilvState* state, bool preset_of_it = false);
  // The properties as the plug-in's own state holds them (its state:interface save into a store of
  // korvel's), so that after a state was restored the host holds what the plug-in holds.
  void learn_properties();
  static LV2_State_Status store_fn(LV2_State_Handle self, std::uint32_t key, const void* value, std::size_t size,
                                   std::uint32_t type, std::uint32_t flags);
  static void set_port_value(const char* symbol, void* self, const void* value, std::uint32_t size, std::uint32_t type);
  static const void* get_port_value(const char* symbol, void* self, std::uint32_t* size, std::uint32_t* type);

  std::shared_ptr<const Bundle> bundle_;
  const PluginInfo* info_ = nullptr;
  std::shared_ptr<Core> core_ = std::make_shared<Core>();
  std::filesystem::path scratch_;
  std::vector<double> saving_;  // the values lilv reads while saving
  std::vector<std::uint8_t> taking_;  // a message of `to_ui` as it is taken
  // What the plug-in logged into the features of an instance that went, until it is taken.
  std::vector<std::string> log_;
  std::uint64_t log_lost_ = 0;
  std::optional<std::string> fault_;  // found, not yet taken
  bool fault_told_ = false;
  std::uint64_t late_told_ = 0;  // the worker's late blocks already remarked on
  std::string never_answered() const;
};

}  // namespace korvel::host::lv2
