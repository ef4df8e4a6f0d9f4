// The one face every plug-in format shows the rest of korvel: a module loaded from a path, its
// classes, and a live plug-in made from one of them with its processing side. VST3 (host/vst3/)
// and CLAP (host/clap/) each stand behind it; nothing above host/ needs to know which one runs, and
// what differs between them is a capability of the format (host/format.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "host/block.h"
#include "host/link.h"

namespace korvel::host {


using Bytes = std::vector<std::uint8_t>;

// How a stream hands its bytes over: at most `per_read` bytes a read (0: as many as asked), and a
// failure once a read or a write reaches byte `fail_at` (negative: never), as a file on a failing
// disk does. A read that reaches the point hands over nothing; a write still keeps the bytes before it.
struct StreamShape {
  std::int32_t per_read = 0;
  std::int64_t fail_at = -1;
};

// True when any "|"-separated piece of the subcategory text, trimmed, is "instrument"
// (ASCII letters compared without regard to case).
bool is_instrument(std::string_view subcategories);

// One plug-in class a module offers.
struct PluginClass {
  std::string id;             // VST3: the class id as 32 upper-case hex digits; CLAP: the plug-in id
  std::string name;
  std::string vendor;
  std::string version;        // empty when unknown
  std::string subcategories;  // "|"-separated, empty when unknown

  bool is_instrument() const { return host::is_instrument(subcategories); }
};

// One parameter as a plug-in lists it, on korvel's 0..1 scale.
struct ParamInfo {
  std::string title;
  std::string units;
  std::string display;  // the plug-in's text for the current value, empty when none
  double default_value = 0;
  double value = 0;  // clamped to 0..1; a non-finite answer reads 0
  std::uint32_t id = 0;
  std::int32_t step_count = 0;  // 0 for a continuous parameter; negative answers read 0
  bool can_automate = false;    // the plug-in's own flag, as it sets it
  bool read_only = false;       // the plug-in writes it, the host only reads it
  bool hidden = false;
  bool bypass = false;          // the plug-in's own bypass switch
  bool bypass_at_zero = false;  // the switch reads 1 for processing on and 0 for bypassed (an "enabled" switch)

  // The 0..1 value that bypasses the plug-in through its switch, and the one that lets it process.
  double bypassed_value() const { return bypass_at_zero ? 0.0 : 1.0; }
  double processing_value() const { return bypass_at_zero ? 1.0 : 0.0; }

  bool stepped() const { return step_count > 0; }
  // One a host may automate: the plug-in lets it, and it is neither read-only nor hidden.
  bool automatable() const { return can_automate && !read_only && !hidden; }
};

// The audio buses of each direction as channel counts, and whether the auxiliary buses (every bus
// after the first) are switched on.
struct BusLayout {
  std::vector<int> ins, outs;
  bool aux_on = false;
};

// A plug-in's editor open in a window of korvel's. Main thread only; the window draws and delivers
// its events while the run loop's `pump` runs.
class Editor {
 public:
  virtual ~Editor() = default;
  // The content size in pixels; (0, 0) once closed.
  virtual std::pair<int, int> size() const = 0;
  virtual void set_title(std::string_view title) = 0;
  // Takes the editor down and the window goes. Once.
  virtual void close() = 0;
};

// The processing side of a started plug-in, used from one thread at a time. A block allocates
// nothing, takes no lock and makes no system call.
//
// The caller prepares the output buffers, once a block; the processor never clears them. The
// plug-in's main output starts the block holding what `out_left` and `out_right` hold (zeros, a
// pattern, or the last block, as a host's buffers may), and what it writes there reaches the caller
// unchanged, NaN and infinity included. Only a refused block, or a plug-in with no output to give,
// is made silence by the processor. The input signal goes to the buses `input_feed` says.
class Processor {
 public:
  static constexpr std::size_t kMaxFrames = 1024;
  static constexpr std::size_t kMaxParameters = 128;  // parameters changed in one block, at most

  virtual ~Processor() = default;

  void set_input_feed(InputFeed feed) { input_feed_ = feed; }
  InputFeed input_feed() const { return input_feed_; }

