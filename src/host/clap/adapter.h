// CLAP behind the plug-in interface: a loaded `.clap` as a Module, a ClapInstance as a Plugin and
// its ClapProc as a Processor. Bus layouts other than the plug-in's own, which korvel does not
// offer a CLAP plug-in, answer one line instead.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/clap/instance.h"
#include "host/clap/module.h"
#include "host/clap/proc.h"
#include "host/plugin.h"

namespace korvel::host::clap {

class ClapModuleAdapter final : public Module {
 public:
  explicit ClapModuleAdapter(std::shared_ptr<const ClapModule> module) : module_(std::move(module)) {}

  const Format& format() const override;
  const std::filesystem::path& path() const override { return module_->path; }
  // The factory's plug-ins; a plug-in's features, "|"-joined, are its subcategories.
  std::vector<PluginClass> classes() const override;
  Result<std::unique_ptr<Plugin>> create(const std::string& class_id) const override;

 private:
  std::shared_ptr<const ClapModule> module_;
};

// The block path over a ClapProc: processing starts with the first block and stops when the
// processor goes, before a flush, or when its plug-in is set up again. Edits (0..1) become points at sample 0.
class ClapProcessor final : public Processor {
 public:
  ClapProcessor(std::unique_ptr<ClapProc> proc, std::vector<ClapParam> params);
  ~ClapProcessor() override;

  bool process_with(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
                    std::span<float> out_right, std::size_t frames, std::span<const MidiEvent> events,
                    const Transport& transport, std::span<const Edit> extra) override;
  bool process_points(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
                      std::span<float> out_right, std::size_t frames, std::span<const MidiEvent> events,
                      const Transport& transport, std::span<const Point> points) override;
  // Stops processing when it runs, and hands the changes over through params.flush.
  bool flush(std::span<const Edit> extra) override;

  // Stops processing when it runs (before the plug-in is deactivated).
  void stop();
  // Takes the ClapProc of a new activation.
  void replace(std::unique_ptr<ClapProc> proc);
  ClapProc& proc() { return *proc_; }

 private:
  bool started();

  std::unique_ptr<ClapProc> proc_;
  bool running_ = false;  // started by this processor and not stopped since
  std::vector<ClapParam> params_;
  std::array<Point, kMaxParameters> points_{};
  std::array<Edit, kMaxParameters> plain_{};
};

class ClapPlugin final : public Plugin {
 public:
  ClapPlugin(std::unique_ptr<ClapInstance> instance, PluginClass plugin_class);
  ~ClapPlugin() override;

  const PluginClass& plugin_class() const override { return class_; }
  Result<std::unique_ptr<Processor>> start_processing(double rate, std::size_t max_block) override;
  Status restart_processing(Processor& processor, double rate, std::size_t max_block) override;
  BusLayout bus_layout() override;
  // latency.get, 0 without the extension.
  // The plug-in's own ports: an offer of other channel counts is not taken (korvel does not
  // offer CLAP port configurations yet), and the plug-in runs with its own.
  Result<Activated> activate_buses(const BusLayout& offer, double rate) override;
  void end() override;

  const std::vector<int>& input_channels() const override { return input_channels_; }
  bool has_event_input() const override { return !instance_->note_inputs().empty(); }

  std::vector<ParamInfo> parameters() override;
  void set_normalized(std::uint32_t id, double value) override;
  void edit_as_editor(std::uint32_t, double) override {}  // a CLAP editor's edits come as the plug-in's events
  void show_value(std::uint32_t, double) override {}      // one object processes and edits
  std::string text_of_value(std::uint32_t id, double value) override;

  Result<Bytes> state() override { return instance_->save(); }
  Status set_state(const Bytes& blob, StreamShape shape = {}) override { return instance_->load(blob, shape); }
  Result<Bytes> component_state(StreamShape shape = {}) override { return instance_->save(shape); }
  bool give_component_state(const Bytes& bytes, StreamShape shape = {}) override {
    return instance_->load(bytes, shape).ok();
  }
  // The stream notes of the format: a host may limit the bytes of each read, and a plug-in loops.
  StateReads state_reads() const override {
    return {true, "a CLAP host may hand over a state a few bytes a read, and a plug-in reads on until it has it all"};
  }

  Result<std::unique_ptr<Editor>> open_editor(const std::string& title, std::function<void()> close_hook) override;

  // latency.get and tail.get, for a plug-in that offers the extensions.
  Reported latency() override;
  Reported tail() override;
  bool take_latency_announced() override;

  ClapInstance& instance() { return *instance_; }

 private:
  // Deactivates when active (its processor has stopped), then activates at `rate`.
  Result<std::unique_ptr<ClapProc>> activate(double rate, std::size_t max_block);

  std::unique_ptr<ClapInstance> instance_;
  PluginClass class_;
  std::vector<int> input_channels_;
  // Cleared when the plug-in goes, so that an editor still held then leaves it alone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel::host::clap
