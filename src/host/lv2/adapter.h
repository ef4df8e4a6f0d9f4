// LV2 behind the plug-in interface: a loaded bundle as a Module, an Instance as a Plugin and its
// Proc as a Processor. Parameters are the control inputs by port index (control outputs listed
// read-only), then the plug-in's numeric patch properties (the writable ones automatable where
// their range is known, the readable-only ones read-only); a parameter's text is its scale point's label, as LV2 has no value-to-text. The
// state is lilv's: the plug-in's own through state:interface and the control inputs, the host's
// part, as Turtle. The editor is the plug-in's X11 UI, or its Gtk UI in a Gtk window (ui.h).
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "host/lv2/bundle.h"
#include "host/lv2/instance.h"
#include "host/lv2/proc.h"
#include "host/lv2/ui.h"
#include "host/plugin.h"

namespace korvel::host::lv2 {

// The rate a plug-in is first made at; processing at another rate makes it again.
inline constexpr double kFirstRate = 48000.0;

class BundleModule final : public Module {
 public:
  explicit BundleModule(std::shared_ptr<const Bundle> bundle) : bundle_(std::move(bundle)) {}

  const std::filesystem::path& path() const override { return bundle_->path; }
  const Format& format() const override;
  // Each plug-in the bundle describes: its URI is the class id; its lv2 classes ("Instrument") the subcategories.
  std::vector<PluginClass> classes() const override;
  Result<std::unique_ptr<Plugin>> create(const std::string& class_id) const override;
  const Bundle& bundle() const { return *bundle_; }

 private:
  std::shared_ptr<const Bundle> bundle_;
};

class Lv2Processor final : public Processor {
 public:
  explicit Lv2Processor(std::unique_ptr<Proc> proc) : proc_(std::move(proc)) {}

  bool process_with(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
                    std::span<float> out_right, std::size_t frames, std::span<const MidiEvent> events,
                    const Transport& transport, std::span<const Edit> extra) override;
  bool process_points(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
                      std::span<float> out_right, std::size_t frames, std::span<const MidiEvent> events,
                      const Transport& transport, std::span<const Point> points) override;
  // LV2 has no flush: the changes go onto the control inputs, and the plug-in sees them at its next run().
  bool flush(std::span<const Edit> extra) override;

  Proc& proc() { return *proc_; }
  void set_instance(Instance* instance) { instance_ = instance; }

 private:
  std::unique_ptr<Proc> proc_;
  Instance* instance_ = nullptr;
  std::array<Point, kMaxParameters> points_{};
};

class Lv2Plugin final : public Plugin {
 public:
  Lv2Plugin(std::unique_ptr<Instance> instance, PluginClass plugin_class);
  ~Lv2Plugin() override;

  const PluginClass& plugin_class() const override { return class_; }
  Result<std::unique_ptr<Processor>> start_processing(double rate, std::size_t max_block) override;
  Status restart_processing(Processor& processor, double rate, std::size_t max_block) override;
  // All audio inputs as one bus and all audio outputs as another.
  BusLayout bus_layout() override;
  // The lv2:reportsLatency output as the last run left it, 0 without one.
  // The plug-in's own ports: an LV2 plug-in's ports are fixed, so another offer is not taken.
  Result<Activated> activate_buses(const BusLayout& offer, double rate) override;
  void end() override;

  const std::vector<int>& input_channels() const override { return input_channels_; }
  // An atom input that takes MIDI.
  bool has_event_input() const override;

  std::vector<ParamInfo> parameters() override;
  void set_normalized(std::uint32_t id, double value) override;
  void edit_as_editor(std::uint32_t id, double value) override { set_normalized(id, value); }
  // One set of control ports processes and shows: the host's value follows what automation left on the port.
  void show_value(std::uint32_t id, double value) override;
  std::string text_of_value(std::uint32_t id, double value) override;

  Result<Bytes> state() override { return instance_->save(); }
  Status set_state(const Bytes& blob, StreamShape = {}) override;
  Result<Bytes> component_state(StreamShape = {}) override { return instance_->save(); }
  bool give_component_state(const Bytes& bytes, StreamShape = {}) override { return set_state(bytes).ok(); }
  void give_controller_state(const Bytes&) override {}
  bool separate_controller() const override { return false; }
  void show_component_state(const Bytes&) override {}
  StateReads state_reads() const override {
    return {false, "an LV2 host hands a plug-in its state whole, through lilv's state calls"};
  }

  Result<std::unique_ptr<Editor>> open_editor(const std::string& title, std::function<void()> close_hook) override;

  // Its lv2:reportsLatency output as the last run left it; LV2 has no tail to report.
  Reported latency() override;
  Reported tail() override { return {std::nullopt, "LV2 has no way for a plug-in to report a tail"}; }
  // The latency port is the format's whole protocol: a host reads it after every run.
  bool take_latency_announced() override { return true; }
  // The open UI, null when none is open.
  Ui* ui() { return ui_.get(); }
  void close_editor() { ui_.reset(); }

  LogLines take_log() override { return instance_->take_log(); }
  std::optional<std::string> take_fault() override { return instance_->take_fault(); }
  std::optional<std::string> fixed_block_rule() const override;
  std::vector<OwnPreset> own_presets() const override;
  Status load_own_preset(const std::string& id) override { return instance_->load_preset(id); }
  // lv2:hardRTCapable, which binds run() and connect_port() to allocate, lock and block nothing.
  std::string_view realtime_claim() const override;
  std::string_view live_claim() const override;

  Instance& instance() { return *instance_; }
  std::vector<Preset> presets() const { return instance_->presets(); }
  Status load_preset(const std::string& uri) { return instance_->load_preset(uri); }

 private:
  // Made again when the rate differs, then active.
  Status activate_at(double rate);

  std::unique_ptr<Instance> instance_;
  PluginClass class_;
  std::vector<int> input_channels_;
  std::unique_ptr<Ui> ui_;
  std::string ui_title_;  // of the open UI, for opening it again when the plug-in is made anew
  std::function<void()> ui_close_hook_;
  // Cleared when the plug-in goes, so that an editor still held then leaves it alone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A bundle at `path` as a module: for the format table.
Result<std::shared_ptr<const host::Module>> load_bundle(const std::filesystem::path& path);

}  // namespace korvel::host::lv2