  // One block: min(frames, the four buffer lengths, kMaxFrames) samples of stereo audio with the
  // block's events. Answers whether the plug-in accepted it.
  bool process(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
               std::span<float> out_right, std::size_t frames, std::span<const MidiEvent> events,
               const Transport& transport) {
    return process_with(in_left, in_right, out_left, out_right, frames, events, transport, {});
  }
  // The same, with extra parameter changes applied at the start of the block.
  virtual bool process_with(std::span<const float> in_left, std::span<const float> in_right,
                            std::span<float> out_left, std::span<float> out_right, std::size_t frames,
                            std::span<const MidiEvent> events, const Transport& transport,
                            std::span<const Edit> extra) = 0;
  // The same, with points of sample-accurate automation, several per parameter in offset order.
  virtual bool process_points(std::span<const float> in_left, std::span<const float> in_right,
                              std::span<float> out_left, std::span<float> out_right, std::size_t frames,
                              std::span<const MidiEvent> events, const Transport& transport,
                              std::span<const Point> points) = 0;
  // Parameter changes with no audio: the pending edits and `extra`. Answers whether the plug-in took them.
  virtual bool flush(std::span<const Edit> extra) = 0;

  // What the plug-in said of the last block it was handed, besides its samples.
  const BlockReport& report() const { return report_; }

 protected:
  BlockReport report_;

 private:
  InputFeed input_feed_ = InputFeed::every_bus;
};

// How the format lets a host hand a plug-in its state: whole, or a few bytes a read, which the
// plug-in must then take in a loop; and that rule in words, for the notes and failures that cite it.
struct StateReads {
  bool in_pieces = false;
  std::string_view rule;
};

// A number of samples a plug-in tells its host about itself (its latency, its tail), at the rate it
// runs at; or, when it tells none, why, in its format's words ("it has no latency port").
struct Reported {
  std::optional<std::uint32_t> samples;
  std::string none;
};
// A tail that never ends, as a plug-in reports it (VST3's kInfiniteTail, CLAP's INT32_MAX and above).
inline constexpr std::uint32_t kInfiniteTail = 0xFFFFFFFF;

// One live plug-in, used from the main thread.
class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual const PluginClass& plugin_class() const = 0;

  // Sets up processing at `rate` with blocks of at most `max_block` samples and answers its
  // processing side.
  virtual Result<std::unique_ptr<Processor>> start_processing(double rate, std::size_t max_block) = 0;
  // Switches processing off and on again at a new rate and largest block; `processor` keeps its counts.
  virtual Status restart_processing(Processor& processor, double rate, std::size_t max_block) = 0;
  // The buses the plug-in holds now.
  virtual BusLayout bus_layout() = 0;
  // Offers `offer` and, when the plug-in refuses it, takes what it chose, as hosts do; then starts
  // processing at `rate`. `taken` says whether the offer stood.
  struct Activated {
    std::unique_ptr<Processor> processor;
    BusLayout layout;
    bool taken = false;
  };
  virtual Result<Activated> activate_buses(const BusLayout& offer, double rate) = 0;
  // Stops processing and ends the plug-in. Runs at most once.
  virtual void end() = 0;

  // The audio channels per input bus, and whether it takes notes.
  virtual const std::vector<int>& input_channels() const = 0;
  virtual bool has_event_input() const = 0;

  virtual std::vector<ParamInfo> parameters() = 0;
  // Sets a parameter, and queues the edit for the next processed block.
  virtual void set_normalized(std::uint32_t id, double value) = 0;
  // An edit as the plug-in's own editor reports it to its host (a gesture of one change).
  virtual void edit_as_editor(std::uint32_t id, double value) = 0;
  // Shows the edit side a value the processing side was automated to.
  virtual void show_value(std::uint32_t id, double value) = 0;
  // The plug-in's text for a value of a parameter; empty when it gives none.
  virtual std::string text_of_value(std::uint32_t id, double value) = 0;

  // The whole state as korvel keeps it, and back.
  virtual Result<Bytes> state() = 0;
  virtual Status set_state(const Bytes& blob, StreamShape shape = {}) = 0;
  // The processing side's state, written into a stream of the given shape.
  virtual Result<Bytes> component_state(StreamShape shape = {}) = 0;
  // Hands the processing side bytes a project may hold, as a host loading it does; answers whether it took them.
  virtual bool give_component_state(const Bytes& bytes, StreamShape shape = {}) = 0;
  // The edit side apart, for a format whose capabilities say it may have one (`controller_apart`);
  // a plug-in of another format has none, and these do nothing there.
  // Hands the edit side bytes a project may hold.
  virtual void give_controller_state(const Bytes&) {}
  // Whether the plug-in's edit side is an object of its own, apart from its processing side.
  virtual bool separate_controller() const { return false; }
  // Shows a separate edit side the processing side's state, as a host does after loading one.
  virtual void show_component_state(const Bytes&) {}
  // How its format hands over a state.
  virtual StateReads state_reads() const = 0;

