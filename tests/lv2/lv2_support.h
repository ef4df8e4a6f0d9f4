// What the LV2 tests share: the bundles they load, and one block through a processor.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/lv2/adapter.h"
#include "host/plugin.h"

namespace korvel::host::lv2::testing {

inline constexpr const char* kGainUri = "https://korvel.dev/plugins/gain";
inline constexpr const char* kSynthUri = "https://korvel.dev/plugins/synth";
inline constexpr const char* kAmpUri = "http://lv2plug.in/plugins/eg-amp";
inline constexpr const char* kMidigateUri = "http://lv2plug.in/plugins/eg-midigate";

std::filesystem::path fixture(const std::string& name);  // build/fixtures/<name>
std::filesystem::path example(const std::string& name);  // /usr/lib/lv2/<name>

// The plug-in `uri` of the bundle at `path`, made; a test failure when it is not.
std::unique_ptr<Plugin> make(const std::filesystem::path& path, const std::string& uri);

// One block's output.
struct Out {
  std::vector<float> left, right;
  bool accepted = false;
  float peak() const;
};

// `frames` samples of `level` (a constant) in both inputs, with `events` and `points`.
Out block(Processor& processor, std::size_t frames, float level, std::vector<MidiEvent> events = {},
          std::vector<Point> points = {});

// The faults binary's plug-ins are "<kFaults>#<name>".
inline constexpr const char* kFaults = "https://korvel.dev/plugins/lv2-faults";
// Two audio ports, in (0) and out (1), in Turtle.
inline constexpr const char* kPassPorts =
    "[ a lv2:AudioPort , lv2:InputPort ; lv2:index 0 ; lv2:symbol \"in\" ; lv2:name \"In\" ] ,\n"
    "  [ a lv2:AudioPort , lv2:OutputPort ; lv2:index 1 ; lv2:symbol \"out\" ; lv2:name \"Out\" ]";

// One more port after kPassPorts, in Turtle (" ,\n  [ a lv2:ControlPort , ... ]"): a control input or
// output at `index` with `symbol` and `name`, and `more` statements, each starting with ";" (its
// range, its properties).
std::string control_port(bool input, int index, const std::string& symbol, const std::string& name, const std::string& more);

// The Turtle of a plug-in `uri` named "Fault" whose binary is `binary`, with `extra` statements
// (each starting with ";") and `ports`.
std::string describe(const std::string& uri, const std::string& binary, const std::string& extra = "",
                     const std::string& ports = kPassPorts);

// A bundle folder `name` under `dir` holding `files` (name, text) and, when `faults` is set, the
// faults binary as Faults.so.
std::filesystem::path bundle(const std::filesystem::path& dir, const std::string& name,
                             const std::vector<std::pair<std::string, std::string>>& files, bool faults = true);

// The parameter titled `title`; a test failure when there is none.
ParamInfo param(Plugin& plugin, const std::string& title);

}  // namespace korvel::host::lv2::testing