  // What the plug-in wrote into its host's log since the last call, a line each ("error: ..."),
  // and how many lines were lost on the way: the host keeps a bounded number between calls. Only
  // a plug-in whose format gives it a log of its host's has any.
  struct LogLines {
    std::vector<std::string> lines;
    std::uint64_t lost = 0;
  };
  virtual LogLines take_log() { return {}; }

  // The plug-in's claim, in its format's words ("lv2:hardRTCapable"), that its process calls make
  // none of the calls a real-time thread must not make; empty when it claims nothing. A plug-in
  // that claims it is held to it: a render in which the real-time watch counted such a call fails.
  virtual std::string_view realtime_claim() const { return {}; }

  // Whether the plug-in asks to be run at the pace of the wall clock, in its format's words
  // ("lv2:isLive": it talks to the world outside in real time); empty when it asks nothing. A render
  // of such a plug-in waits between blocks, outside the timed span, so that it takes as long as the
  // audio it makes.
  virtual std::string_view live_claim() const { return {}; }

  // A fault of the plug-in's that its host met outside the calls korvel made and answered (a
  // worker that never answered), as one line, once; it fails the step in which it is found.
  // Also after `end`, which may be where it shows.
  virtual std::optional<std::string> take_fault() { return std::nullopt; }

  // Why the plug-in takes blocks of one length only, in its format's words ("it requires
  // bufsz:fixedBlockLength: ..."); nothing when it takes blocks of any length.
  virtual std::optional<std::string> fixed_block_rule() const { return std::nullopt; }

  // The presets the plug-in gives of its own, where its format describes them (an LV2 plug-in's
  // pset:Preset), each its id (the preset's URI) and its name; none for a format without.
  struct OwnPreset {
    std::string id;
    std::string name;
  };
  virtual std::vector<OwnPreset> own_presets() const { return {}; }
  // Loads one of them into the live instance, as a user picking it does.
  virtual Status load_own_preset(const std::string& id) { return error("the plug-in gives no preset " + id); }
  // What a started plug-in reports of itself, read as a host reads it once processing is set up (an
  // LV2 plug-in's latency port holds its value once it has run).
  // The delay it applies to its input, which a host compensates on every other track.
  virtual Reported latency() = 0;
  // How long its output rings on once its input stops, kInfiniteTail for ever.
  virtual Reported tail() = 0;
  // Whether it told the host, by its format's own protocol, that its latency changed since this was
  // last asked (VST3: restartComponent with kLatencyChanged; CLAP: latency.changed or
  // request_restart; LV2: its latency port, which a host reads after every run, always tells).
  virtual bool take_latency_announced() = 0;

  // Opens the plug-in's editor in a new window titled `title`; `close_hook` runs when the user asks
  // the window to close, which never closes it.
  virtual Result<std::unique_ptr<Editor>> open_editor(const std::string& title, std::function<void()> close_hook) = 0;
};

struct Format;

// A loaded module: its classes, and plug-ins made from them. Its code is never unloaded.
class Module {
 public:
  virtual ~Module() = default;
  // The format it was loaded as.
  virtual const Format& format() const = 0;
  virtual const std::filesystem::path& path() const = 0;
  virtual std::vector<PluginClass> classes() const = 0;
  // A new plug-in of the class with the id `class_id`.
  virtual Result<std::unique_ptr<Plugin>> create(const std::string& class_id) const = 0;
};

// Loads the module at `path` by the format whose extension it ends in (host/format.h), or hands back
// the one already loaded from that path. A path of no format korvel hosts is not loaded.
Result<std::shared_ptr<const Module>> load_module(const std::filesystem::path& path);

// Ends every module this process loaded whose format asks the host to (CLAP's deinit), last loaded
// first. Once, when the process is done with its plug-ins: no plug-in of them may be alive.
void end_modules();

}  // namespace korvel::host
